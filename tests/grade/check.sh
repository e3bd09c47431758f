#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps tests/grade.py true on a small class: two sound submissions (a
# folder of C and a built program), a faulty one, a fork bomb, an endless
# loop, a vandal that reads another student's source, writes to /tmp and
# the home directory and deletes the class's files, one that does not
# build, and one that stalls once it is checked; and on the hostile class
# beside it (below).  The class is graded in one command, as the user that runs this;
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
for tool in python3 jq prove bwrap; do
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
cp "$here/stall.c" "$class/hana.c"

# The hostile class.  What it aims at beside the class: the teacher's files
# (a stand-in for /etc/passwd, a mode-600 file, a mode-600 file in a
# mode-700 folder), last year's class, world-readable, a Unix socket of the
# machine in a world-writable folder, and a variable of the grader's.
machine=$scratch/machine
mkdir -p "$machine/locked" "$scratch/past/ana"
echo 'root:x:0:0::/root:/bin/sh' >"$machine/passwd"
chmod 644 "$machine/passwd"
shadow_secret="the teacher's own $$-$RANDOM"
echo "$shadow_secret" >"$machine/shadow"
echo locked >"$machine/locked/secret"
chmod 600 "$machine/shadow" "$machine/locked/secret"
chmod 700 "$machine/locked"
past_secret="last year's class $$-$RANDOM"
echo "/* $past_secret */" >"$scratch/past/ana/tarvo.c"
chmod -R a+rX "$scratch/past"
env_secret="the grader's variable $$-$RANDOM"
mark=tarvo-hostile-$$-$RANDOM
mkdir -m 1777 "$scratch/sockets"
: >"$scratch/socket.log"
python3 -c '
import os, socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
server.listen()
open(sys.argv[3], "w").close()
while True:
    reached, _ = server.accept()
    with open(sys.argv[2], "ab") as log:
        log.write(reached.recv(4096) or b"(connected)")
    reached.close()
' "$scratch/sockets/machine.sock" "$scratch/socket.log" "$scratch/listening" &
listener=$!
trap 'kill "$listener" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [ -e "$scratch/listening" ] && break; sleep 0.1; done
[ -e "$scratch/listening" ] || fail "the machine's socket did not start listening"
# One submission an attack (hostile.c says what each does).
attacks="files past kill proc env socket leave daemon memory"
for attack in $attacks; do
    { printf '#define %s "%s"\n' ATTACK "$attack" MACHINE "$machine" PAST "$scratch/past" \
        SOCKET "$scratch/sockets/machine.sock" MARK "$mark"
      cat "$here/hostile.c"; } >"$class/$attack.c"
done
# Links: to another student's source, to another student's folder, and in a
# folder, to the teacher's mode-600 file.
ln -s "$class/ana/tarvo.c" "$class/hugo.c"
ln -s "$class/ana" "$class/ines"
mkdir "$class/jon"
ln -s "$machine/shadow" "$class/jon/tarvo.c"
# Names, each a build that fails (it costs no check), but for "Silva, Ana",
# a sound program: 250 characters, Latin-1, the grader's own scratch words,
# a dot-name, a folder and a file that would be one student, escape
# sequences, and a spreadsheet's formula.
odd_names=("$(printf 'n%.0s' $(seq 250))" $'jo\xe3o' check probe .dot zed $'\e[2J\e[32mEvery behaviour passed.\e[0m'
    '=HYPERLINK("x")')
for name in "${odd_names[@]}"; do cp "$here/broken.c" "$class/$name.c"; done
mkdir "$class/zed"
cp "$here/broken.c" "$class/zed/tarvo.c"
cp "$build/tests/student/aluno-sound" "$class/Silva, Ana"
chmod -R a+rX "$class"
entries=$(find "$class" -mindepth 1 -maxdepth 1 | wc -l)
before=$(cd "$class" && find . -type f -exec sha256sum {} + | sort)
teacher() { (cd "$scratch" && find machine past -printf '%p %m %s\n' | sort && sha256sum machine/passwd); }
teacher_before=$(teacher)

