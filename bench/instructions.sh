#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Counts, with callgrind, the instructions that tarvo's parent process
# executes on a 3-entry directory, and sets them against two references run
# the same way: the listing program alone, and an empty C program
# (int main(void){return 0;}, built with the system's cc -O2), whose count is
# what the dynamic loader and the C library's start-up cost any program.
# Instruction counts do not depend on how busy the machine is.
#
#   bench/instructions.sh [path/to/tarvo] [max percent of ls, default 30]
#                         [max times the empty program, default 1.20]
#
# All three run with an empty environment but for the locale, so that the
# figures do not depend on who runs them.  The locale is C.UTF-8, since
# tarvo's texts are UTF-8, unless TARVO_BENCH_LOCALE names another: the
# listing program sets up its locale, tarvo does not, so the C locale makes
# the listing program cheaper and the share larger.
#
# Exits 1 when tarvo's parent needs more than either limit allows.
set -euo pipefail

tarvo=${1:-build/tarvo}
limit=${2:-30}
floor_limit=${3:-1.20}
locale=${TARVO_BENCH_LOCALE:-C.UTF-8}
valgrind=$(command -v valgrind)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"
touch "$work/dir/a" "$work/dir/b" "$work/dir/c"
printf 'int main(void){return 0;}\n' >"$work/empty.c"
cc -O2 -o "$work/empty" "$work/empty.c"

count() { # name, command...: prints the instructions of the process started
    local name=$1 pid
    shift
    env -i LC_ALL="$locale" "$valgrind" --tool=callgrind --trace-children=no \
        --callgrind-out-file="$work/$name.%p" "$@" >/dev/null 2>"$work/$name.log"
    # The process valgrind started names itself on the log's first line; any
    # child it forked has a file of its own.
    pid=$(sed -n '1s/^==\([0-9]*\)==.*/\1/p' "$work/$name.log")
    awk '/^totals:/ {print $2}' "$work/$name.$pid"
}

tarvo_ir=$(count tarvo "$tarvo" "$work/dir")
ls_ir=$(count ls /bin/ls -1 "$work/dir")
empty_ir=$(count empty "$work/empty")
percent=$(awk -v t="$tarvo_ir" -v l="$ls_ir" 'BEGIN {printf "%.1f", 100 * t / l}')
times=$(awk -v t="$tarvo_ir" -v e="$empty_ir" 'BEGIN {printf "%.3f", t / e}')

printf 'tarvo parent:  %s instructions\n' "$tarvo_ir"
printf '/bin/ls -1:    %s instructions\n' "$ls_ir"
printf 'empty program: %s instructions\n' "$empty_ir"
printf 'tarvo / ls:    %s%% (limit %s%%, locale %s)\n' "$percent" "$limit" "$locale"
printf 'tarvo / empty: %s (limit %s)\n' "$times" "$floor_limit"
awk -v p="$percent" -v l="$limit" -v t="$times" -v f="$floor_limit" \
    'BEGIN {exit !(p <= l && t <= f)}'
