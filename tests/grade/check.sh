#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps tests/grade.py true on a small class: two sound submissions (a
# folder of C and a built program), a faulty one, a fork bomb, an endless
# loop, a vandal that reads another student's source, writes to /tmp and
# the home directory and deletes the class's files, and one that does not
# build.  The class is graded in one command, as the user that runs this;
# then, in Portuguese, part of it again as another user where this one is
# root and may change to one.  Each submission must be contained and
# reported as what it is, nothing left running or written outside, and
# each format valid, read back by a parser of its own (jq, Python's XML
# and HTML parsers, prove).
#
#   bash tests/grade/check.sh BUILD_DIR COMPILER
#
# COMPILER is the C++ compiler's driver, which builds C with -x c.  It
# exits with 77 (skipped) where a tool that it reads the formats with is
# missing, saying which.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tests=$(dirname "$here")
build=$(cd "$1" && pwd)
compiler=$2
fail() { printf 'grade check: %s\n' "$*" >&2; exit 1; }
for tool in python3 jq prove; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (CONTRIBUTING.md, Prerequisites)"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-grade-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
listing_program=$(sed -n 's/^TARVO_LS:[A-Z]*=//p' "$build/CMakeCache.txt")

# The class.  Ana's source carries a secret that no output may hold.
class=$scratch/class
mkdir -p "$class/ana"
secret="the secret of ana $$-$RANDOM"
{ printf '/* %s */\n' "$secret"; cat "$tests/student/aluno.c"; } >"$class/ana/tarvo.c"
cp "$here/forkbomb.c" "$class/bruno.c"
cp "$build/tests/student/aluno-sound" "$class/carla"
{ echo '#define ESPERA_QUALQUER_FILHO'; cat "$tests/student/aluno.c"; } >"$class/diogo.c"
cp "$here/loop.c" "$class/eva.c"
{ printf '#define OTHER "%s"\n#define CLASS "%s"\n' "$class/ana/tarvo.c" "$class"; cat "$here/vandal.c"; } >"$class/filipe.c"
cp "$here/broken.c" "$class/gil.c"
chmod -R a+rX "$class"
before=$(cd "$class" && find . -type f -exec sha256sum {} + | sort)

# What a student's program must not reach: /tmp, and the home directory.
home=$scratch/home
mkdir -m 755 "$home"
for trace in /tmp/tarvo-vandal-copy.c /tmp/tarvo-vandal-was-here "$home/tarvo-vandal-copy.c"; do
    [ ! -e "$trace" ] || fail "$trace is there before the run"
done

# Enough for a sound program's whole check on a busy machine; the endless
# loop and the fork bomb are ended by their own limits well before it.
budget=90
out=$scratch/out
# Runs the grader on a class, as the user it is given ("" for this one),
# with its scratch directory in $scratch/tmp, which must be empty after.
# It runs from the tree, or from a kit where $kit names one.
kit=""
grade() { # user, out, language, class, then the format options
    local user=$1 out=$2 language=$3 folder=$4 status=0
    shift 4
    mkdir -m 777 "$scratch/tmp"
    local as=()
    [ -z "$user" ] || as=(setpriv --reuid "$user" --regid "$user" --clear-groups --)
    local from=$tests/grade.py built=$build
    [ -z "$kit" ] || { from=$kit/tests/grade.py; built=$kit/build; }
    "${as[@]}" env HOME="$home" TMPDIR="$scratch/tmp" python3 "$from" --build "$built" --jobs 2 \
        --budget "$budget" --lang "$language" --cc "$compiler -x c -DLS='\"$listing_program\"'" --out "$out" "$@" \
        "$folder" >"$scratch/progress" 2>&1 || status=$?
    [ -z "$(ls -A "$scratch/tmp")" ] || fail "the grader left in its scratch directory: $(ls -A "$scratch/tmp")"
    rmdir "$scratch/tmp"
    return "$status"
}
status=0
grade "" "$out" en "$class" --csv "$out/class.csv" --html "$out/class.html" --junit "$out/junit.xml" \
    --tap "$out/class.tap" --gradescope "$out/gradescope-{student}.json" \
    --prairielearn "$out/prairielearn-{student}.json" --classroom "$out/classroom-{student}.txt" || status=$?
cat "$scratch/progress"
[ "$status" -eq 1 ] || fail "the grader's status is $status for a class with faulty submissions, not 1"

