#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps tests/grade.py's HTML page true in a browser: a class of a sound and
# a faulty submission is graded, and the page, opened in a headless
# chromium with an empty profile of its own, holds a row per student and a
# cell per behaviour, each linking a summary that is there (page.py), from
# a page that the teacher put apart from the summaries.
#
#   bash tests/grade/page.sh BUILD_DIR COMPILER
#
# It exits with 77 (skipped) where chromium is not installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tests=$(dirname "$here")
build=$(cd "$1" && pwd)
compiler=$2
fail() { printf 'page check: %s\n' "$*" >&2; exit 1; }
command -v chromium >/dev/null || { echo "skipped: chromium is not installed (CONTRIBUTING.md, Prerequisites)"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-grade-page-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
listing_program=$(sed -n 's/^TARVO_LS:[A-Z]*=//p' "$build/CMakeCache.txt")
mkdir -p "$scratch/class/ana" "$scratch/tmp" "$scratch/home"
cp "$tests/student/aluno.c" "$scratch/class/ana/tarvo.c"
{ echo '#define SEM_DOIS_HIFENS'; cat "$tests/student/aluno.c"; } >"$scratch/class/rui.c"
out=$scratch/out
status=0
# Where this machine gives no control group that this user may make, the
# grader refuses, naming --without cgroup (tests/grade/check.sh shows what
# it then says); the page is made with it.
for without in "" cgroup; do
    status=0
    HOME=$scratch/home TMPDIR=$scratch/tmp python3 "$tests/grade.py" --build "$build" --jobs 2 --budget 60 --lang en \
        --cc "$compiler -x c -DLS='\"$listing_program\"'" --out "$out" --html "$scratch/page/class.html" \
        ${without:+--without "$without"} "$scratch/class" >"$scratch/said" 2>&1 || status=$?
    if [ "$status" -ne 2 ] || ! grep -qF -- "--without cgroup" "$scratch/said"; then break; fi
done
[ "$status" -eq 1 ] || { cat "$scratch/said"; fail "the grader's status is $status, not 1"; }

profile=$(mktemp -d "$scratch/chromium-XXXXXX")
browse() {
    timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$profile" "$@" --dump-dom "file://$scratch/page/class.html" \
        2>"$scratch/chromium.err"
}
# Its own sandbox first; without it only where it cannot have one (as root).
browse >"$scratch/dom" || browse --no-sandbox >"$scratch/dom" ||
    { cat "$scratch/chromium.err"; fail "chromium could not open the page"; }
grep -q '<table' "$scratch/dom" || fail "chromium shows no table: $(head -c 300 "$scratch/dom")"
behaviours=$(awk '/^#/ || NF == 0 {next} $1 == "--all" {exit} {print $1}' "$tests/student/cases.txt" | sort -u | wc -l)
python3 "$here/page.py" "$out" 2 "$behaviours" "$scratch/dom" "$scratch/page/class.html" ||
    fail "the page, as chromium read it, is not the class"
echo "chromium read the page: 2 students, $behaviours behaviours each"
