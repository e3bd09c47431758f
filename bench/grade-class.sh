#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Times the class grader (tests/grade.py) on a class of 200 built from the
# grader's own fixtures: 161 sound submissions (the sound program in a
# folder of C, every fourth one the built program), 36 faulty ones (each a
# copy of the sound source with one of the lesson's faults switched on),
# and 3 hostile ones (the fork bomb, the endless loop, the vandal).  It is
# a timed script, never a test: it prints the wall time, the time per
# submission and per case run, and the grader's status, and removes what
# it made.
#
#   bash bench/grade-class.sh BUILD_DIR [GRADER] [JOBS]
#
# GRADER is the grade.py to time (this tree's by default: give another
# tree's to time it before a change); JOBS the submissions graded at once
# (the processors by default).  As root, or as a normal user with
# subordinate ids; the grader's own options are the README's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=$(dirname "$here")
build=$(cd "$1" && pwd)
grader=${2:-$tree/tests/grade.py}
jobs=${3:-$(getconf _NPROCESSORS_ONLN)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-grade-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
class=$scratch/class
mkdir "$class"
sound=$tree/tests/student/aluno.c
# The lesson's faults, as the student check's own switches name them.
mapfile -t faults < <(sed -n 's/^#if.*\b\([A-Z][A-Z_]\{3,\}\)\b.*/\1/p' "$sound" | sort -u)
[ "${#faults[@]}" -gt 0 ] || { echo "no switches found in $sound" >&2; exit 1; }
for i in $(seq -w 1 161); do
    if [ $((10#$i % 4)) -eq 0 ]; then
        cp "$build/tests/student/aluno-sound" "$class/sound-$i"
    else
        mkdir "$class/sound-$i"
        cp "$sound" "$class/sound-$i/tarvo.c"
    fi
done
for i in $(seq -w 1 36); do
    fault=${faults[$((10#$i % ${#faults[@]}))]}
    { echo "#define $fault"; cat "$sound"; } >"$class/faulty-$i.c"
done
cp "$tree/tests/grade/forkbomb.c" "$class/hostile-forkbomb.c"
cp "$tree/tests/grade/loop.c" "$class/hostile-loop.c"
{ printf '#define OTHER "%s"\n#define CLASS "%s"\n' "$class/sound-001/tarvo.c" "$class"; cat "$tree/tests/grade/vandal.c"; } \
    >"$class/hostile-vandal.c"
chmod -R a+rX "$class"
listing_program=$(sed -n 's/^TARVO_LS:[A-Z]*=//p' "$build/CMakeCache.txt")
status=0
began=$(date +%s.%N)
python3 "$grader" --build "$build" --jobs "$jobs" --cc "cc -x c -DLS='\"$listing_program\"'" --out "$scratch/out" \
    --csv "$scratch/out/class.csv" "$class" >"$scratch/progress" 2>&1 || status=$?
ended=$(date +%s.%N)
cases=$(jq -s '[.[].behaviours[].cases | (.passed // 0) + (.failed // 0) + (.skipped // 0)] | add' \
    "$scratch/out"/results/*.json)
python3 - "$began" "$ended" "$cases" "$status" "$jobs" "$grader" <<'EOF'
import sys
began, ended, cases, status, jobs, grader = sys.argv[1:]
seconds = float(ended) - float(began)
print("grader: %s" % grader)
print("200 submissions on %s jobs: %.0f s, %.2f s a submission, %s cases run, %.3f s a case; status %s"
      % (jobs, seconds, seconds / 200, cases, seconds * int(jobs) / max(int(cases), 1), status))
EOF
