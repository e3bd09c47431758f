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
ln -s "$build/tests/grade/tarvo_sandbox" "$scratch/launch"
# A user id that no account has and no process runs as: the sandbox
# changes to it where it may (as root), and makes a user namespace
# otherwise.
uid=1499999000
while getent passwd "$uid" >/dev/null || [ -n "$(ps -o pid= -u "$uid" 2>/dev/null)" ]; do uid=$((uid + 1)); done
printf '%s\n' --uid "$uid" --nproc 64 --keep "$scratch/tmp" --keep "$scratch/run" >"$scratch/launch.options"

for launcher in /usr/bin/env "$scratch/launch"; do
    suite "$launcher" --gtest_brief=1 >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "the suite fails through $launcher"; }
    echo "the suite passes through $launcher: $(tail -n 1 "$scratch/log")"
done
status=0
suite /bin/false --gtest_filter='Run/ChecksAndListing.*' >"$scratch/log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the suite passes with a launcher that starts nothing: TARVO_LAUNCHER is not used"
grep -q '^\[  FAILED  \] Run/ChecksAndListing' "$scratch/log" || { cat "$scratch/log"; fail "no case failed through /bin/false"; }
[ -z "$(ls -A "$scratch/tmp")" ] || fail "the suite left in its scratch directory: $(ls -A "$scratch/tmp")"
