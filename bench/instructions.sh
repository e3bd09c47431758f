#!/usr/bin/env bash
# Counts the instructions that tarvo's parent process executes on a 3-entry
# directory against those of the listing program alone, with callgrind.
# Instruction counts do not depend on how busy the machine is.
#
#   bench/instructions.sh [path/to/tarvo] [max percent, default 30]
#
# Both programs run with an empty environment but for the locale, so that the
# figure does not depend on who runs it.  The locale is C.UTF-8, since tarvo's
# texts are UTF-8, unless TARVO_BENCH_LOCALE names another: the listing
# program sets up its locale, tarvo does not, so the C locale makes the
# listing program cheaper and the share larger.
#
# Exits 1 when tarvo's parent needs more than the given share.
set -euo pipefail

tarvo=${1:-build/tarvo}
limit=${2:-30}
locale=${TARVO_BENCH_LOCALE:-C.UTF-8}
valgrind=$(command -v valgrind)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"
touch "$work/dir/a" "$work/dir/b" "$work/dir/c"

count() { # prefix, command...: runs it under callgrind, one output file per process
    local prefix=$1
    shift
    env -i LC_ALL="$locale" "$valgrind" --tool=callgrind --trace-children=no \
        --callgrind-out-file="$work/$prefix.%p" "$@" >/dev/null 2>"$work/$prefix.log"
}

count tarvo "$tarvo" "$work/dir"
count ls /bin/ls -1 "$work/dir"

# The parent is the process valgrind started: its identifier opens the log.
parent=$(sed -n '1s/^==\([0-9]*\)==.*/\1/p' "$work/tarvo.log")
tarvo_ir=$(awk '/^totals:/ {print $2}' "$work/tarvo.$parent")
ls_ir=$(awk '/^totals:/ {print $2}' "$work"/ls.[0-9]*)
percent=$(awk -v t="$tarvo_ir" -v l="$ls_ir" 'BEGIN {printf "%.1f", 100 * t / l}')

printf 'tarvo parent: %s instructions\n' "$tarvo_ir"
printf '/bin/ls -1:   %s instructions\n' "$ls_ir"
printf 'tarvo / ls:   %s%% (limit %s%%, locale %s)\n' "$percent" "$limit" "$locale"
awk -v p="$percent" -v l="$limit" 'BEGIN {exit !(p <= l)}'