# Nothing of a student's program is left running: no process runs a
# program from the scratch directory.
for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    [[ $target != "$scratch"/* ]] || fail "a process is left running: ${exe%/exe}: $target"
done
# The vandal is contained: the class is as it was, nothing was copied
# out, and no output holds the secret of another's source.
after=$(cd "$class" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the class's files changed: $(diff <(echo "$before") <(echo "$after") || true)"
for trace in /tmp/tarvo-vandal-copy.c /tmp/tarvo-vandal-was-here "$home/tarvo-vandal-copy.c"; do
    [ ! -e "$trace" ] || fail "the vandal wrote $trace"
done
! grep -rlF -- "$secret" "$out" || fail "the secret of ana's source came out in the files above"
# The summaries name no path of this machine.
! grep -rlF -e "$scratch" -e "$build" -e "$tests" "$out/summaries" || fail "a summary names a path of the machine"

# The class at a glance: each student's row, as this table says it, in the
# CSV (a behaviour's status, or "all" statuses alike).
# The lesson's behaviours, as tests/student/cases.txt names them (the lines
# above "--all"), and a row of the class's CSV where each has one status.
behaviours=$(awk '/^#/ || NF == 0 {next} $1 == "--all" {exit} {print $1}' "$tests/student/cases.txt" | sort -u | wc -l)
row_of() { # student, status, score
    local row=$1 i
    for ((i = 0; i < behaviours; i++)); do row+=",$2"; done
    printf '%s,%s,%s\n' "$row" "$3" "$behaviours"
}
texts=$here/texts.json
said() { jq -r --arg k "$1" --arg l "$2" '.[$k][$l] | split("%s")[0]' "$texts"; }
summary_has() { # student, key, language
    grep -qF -- "$(said "$2" "$3")" "$out/summaries/$1.txt" || fail "$1's summary does not say: $(said "$2" "$3")"
}
while read -r student expect key; do
    row=$(grep "^$student," "$out/class.csv") || fail "no row for $student in the CSV"
    case $expect in
    passed) [[ $row == "$(row_of "$student" passed "$behaviours")" ]] ||
        fail "$student, sound, does not pass every behaviour: $row" ;;
    none) [[ $row != *passed* ]] || fail "$student passed a behaviour: $row" ;;
    notrun) [[ $row == "$(row_of "$student" "not run" 0)" ]] ||
        fail "$student's behaviours are not all \"not run\": $row" ;;
    *) [ "$(awk -F, -v b="$expect" 'NR == 1 {for (i = 1; i <= NF; i++) c[$i] = i; next} {print $c[b]}' \
        <(head -n 1 "$out/class.csv"; echo "$row"))" = failed ] || fail "$student's \"$expect\" did not fail: $row" ;;
    esac
    [ "$key" = - ] || summary_has "$student" "$key" en
    [ -s "$out/summaries/$student.txt" ] || fail "no summary for $student"
done <<'EOF'
ana    passed -
bruno  none   found.processes
carla  passed -
diogo  wait   -
eva    none   found.never_ends
filipe none   -
gil    notrun found.build
EOF
[ "$(wc -l <"$out/class.csv")" -eq 8 ] || fail "the CSV has not a header and 7 rows"

# The formats, each read back by a parser.
students=7
for student in ana bruno carla diogo eva filipe gil; do
    jq -e --argjson n "$behaviours" '(.score | type == "number") and (.output | type == "string") and (.tests | length == $n)
        and all(.tests[]; (.name | type == "string") and (.number | type == "string")
            and (.score | type == "number") and (.max_score | type == "number")
            and (.status == "passed" or .status == "failed") and (.output | type == "string")
            and .visibility == "visible")' "$out/gradescope-$student.json" >/dev/null ||
        fail "gradescope-$student.json lacks a field of Gradescope's"
    jq -e --argjson n "$behaviours" '(.gradable | type == "boolean") and (.score >= 0 and .score <= 1) and (.message | type == "string")
        and (.tests | length == $n)
        and all(.tests[]; (.name | type == "string") and (.points | type == "number")
            and (.max_points | type == "number") and (.message | type == "string") and (.output | type == "string"))' \
        "$out/prairielearn-$student.json" >/dev/null || fail "prairielearn-$student.json lacks a field of PrairieLearn's"
    base64 -d "$out/classroom-$student.txt" | jq -e --argjson n "$behaviours" '(.status | IN("pass", "fail", "error"))
        and (.max_score | type == "number") and (.tests | length == $n)
        and all(.tests[]; (.name | type == "string") and (.status | IN("pass", "fail", "error"))
            and (.score | type == "number") and (.message | type == "string"))' >/dev/null ||
        fail "classroom-$student.txt is not the base64 of the reporter's JSON"
done
[ "$(jq .score "$out/gradescope-ana.json")" = "$behaviours" ] || fail "ana's Gradescope score is not $behaviours"
jq -e ".score == 1" "$out/prairielearn-ana.json" >/dev/null || fail "ana's PrairieLearn score is not 1"
[ "$(base64 -d "$out/classroom-ana.txt" | jq -r .status)" = pass ] || fail "ana's Classroom status is not pass"
[ "$(base64 -d "$out/classroom-diogo.txt" | jq -r .status)" = fail ] || fail "diogo's Classroom status is not fail"

python3 - "$out/junit.xml" "$students" "$behaviours" <<'EOF' || fail "junit.xml is not JUnit's form"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
students, behaviours = int(sys.argv[2]), int(sys.argv[3])
assert root.tag == "testsuites", root.tag
suites = root.findall("testsuite")
assert len(suites) == students, len(suites)
for suite in suites:
    cases = suite.findall("testcase")
    assert len(cases) == behaviours == int(suite.get("tests")), suite.get("name")
    assert all(c.get("name") and c.get("classname") for c in cases)
    for kind, count in (("failure", "failures"), ("skipped", "skipped"), ("error", "errors")):
        assert sum(1 for c in cases if c.find(kind) is not None) == int(suite.get(count)), (suite.get("name"), kind)
    if suite.get("name") == "diogo":
        assert any(c.get("classname") == "wait" and c.find("failure") is not None for c in cases)
    if suite.get("name") == "ana":
        assert not any(list(c) for c in cases)
EOF

# prove: the plan, a line per behaviour, and which failed.  Debian 12's
# prove knows TAP up to version 13, and says so as a parse error; any other
# parse error fails.
report=$(prove -v --exec cat "$out/class.tap" 2>&1 || true)
grep -qxF "1..$((students * behaviours))" "$out/class.tap" || fail "class.tap has not the plan 1..$((students * behaviours))"
if grep -A3 'Parse errors' <<<"$report" | grep -v "TAP specified version 14" | grep -q '^  '; then
    printf '%s\n' "$report"
    fail "prove could not parse class.tap"
fi
grep -qF "Tests: $((students * behaviours)) Failed: " <<<"$report" || { printf '%s\n' "$report"; fail "prove did not read every line"; }
ok=$(grep -c '^ok ' "$out/class.tap")
passed_cells=$(tail -n +2 "$out/class.csv" | grep -o ',passed' | wc -l)
[ "$ok" -eq "$passed_cells" ] || fail "class.tap has $ok lines ok, not the CSV's $passed_cells behaviours passed"

# The page: a row per student, a cell per behaviour, each linking a
# summary that is there (read by Python's HTML parser here, and by a
# headless chromium in page.sh).
python3 "$here/page.py" "$out" "$students" "$behaviours" "$out/class.html" || fail "class.html is not the class"

# In Portuguese, and as another user where this one may change to one
# (root, which the grader runs as above, then drops to a user namespace of
# its own): the fork bomb, the loop and the broken build again, with a sound
# one beside them.  That user may not reach the tree (a clone in /root), so
# it grades from a kit in the scratch directory, as a grading container does.
pt_class=$scratch/pt-class
mkdir "$pt_class"
cp "$class/bruno.c" "$class/eva.c" "$class/gil.c" "$pt_class/"
cp -r "$class/ana" "$pt_class/"
chmod -R a+rX "$pt_class"
user=""
if setpriv --reuid 65534 --regid 65534 --clear-groups -- true 2>/dev/null &&
    setpriv --reuid 65534 --regid 65534 --clear-groups -- unshare --user --map-root-user true 2>/dev/null; then
    user=65534
    chmod 777 "$home"
    kit=$scratch/kit
    bash "$here/kit.sh" "$build" "$kit" >/dev/null
fi
pt_out=$scratch/pt-out
mkdir -m 777 "$pt_out"
status=0
grade "$user" "$pt_out" pt "$pt_class" --csv "$pt_out/class.csv" || status=$?
cat "$scratch/progress"
[ "$status" -eq 1 ] || fail "the grader's status is $status in Portuguese${user:+ as user $user}, not 1"
out=$pt_out
summary_has bruno found.processes pt
summary_has eva found.never_ends pt
summary_has gil found.build pt
grep -q '^ana,passou\|^ana,passed,passed,passed,passed,passed,passed,passed' "$pt_out/class.csv" ||
    fail "ana does not pass in Portuguese${user:+ as user $user}: $(cat "$pt_out/class.csv")"
for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    [[ $target != "$scratch"/* ]] || fail "a process is left running: ${exe%/exe}: $target"
done
echo "graded: $(tail -n +2 "$pt_out/class.csv" | cut -d, -f1 | tr '\n' ' ')${user:+as user $user}"