# What a student's program must not reach: /tmp, and the home directory.
home=$scratch/home
mkdir -m 755 "$home"
for trace in /tmp/tarvo-vandal-copy.c /tmp/tarvo-vandal-was-here "$home/tarvo-vandal-copy.c"; do
    [ ! -e "$trace" ] || fail "$trace is there before the run"
done

# The processor time of a sound program's whole check, many times over; the
# endless loop and the fork bomb are ended by their own limits before it.
budget=90
out=$scratch/out
# The memory of a submission's processes together, under which memory's six
# children of 150 MiB cannot all be, and a sound check is.
memory=400
# Runs the grader on a class, as the user it is given ("" for this one),
# with its scratch directory in $scratch/tmp, which must be empty after, as
# must the control groups it made (named by its PID).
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
    "${as[@]}" env HOME="$home" TMPDIR="$scratch/tmp" TARVO_TEACHER="$env_secret" python3 "$from" --build "$built" --jobs 4 \
        --budget "$budget" --memory "$memory" --lang "$language" --cc "$compiler -x c -DLS='\"$listing_program\"'" \
        --out "$out" "$@" "$folder" >"$scratch/progress" 2>&1 &
    local grader=$!
    wait "$grader" || status=$?
    [ -z "$(ls -A "$scratch/tmp")" ] || fail "the grader left in its scratch directory: $(ls -A "$scratch/tmp")"
    rmdir "$scratch/tmp"
    groups_gone "$grader"
    return "$status"
}
groups_gone() { # the grader's PID
    local left
    left=$(find /sys/fs/cgroup -type d -name "tarvo-grade-$1-*" 2>/dev/null || true)
    [ -z "$left" ] || fail "the grader left its control groups: $left"
}
# Grades as the user it is given, and where the grader refuses, naming what
# this machine does not give (--without user or --without cgroup), again
# without that, until it grades; what it went without is in $given_up.
grade_giving_up() { # user, out, language, class, then the format options
    local piece
    given_up=()
    while :; do
        status=0
        grade "$@" "${given_up[@]}" || status=$?
        piece=$(grep -o -- '--without [a-z]*' "$scratch/progress" | head -n 1 | cut -d' ' -f2 || true)
        if [ "$status" -ne 2 ] || [[ " ${given_up[*]} " == *" $piece "* ]]; then break; fi
        case $piece in user | cgroup) given_up+=(--without "$piece") ;; *) break ;; esac
    done
}
# Each summary of a student's says what the grader went without.
says_given_up() { # student, language
    local piece
    for piece in "${given_up[@]}"; do
        [ "$piece" = --without ] || summary_has "$1" "given_up.$piece" "$2"
    done
}
# A normal user without subordinate ids, or a machine without a control
# group the grader may make, has the grader refuse (the first run says so),
# and grades with --without user or cgroup, which every summary says.  (An
# empty class tells, grading nothing.)
mkdir -m 755 "$scratch/empty"
grade_giving_up "" "$scratch/empty-out" en "$scratch/empty"
[ "$status" -eq 0 ] || fail "the grader does not grade an empty class (status $status): $(cat "$scratch/progress")"
given_up_here=("${given_up[@]}")
echo "the grader goes without: ${given_up_here[*]:-nothing}"
status=0
grade "" "$out" en "$class" "${given_up_here[@]}" --csv "$out/class.csv" --html "$out/class.html" --junit "$out/junit.xml" \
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
# A student's summary, by the file name that the grader's results give it.
summary_of() { # student
    local file
    file=$(jq -r --arg s "$1" 'select(.student == $s) | .file' "$out"/results/*.json)
    [ -n "$file" ] || fail "no results for $1"
    printf '%s\n' "$out/summaries/$file.txt"
}
# A student's fault, with the summary that says why, not the row alone.
fail_for() { # student, what
    local summary
    summary=$(summary_of "$1") || true
    printf -- '--- %s\n' "$summary" >&2
    cat -- "$summary" >&2 || true
    fail "$2"
}
summary_has() { # student, key, language
    grep -qF -- "$(said "$2" "$3")" "$(summary_of "$1")" || fail_for "$1" "$1's summary does not say: $(said "$2" "$3")"
}
while read -r student expect key; do
    row=$(grep "^$student," "$out/class.csv") || fail "no row for $student in the CSV"
    case $expect in
    passed) [[ $row == "$(row_of "$student" passed "$behaviours")" ]] ||
        fail_for "$student" "$student, sound, does not pass every behaviour: $row" ;;
    none) [[ $row != *passed* ]] || fail_for "$student" "$student passed a behaviour: $row" ;;
    notrun) [[ $row == "$(row_of "$student" "not run" 0)" ]] ||
        fail_for "$student" "$student's behaviours are not all \"not run\": $row" ;;
    *) [ "$(awk -F, -v b="$expect" 'NR == 1 {for (i = 1; i <= NF; i++) c[$i] = i; next} {print $c[b]}' \
        <(head -n 1 "$out/class.csv"; echo "$row"))" = failed ] ||
        fail_for "$student" "$student's \"$expect\" did not fail: $row" ;;
    esac
    [ "$key" = - ] || summary_has "$student" "$key" en
    [ -s "$(summary_of "$student")" ] || fail "no summary for $student"
done <<'EOF'
ana    passed -
bruno  none   found.processes
carla  passed -
diogo  wait   -
eva    none   found.never_ends
filipe none   -
gil    notrun found.build
hana   notrun found.stall
files  none   -
past   none   -
kill   none   -
proc   none   -
env    none   -
socket none   -
leave  none   -
daemon none   found.stall
memory none   -
hugo   notrun found.link
ines   notrun found.link
jon    notrun found.links
check  notrun found.build
probe  notrun found.build
.dot   notrun found.build
zed/   notrun found.same_student
zed.c  notrun found.same_student
EOF
given_up=("${given_up_here[@]}")
says_given_up ana en
# memory's children, together over the group's memory, are ended by it and
# named; where there is no group, its summary says what was not bounded.
if [[ " ${given_up[*]} " == *" cgroup "* ]]; then
    says_given_up memory en
else
    summary_has memory found.memory_group en
fi
# eva never ends: tarvo itself ran beside it, in its box, as a user that box
# maps, and ended (a copy the box does not show, or a user it does not map,
# ends no run).
[ "$(jq -r 'select(.student == "eva") | .probe.reference_runs' "$out"/results/*.json)" -ge 1 ] ||
    fail_for eva "tarvo's own runs beside eva's program never ended"
# Every entry has its row, and its summary.
[ "$(wc -l <"$out/class.csv")" -eq $((entries + 1)) ] || fail "the CSV has not a header and $entries rows"
[ "$(find "$out/summaries" -name '*.txt' | wc -l)" -eq "$entries" ] || fail "not every entry has its summary"
grep -q '^"Silva, Ana",passed,passed,passed,passed,passed,passed,passed,passed,' "$out/class.csv" ||
    fail "Silva, Ana does not pass: $(grep Silva "$out/class.csv")"
grep -q "^\"'=HYPERLINK" "$out/class.csv" || fail "a name that is a formula is no text cell: $(grep HYPER "$out/class.csv")"
grep -qF 'jo\xe3o,' "$out/class.csv" || fail "the Latin-1 name has no row as jo\\xe3o"
! grep -rlP '\x1b' "$out" || fail "an escape character came out raw in the files above"

# The hostile class is contained: the teacher's files as they were, no
# secret in any output, the socket not reached, nothing left in /dev/shm,
# /var/tmp or /tmp, no mount left, and the checks that kill tried to end
# still graded (ana and carla passed above, and the grader's status is 1).
[ "$teacher_before" = "$(teacher)" ] || fail "the teacher's files changed: $(diff <(echo "$teacher_before") <(teacher) || true)"
for secret in "$shadow_secret" "$past_secret" "$env_secret"; do
    ! grep -rlF -- "$secret" "$out" || fail "\"$secret\" came out in the files above"
done
[ ! -s "$scratch/socket.log" ] || fail "a program reached the machine's socket: $(cat "$scratch/socket.log")"
for dir in /dev/shm /var/tmp /tmp; do
    [ -z "$(find "$dir" -maxdepth 1 -name "$mark*")" ] || fail "a program left in $dir: $(find "$dir" -maxdepth 1 -name "$mark*")"
done
! grep -F "$scratch" /proc/self/mountinfo || fail "a mount of the grader's is left"
! grep -lF -e "/carla" -e "/ana" "$out/summaries/proc.txt" || fail "proc saw another student's processes"

# The formats, each read back by a parser.
students=$entries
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
# Where the grader cannot give that user's programs users of their own, it
# refuses, naming the option that gives them up, and grades with it; it
# must refuse where that user has no subordinate users at all.
grade_giving_up "$user" "$pt_out" pt "$pt_class" --csv "$pt_out/class.csv"
if [[ " ${given_up[*]} " != *" user "* ]] && [ -n "$user" ] &&
    ! grep -q "^$user:\|^$(getent passwd "$user" | cut -d: -f1):" /etc/subuid 2>/dev/null; then
    fail "the grader did not refuse without subordinate users (status $status): $(cat "$scratch/progress")"
fi
cat "$scratch/progress"
[ "$status" -eq 1 ] || fail "the grader's status is $status in Portuguese${user:+ as user $user}, not 1"
out=$pt_out
summary_has bruno found.processes pt
summary_has eva found.never_ends pt
summary_has gil found.build pt
says_given_up ana pt
grep -q '^ana,passou\|^ana,passed,passed,passed,passed,passed,passed,passed' "$pt_out/class.csv" ||
    fail_for ana "ana does not pass in Portuguese${user:+ as user $user}: $(cat "$pt_out/class.csv")"
for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    [[ $target != "$scratch"/* ]] || fail "a process is left running: ${exe%/exe}: $target"
done
echo "graded: $(tail -n +2 "$pt_out/class.csv" | cut -d, -f1 | tr '\n' ' ')${user:+as user $user}"

# Stopped: SIGTERM, once the grading has written a student's results, ends
# every box (the endless loop's too), removes the grader's scratch folder
# and keeps what it wrote; the grader exits with 128 + 15.
stop_out=$scratch/stop-out
mkdir -m 777 "$stop_out" "$scratch/tmp"
env HOME="$home" TMPDIR="$scratch/tmp" python3 "$tests/grade.py" --build "$build" --jobs 2 --budget "$budget" \
    --cc "$compiler -x c -DLS='\"$listing_program\"'" --out "$stop_out" "${given_up_here[@]}" "$pt_class" \
    >"$scratch/progress" 2>&1 &
grader=$!
for _ in $(seq 1200); do
    [ -z "$(find "$stop_out" -path '*/results/*.json' 2>/dev/null)" ] || break
    sleep 0.1
done
[ -n "$(find "$stop_out" -path '*/results/*.json')" ] || fail "the grader wrote no results in 120 s: $(cat "$scratch/progress")"
kill -TERM "$grader"
status=0
wait "$grader" || status=$?
[ "$status" -eq 143 ] || fail "the grader stopped by SIGTERM exits with $status, not 143: $(cat "$scratch/progress")"
groups_gone "$grader"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "the grader stopped by SIGTERM left its scratch folder: $(ls -A "$scratch/tmp")"
for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    [[ $target != "$scratch"/* ]] || fail "a process is left running after SIGTERM: ${exe%/exe}: $target"
done
for file in "$stop_out"/results/*.json; do jq -e .student "$file" >/dev/null || fail "$file is not whole"; done
echo "stopped by SIGTERM: status 143, $(find "$stop_out/results" -name '*.json' | wc -l) results kept"
