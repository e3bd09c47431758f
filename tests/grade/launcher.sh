#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps the suite's TARVO_LAUNCHER true: the whole suite passes on tarvo
# started through a launcher that execs it, so that its process, parent,
# descriptors, signals and environment are its own.  Two launchers: env,
# which execs it as it is, and the grader's sandbox (sandbox.cpp), which
# execs it in namespaces of its own, with limits, as another user where this
# one is root.  And the suite does start the program through the launcher:
# with one that refuses to start anything, its cases fail.
#
#   bash tests/grade/launcher.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { printf 'launcher check: %s\n' "$*" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-launcher-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir -m 755 "$scratch/tmp" "$scratch/run"
# The program where the sandbox keeps it in sight, read-only.
cp "$build/tarvo" "$scratch/run/tarvo"
suite() { # launcher, gtest options...
    local launcher=$1
    shift
    TMPDIR=$scratch/tmp TARVO_UNDER_TEST=$scratch/run/tarvo TARVO_LAUNCHER=$launcher \
        timeout -k 10 600 "$build/tests/tarvo_tests" "$@" </dev/null
}
# The launcher stands where the program does, in sight of a sandbox that a
# case starts from within another (unshare, which the sandbox starts too).
cp "$build/tests/grade/tarvo_sandbox" "$scratch/run/launch"
# It checks tarvo's own build, no student's: a case that makes a user
# namespace before the sandbox runs it there as that namespace's root, who
# is the user running this check (--or-uid) and has no power outside it; the
# grader's box maps that root to a user of the box's own.
# A user id that no account has and no process runs as: the sandbox
# changes to it where it may (as root), and makes a user namespace
# otherwise.
uid=1499999000
while getent passwd "$uid" >/dev/null || [ -n "$(ps -o pid= -u "$uid" 2>/dev/null)" ]; do uid=$((uid + 1)); done
printf '%s\n' --uid "$uid" --or-uid "$(id -u)" --nproc 64 --keep "$scratch/tmp" --keep "$scratch/run" >"$scratch/run/launch.options"

for launcher in /usr/bin/env "$scratch/run/launch"; do
    suite "$launcher" --gtest_brief=1 >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "the suite fails through $launcher"; }
    echo "the suite passes through $launcher: $(tail -n 1 "$scratch/log")"
done
status=0
suite /bin/false --gtest_filter='Run/ChecksAndListing.*' >"$scratch/log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the suite passes with a launcher that starts nothing: TARVO_LAUNCHER is not used"
grep -q '^\[  FAILED  \] Run/ChecksAndListing' "$scratch/log" || { cat "$scratch/log"; fail "no case failed through /bin/false"; }
[ -z "$(ls -A "$scratch/tmp")" ] || fail "the suite left in its scratch directory: $(ls -A "$scratch/tmp")"
# The program runs as the user given, or not at all: started in a user
# namespace that a case made first, whose root is the one who made it, the
# sandbox changes to no one and stops, saying why (status 126); it goes on
# there only as the user --or-uid names.
if unshare --user --map-root-user true 2>/dev/null; then
    status=0
    unshare --user --map-root-user "$build/tests/grade/tarvo_sandbox" --uid "$uid" -- id -u >"$scratch/log" 2>&1 ||
        status=$?
    if [ "$status" -ne 126 ] || ! grep -q '^tarvo_sandbox: run as user' "$scratch/log"; then
        fail "the sandbox in a user namespace made before it ran the program (status $status): $(cat "$scratch/log")"
    fi
    seen=$(unshare --user --map-root-user "$build/tests/grade/tarvo_sandbox" --uid "$uid" --or-uid "$(id -u)" -- id -u) ||
        fail "the sandbox did not run the program as the user --or-uid names"
    [ "$seen" = 0 ] || fail "the sandbox ran the program as $seen, not as the namespace's root that --or-uid names"
    echo "the sandbox stops where it cannot run the program as the user given"
else
    echo "skipped: no user namespace can be made here, to start the sandbox in one"
fi
