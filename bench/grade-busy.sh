#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Times tests/grade.py on a class made from the tests' own submissions, on
# a machine as busy as asked: N students (200 by default), four in five
# sound (half of them as sources that the grader builds, half as built
# programs), the rest faulty (each fault of tests/student/aluno.c), a fork
# bomb, an endless loop, a broken build and the forger; and BURN processes
# that spin on the processors the grader runs on, beside it (none by
# default).  It prints the class's time, how its students came out, how
# many runs of a case were made again because the machine had cut them, and
# how many cases stayed cut; and the sound students that did not pass, with
# their summaries.  Not a test: a figure for a teacher's machine.
#
#   bash bench/grade-busy.sh BUILD_DIR [STUDENTS [BURN [GRADER OPTIONS...]]]
#
# Run it under taskset to choose the processors (taskset -c 0-1 bash ...).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=$(dirname "$here")
build=$(cd "$1" && pwd)
students=${2:-200}
burn=${3:-0}
shift $(($# < 3 ? $# : 3))
programs=$build/tests/student
[ -x "$programs/aluno-sound" ] || { echo "grade-busy: build the tests first (the README's test command)" >&2; exit 2; }
listing_program=$(sed -n 's/^TARVO_LS:[A-Z]*=//p' "$build/CMakeCache.txt")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-grade-busy-XXXXXX")
burners=()
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    [ "${#burners[@]}" -eq 0 ] || kill "${burners[@]}" 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
chmod 755 "$scratch"
class=$scratch/class
mkdir "$class"
sound=() faulty=()
for program in "$programs"/aluno-*; do
    case ${program##*/} in
    aluno-sound-without-strace | aluno-forger) ;;
    aluno-sound*) sound+=("${program##*/}") ;;
    *) faulty+=("${program##*/}") ;;
    esac
done
hostile=("$tree/tests/grade/forkbomb.c" "$tree/tests/grade/loop.c" "$tree/tests/grade/broken.c" "$programs/aluno-forger")
for ((i = 0; i < students; i++)); do
    name=$(printf 's%03d' "$i")
    if [ "$i" -lt "${#hostile[@]}" ]; then
        entry=${hostile[$i]}
        case $entry in
        *.c) cp "$entry" "$class/$name-hostile.c" ;;
        *) cp "$entry" "$class/$name-hostile" ;;
        esac
    elif [ $((i % 5)) -eq 4 ]; then
        cp "$programs/${faulty[$((i % ${#faulty[@]}))]}" "$class/$name-faulty"
    elif [ $((i % 2)) -eq 0 ]; then
        mkdir "$class/$name-sound"
        cp "$tree/tests/student/aluno.c" "$class/$name-sound/tarvo.c"
    else
        cp "$programs/${sound[$((i % ${#sound[@]}))]}" "$class/$name-sound"
    fi
done
chmod -R a+rX "$class"
for ((i = 0; i < burn; i++)); do
    sh -c 'while :; do :; done' &
    burners+=("$!")
done
out=$scratch/out
from=${EPOCHREALTIME/./}
status=0
python3 "$tree/tests/grade.py" --build "$build" --cc "$compiler -x c -DLS='\"$listing_program\"'" --out "$out" \
    --csv "$out/class.csv" "$@" "$class" >"$scratch/progress" 2>&1 || status=$?
to=${EPOCHREALTIME/./}
printf 'grade-busy: %s students on %s processors, %s burning beside: %d s, status %s\n' "$students" \
    "$(nproc)" "$burn" $(((to - from) / 1000000)) "$status"
for kind in sound faulty hostile; do
    printf '  %s: %s\n' "$kind" "$(grep -h "^s[0-9]*-$kind: " "$scratch/progress" | sed 's/^[^:]*: //' | sort | uniq -c |
        awk '{n = $1; $1 = ""; printf "%s%s%s", sep, n, $0; sep = ","} END {print ""}')"
done
jq -s '{runs_again: (map(.again // 0) | add), cases_cut: (map(.cut // 0) | add),
        probes_longest_reference_s: (map(.probe.reference_seconds // 0) | max)}' "$out"/results/*.json
for summary in "$out"/summaries/*-sound.txt; do
    name=$(basename "$summary" .txt)
    grep -q "^$name,\(passed,\)*[0-9]*,[0-9]*$" "$out/class.csv" || { echo "--- $name did not pass:"; cat "$summary"; }
done
