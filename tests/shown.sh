#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps the worksheet and the teacher's key true: every command that they
# show is run as they give it, and what it prints is compared with what they
# show (tests/shown.pl says how, and what may differ).  The runs are a normal
# user's, as a student's are: where this script may become another user (as
# root), nobody, by setpriv; else the user that runs it.  They are made in a
# scratch copy of the source tree, with the tarvo of the build given in
# build/tarvo, as after the README's commands.  Where strace cannot trace
# (a container without ptrace), the runs that use it are skipped with the
# reason; TARVO_REQUIRE=strace (or all) makes that a failure.
#
#   bash tests/shown.sh BUILD_DIR [DOCUMENT...]
#
# The documents are doc/worksheet.md and doc/teacher-key.md unless named;
# their translations hold the same bare blocks (.ci/check).  It changes
# nothing outside a scratch directory of its own, which goes at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fail() { printf 'shown: %s\n' "$*" >&2; exit 1; }

# The tools the shown commands use, and script(1) for their terminal; named
# as .ci/check names what it misses, for the Debian packages to install.
absent=()
for need in ps:procps pstree:psmisc script:bsdutils taskset:util-linux setpriv:util-linux perl:perl-base \
    strace:strace g++:g++ cmake:cmake; do
    command -v "${need%%:*}" >/dev/null 2>&1 || absent+=("${need#*:}")
done
if [ "${#absent[@]}" -ne 0 ]; then
    printf 'missing; on Debian: apt-get install %s\n' "$(printf '%s\n' "${absent[@]}" | sort -u | tr '\n' ' ')" >&2
    exit 1
fi

build=$(cd "$1" && pwd)
shift
documents=("$@")
[ "${#documents[@]}" -ne 0 ] || documents=(doc/worksheet.md doc/teacher-key.md)
[ -x "$build/tarvo" ] || fail "no tarvo at $build/tarvo"
for document in "${documents[@]}"; do [ -f "$document" ] || fail "no document $document"; done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-shown-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

# Who runs the commands: nobody, where setpriv can become it; else this user.
as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
"${as[@]}" true 2>/dev/null || as=()
printf 'shown: the runs are made as %s\n' "$("${as[@]}" id -un 2>/dev/null || "${as[@]}" id -u)"

# The source tree as a student has it, with the build, copied by this user
# (who may read what the runs' user may not: a tree under /root) and then
# handed to the runs' user.
mkdir -m 755 "$scratch/run" "$scratch/run/tree" "$scratch/run/home" "$scratch/run/tree/build"
git ls-files -z -co --exclude-standard >"$scratch/listed" || fail "git cannot list the files of $PWD"
while IFS= read -r -d '' path; do
    if [ -e "$path" ]; then printf '%s\0' "$path"; fi
done <"$scratch/listed" | xargs -0 cp --parents -t "$scratch/run/tree"
cp "$build/tarvo" "$scratch/run/tree/build/tarvo"
if [ "${#as[@]}" -ne 0 ]; then
    chown -R 65534:65534 "$scratch/run" 2>/dev/null || chmod -R a+rwX "$scratch/run"
fi

skip=()
if ! why=$(cd "$scratch/run" && "${as[@]}" strace -f -o /dev/null true 2>&1); then
    case ,${TARVO_REQUIRE:-}, in
    *,strace,* | ,all,) fail "TARVO_REQUIRE promises strace here, but it cannot trace: $why" ;;
    esac
    skip=(--skip-strace "$why")
fi

cd "$scratch/run/tree"
"${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/run/home" SHELL=/bin/bash \
    TERM=dumb LANG=C.UTF-8 perl tests/shown.pl "${skip[@]}" "${documents[@]}"
