#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# valgrind memcheck of tarvo on a directory, on '.', on a missing path and
# with no argument: no memory error and no leak, and the exit status each
# run must have.
#
#   .ci/memcheck.sh TARVO SCRATCH   (SCRATCH: a directory to make)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

tarvo=$(realpath "$1")
scratch=$2
mkdir -p "$scratch/dir"
touch "$scratch/dir/a" "$scratch/dir/b"
memcheck() { # expected-status, arguments...
    local expected=$1 status=0
    shift
    valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=all "$tarvo" "$@" >/dev/null 2>"$scratch/memcheck.log" || status=$?
    if [ "$status" -ne "$expected" ]; then
        cat "$scratch/memcheck.log" >&2
        fail "tarvo $*: status $status under valgrind, expected $expected"
    fi
}
memcheck 0 "$scratch/dir"
(cd "$scratch/dir" && memcheck 0 .)
memcheck 0 "$scratch/missing"
memcheck 1
