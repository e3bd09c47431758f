#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps the kit for a grading container true (kit.sh): made from the build,
# apart from the source tree, it grades a class of a sound and a faulty
# submission as the tree does; with a piece taken out, the grader says
# which, and exits with 2.
#
#   bash tests/grade/kit-check.sh BUILD_DIR COMPILER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tests=$(dirname "$here")
build=$(cd "$1" && pwd)
compiler=$2
fail() { printf 'kit check: %s\n' "$*" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-grade-kit-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
listing_program=$(sed -n 's/^TARVO_LS:[A-Z]*=//p' "$build/CMakeCache.txt")
kit=$scratch/kit
bash "$here/kit.sh" "$build" "$kit"
mkdir -p "$scratch/class/ana" "$scratch/tmp" "$scratch/home"
cp "$tests/student/aluno.c" "$scratch/class/ana/tarvo.c"
{ echo '#define SEM_DOIS_HIFENS'; cat "$tests/student/aluno.c"; } >"$scratch/class/rui.c"
grade() {
    (cd "$scratch" && HOME=$scratch/home TMPDIR=$scratch/tmp python3 "$kit/tests/grade.py" --jobs 2 --budget 60 \
        --lang en --cc "$compiler -x c -DLS='\"$listing_program\"'" --out "$scratch/out" --csv "$scratch/out/class.csv" \
        "${without[@]}" "$scratch/class")
}
# Where this machine gives no control group that this user may make, the
# grader refuses, naming --without cgroup (tests/grade/check.sh shows what
# it then says); the kit is graded with it.
without=()
status=0
grade >"$scratch/said" 2>&1 || status=$?
if [ "$status" -eq 2 ] && grep -qF -- "--without cgroup" "$scratch/said"; then
    without=(--without cgroup)
    status=0
    grade >"$scratch/said" 2>&1 || status=$?
fi
[ "$status" -eq 1 ] || { cat "$scratch/said"; fail "the kit's grader gave status $status, not 1"; }
behaviours=$(awk '/^#/ || NF == 0 {next} $1 == "--all" {exit} {print $1}' "$tests/student/cases.txt" | sort -u | wc -l)
ana=ana
for ((i = 0; i < behaviours; i++)); do ana+=,passed; done
grep -qx "$ana,$behaviours,$behaviours" "$scratch/out/class.csv" ||
    fail "ana does not pass with the kit: $(cat "$scratch/out/class.csv")"
grep -q '^rui,.*failed' "$scratch/out/class.csv" || fail "rui does not fail with the kit: $(cat "$scratch/out/class.csv")"
echo "the kit grades the class: $(tail -n +2 "$scratch/out/class.csv" | cut -d, -f1 | tr '\n' ' ')"

# Each piece of the kit, taken out, is named.
for piece in tests/texts.txt tests/student/cases.txt build/tests/tarvo_tests build/tests/grade/tarvo_sandbox; do
    mv "$kit/$piece" "$scratch/aside"
    status=0
    grade >"$scratch/said" 2>&1 || status=$?
    mv "$scratch/aside" "$kit/$piece"
    [ "$status" -eq 2 ] || { cat "$scratch/said"; fail "without $piece, the grader gave status $status, not 2"; }
    grep -qF "$kit/$piece" "$scratch/said" || { cat "$scratch/said"; fail "without $piece, the grader does not name it"; }
done
echo "a missing piece is named"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "the grader left in its scratch directory: $(ls -A "$scratch/tmp")"
