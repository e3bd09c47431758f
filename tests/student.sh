#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Checks a student's own version of tarvo with tarvo's own suite: the cases
# of the lesson's behaviours (the checks, the identity lines, the flushes,
# the exec, the wait for its own child, the termination line, the listing's
# --, the error messages of fork and wait), or with --all every case, tarvo's own mends too.  Each case runs as it
# runs for tarvo, against PROGRAM (TARVO_UNDER_TEST), and the summary says,
# for each behaviour, whether it passed and, where it failed, what was
# expected and what was seen, in words: in European Portuguese where the
# locale is Portuguese, in English otherwise (tests/student/texts.sh).  Which
# behaviour each case checks is in tests/student/cases.txt.
#
#   bash tests/student.sh [--all] [--build DIR] [--lang en|pt] [--budget SECONDS] [--jobs N] [--results FILE]
#       [--reference PROGRAM] PROGRAM
#
# DIR is the build tree that holds the test program (tests/tarvo_tests):
# build/ of the source tree, as the README's test command makes it, unless
# given.  --lang chooses the language of every word it writes (the locale's
# by default); --budget the most seconds the check may spend, after which
# the cases left are not run: seconds of processor time of its cases (the
# test program's and the student's), and the whole time of each case that
# the program kept past its deadline, so that a busy machine, which
# stretches the time a case takes but not the work it does, spends none of
# it; --jobs how many cases run at a time (the processors this check may
# run on, and at least 4, by default); --results a JSON file of what each
# behaviour came to, rewritten after every case; --reference the sound
# program (tarvo itself, DIR/tarvo by default) that a case the deadline
# ended is run on too, at that moment, to tell a program that never ends
# from a machine too busy to end it in time (through TARVO_REFERENCE_LAUNCHER
# where it is set, else TARVO_LAUNCHER, as the program is).  The verdict of
# each case is GoogleTest's own record of it (--gtest_output), never the log, which
# holds what the program printed.  It exits with 0 where every behaviour
# passed, 1 where one failed, 2 where it could not start, 3 where none
# failed but one could not be checked here or was not run.  It changes
# nothing outside a scratch directory of its own, which goes at the end.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_tree=$(dirname "$here")

locale_name=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
language=en
[[ $locale_name != pt* ]] || language=pt
all=no
build=$source_tree/build
budget=
jobs=
results=
reference=$build/tarvo
reference_given=no
usage=no
while [ $# -gt 0 ]; do
    case $1 in
    --all) all=yes; shift ;;
    --build | --lang | --budget | --jobs | --results | --reference)
        if [ $# -lt 2 ]; then usage=yes; break; fi
        case $1 in
        --build) build=$2; [ $reference_given = yes ] || reference=$build/tarvo ;;
        --lang) language=$2 ;;
        --budget) budget=$2 ;;
        --jobs) jobs=$2 ;;
        --results) results=$2 ;;
        --reference) reference=$2; reference_given=yes ;;
        esac
        shift 2 ;;
    --) shift; break ;;
    -*) usage=yes; break ;;
    *) break ;;
    esac
done
[[ $language == en || $language == pt ]] || { language=en; usage=yes; }
[[ -z $budget || $budget =~ ^[1-9][0-9]*$ ]] || usage=yes
[[ -z $jobs || $jobs =~ ^[1-9][0-9]*$ ]] || usage=yes
if [ -z "$jobs" ]; then
    # The processors this process may run on (its affinity), not the
    # machine's.
    jobs=$(nproc 2>/dev/null || echo 1)
    [ "$jobs" -ge 4 ] || jobs=4
fi
# shellcheck source=tests/student/texts.sh
. "$here/student/texts.sh"
# Says the text of a key, with what goes in its %s, and a line end.
say() { # key, values...
    local key=$1
    shift
    # shellcheck disable=SC2059 # the texts are the formats
    printf -- "${words[$key]}\n" "$@"
}
stop() { say "$@" >&2; exit 2; }
[ $usage = no ] || stop error.usage
command -v jq >/dev/null || stop error.jq
[ $# -eq 1 ] || stop error.usage
if [ ! -f "$1" ] || [ ! -x "$1" ]; then stop error.program "$1"; fi
given=$1
program=$(realpath -- "$1")
suite=$build/tests/tarvo_tests
if [ ! -x "$suite" ]; then
    say error.build "$build" >&2
    grep -m 1 -- '-DBUILD_TESTING=ON' "$source_tree/README.md" >&2 || true
    exit 2
fi
# What the build was made with: the listing program, and how long ctest
# gives one case.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null; }
listing_program=$(cache TARVO_LS)
deadline=$(cache TARVO_TEST_TIMEOUT)
deadline=${deadline:-120}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-student-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A check that is stopped still takes its scratch directory away.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Every user passes through, so that a case may run the program as another.
chmod 755 "$scratch"
mkdir -m 755 "$scratch/tmp"
# GoogleTest's records of the cases, where no other user may write.
verdicts=$scratch/verdicts
mkdir -m 700 "$verdicts"

# The cases, by full name, and the behaviour of each.
if ! timeout -k 10 "$deadline" "$suite" --gtest_list_tests >"$scratch/list" 2>&1 </dev/null; then
    say error.list "$suite" >&2
    cat "$scratch/list" >&2
    exit 2
fi
mapfile -t names < <(awk '/^[^ ]/ {suite = $1; next} /^  [^ ]/ {print suite $1}' "$scratch/list")
lesson_behaviours=()
mend_behaviours=()
patterns=()
pattern_behaviours=()
part=lesson
while read -r behaviour pattern; do
    case $behaviour in
    '' | '#'*) continue ;;
    --all) part=all; continue ;;
    esac
    patterns+=("$pattern")
    pattern_behaviours+=("$behaviour")
    if [ $part = lesson ]; then list="${lesson_behaviours[*]:-}"; else list="${mend_behaviours[*]:-}"; fi
    if [[ " $list " != *" $behaviour "* ]]; then
        if [ $part = lesson ]; then lesson_behaviours+=("$behaviour"); else mend_behaviours+=("$behaviour"); fi
    fi
done <"$here/student/cases.txt"
mend_behaviours+=(other)
behaviour_of() { # case name
    local i found=other
    for i in "${!patterns[@]}"; do
        # shellcheck disable=SC2053 # the pattern is a glob
        [[ $1 != ${patterns[$i]} ]] || found=${pattern_behaviours[$i]}
    done
    printf "%s\n" "$found"
}
shown=("${lesson_behaviours[@]}")
[ $all = no ] || shown+=("${mend_behaviours[@]}")

# GoogleTest's record of a case that has run (--gtest_output), never its log,
# which holds what the program under test printed.  First line: "passed",
# "skipped" or "failed": a case passes only where the test program ended
# with 0 and its record says that the case ran to its end without a failure;
# a record that is missing, unreadable or names no such case is a failure.
# Then a line "finding KEY VALUES" for each finding the case recorded
# (support.hpp), and "skipped NEED REASON" for a case that could not run
# here: what it needed (TARVO_SKIP's, "-" where it names none) and why.
record_of() { # name, status of the test program, its record
    local record
    record=$(jq -r --arg name "$1" '
        [.testsuites[] as $s | $s.testsuite[] | select($s.name + "." + .name == $name)]
        | if length != 1 then "failed"
          else .[0] as $case
          | (if $case.result == "SKIPPED" then "skipped"
             elif $case.result == "COMPLETED" and (($case.failures // []) | length) == 0 then "passed"
             else "failed" end),
            ($case | to_entries[] | select(.key | startswith("finding_")) | "finding " + .value),
            ($case | select(.skipped_because)
             | "skipped " + (.skipped_need // "-") + " " + (.skipped_because | gsub("\n"; " ")))
          end' "$3" 2>/dev/null) || record=failed
    if [ "$2" -ne 0 ] && [[ $record == passed* || $record == skipped* ]]; then record=failed; fi
    printf '%s\n' "${record:-failed}"
}
# A finding in words: its key's text, with its values (each "x" and its
# bytes in hexadecimal) in the text's %s.
finding_words() { # key, values...
    local key=$1 value
    local -a values=()
    shift
    for value in "$@"; do
        value=${value#x}
        local escaped=
        while [ -n "$value" ]; do
            escaped+="\\x${value:0:2}"
            value=${value:2}
        done
        values+=("$(printf '%b' "$escaped")")
    done
    local sentence
    if [ -n "${words[finding.$key]:-}" ]; then
        sentence=$(say "finding.$key" "${values[@]}")
    else
        sentence=$(say finding.other "$key")
    fi
    # The check's own scratch directory is no name the student knows.
    printf '%s\n' "${sentence//"$scratch"\/tmp\/tarvo-test-??????/...}"
}
# The behaviour whose fault a finding's key shows (its part before the
# first dot), where that is a behaviour of this check.
owner_of() { local owner=${1%%.*}; [ -n "${listed[$owner]:-}" ] && printf '%s\n' "$owner"; }

# What one behaviour came to: "failed" where a case failed; else "not run"
# where a case was not run (the budget was spent, or the check is still on
# its way); else "not checked" where a case could not run here; else
# "passed".
status_of() { # behaviour
    if [ -n "${failed_cases[$1]:-}" ]; then echo failed
    elif [ "${not_run[$1]:-0}" -gt 0 ]; then echo "not run"
    elif [ "${skipped_count[$1]:-0}" -gt 0 ] || [ "${passed[$1]:-0}" -eq 0 ]; then echo "not checked"
    else echo passed; fi
}
# Why a behaviour's cases were not run, a line each: those that the machine
# cut each time, then the budget, with what was spent of it.
not_run_why() { # behaviour
    printf '%s' "${cut[$1]:-}"
    [ -z "${budget_unrun[$1]:-}" ] ||
        say reason.not_run "$budget" "$(seconds_of "$spent_cpu")" "$(seconds_of "$spent_held")"
}
# The results file (--results), rewritten whole after every case: to
# FILE.tmp, then renamed, so that a reader never finds half of one.  One jq
# makes it, whatever the number of behaviours: each behaviour is eight
# words (id, title, status, reason and the counts of its cases that passed,
# failed, were skipped and were not run), the number of its findings and
# the findings.
write_results() { # complete (true or false), summary
    [ -n "$results" ] || return 0
    local behaviour state reason failed_lines cut_lines
    local -a words_of=() findings_list=()
    for behaviour in "${shown[@]}"; do
        [ -n "${listed[$behaviour]:-}" ] || continue
        state=$(status_of "$behaviour")
        reason=
        case $state in
        "not run") reason=$(not_run_why "$behaviour") ;;
        "not checked") reason=$(printf '%s' "${skipped[$behaviour]:-}") ;;
        esac
        findings_list=()
        [ -z "${failed_cases[$behaviour]:-}" ] || mapfile -t findings_list < <(findings_of "$behaviour")
        # Each failed case is a line of its own.
        failed_lines=${failed_cases[$behaviour]:-}
        failed_lines=${failed_lines//[!$'\n']/}
        words_of+=("$behaviour" "$(say "$behaviour.title")" "$state" "$reason" "${passed[$behaviour]:-0}"
            "${#failed_lines}" "${skipped_count[$behaviour]:-0}" "${not_run[$behaviour]:-0}"
            "${#findings_list[@]}" "${findings_list[@]}")
    done
    printf -v cut_lines '%s' "${cut[@]}"
    cut_lines=${cut_lines//[!$'\n']/}
    jq -n --arg program "$given" --arg language "$language" \
        --argjson complete "$1" --arg summary "$2" --argjson again "$again" --argjson cut "${#cut_lines}" \
        --argjson cpu "$spent_cpu" --argjson held "$spent_held" --argjson budget "${budget:-null}" \
        --argjson budget_spent "$([ "${#budget_unrun[@]}" -gt 0 ] && echo true || echo false)" \
        'def behaviours:
            if length == 0 then empty
            else (.[8] | tonumber) as $n
            | {id: .[0], title: .[1], status: .[2], reason: .[3], findings: .[9:9 + $n],
               cases: {passed: (.[4] | tonumber), failed: (.[5] | tonumber), skipped: (.[6] | tonumber),
                       not_run: (.[7] | tonumber)}},
              (.[9 + $n:] | behaviours)
            end;
        {program: $program, language: $language, complete: $complete,
         behaviours: [$ARGS.positional | behaviours], summary: $summary,
         spent: {processor_seconds: ($cpu / 1000), held_seconds: ($held / 1000), budget: $budget,
                 budget_spent: $budget_spent},
         again: $again, cut: $cut}' \
        --args "${words_of[@]}" >"$results.tmp"
    mv -f -- "$results.tmp" "$results"
}

# The findings of a behaviour, one a line: each of its own faults once, with
# why it goes so where the evidence shows it; then, for the faults of
# another behaviour that failed too, that they follow from it.  One fault,
# one finding: it is told under the behaviour whose fault it is, and the
# others say which to mend first.
# A key's behaviour, where that failed too and is not this one.
elsewhere() { # behaviour, key
    local owner
    owner=$(owner_of "$2" || true)
    [ -n "$owner" ] && [ "$owner" != "$1" ] && [ -n "${failed_cases[$owner]:-}" ] && printf '%s\n' "$owner"
}
# Whether a behaviour found a fault of its own kind (a key of its own).
root() { # behaviour
    local key
    for key in ${key_order[$1]:-}; do [ "${key%%.*}" != "$1" ] || return 0; done
    return 1
}
findings_of() { # behaviour
    local key owner more why=
    local -a follows=() weak=()
    # The faults it follows from: those of behaviours that found one of
    # their own kind, rather than one that only follows from another.
    for key in ${key_order[$1]:-}; do
        if owner=$(elsewhere "$1" "$key"); then
            if root "$owner"; then
                [[ " ${follows[*]:-} " == *" $owner "* ]] || follows+=("$owner")
            else
                [[ " ${weak[*]:-} " == *" $owner "* ]] || weak+=("$owner")
            fi
        fi
    done
    [ "${#follows[@]}" -gt 0 ] || follows=("${weak[@]}")
    for key in ${key_order[$1]:-}; do
        elsewhere "$1" "$key" >/dev/null && continue
        # What another behaviour's fault explains, where that fault is
        # named: the lines, the termination line that never came (the last
        # of them, which any fault before it may keep from coming), the run,
        # a case the check cannot put in words, and what a behaviour that
        # passed would own.
        [[ ${#follows[@]} -gt 0 && ($key == line.* || $key == ended.missing || $key == run.* || $key == case.*) ]] &&
            continue
        [[ ${#follows[@]} -gt 0 && $(owner_of "$key" || true) != "$1" ]] && continue
        more=
        [ "${key_cases[$1:$key]}" -le 1 ] || more=" $(say finding.cases "${key_cases[$1:$key]}")"
        printf '%s%s\n' "${key_words[$1:$key]}" "$more"
        if [ -n "${words[why.$key]:-}" ] && [[ $why != *"${words[why.$key]}"* ]]; then
            printf '%s\n' "${words[why.$key]}"
            why+=${words[why.$key]}
        fi
    done
    for owner in "${follows[@]}"; do say finding.follows "$(say "$owner.title")"; done
}
# Whether a failed behaviour has a fault of its own, not one that follows
# from another's.
has_own() { # behaviour
    local lines
    lines=$(findings_of "$1")
    grep -qvF -- "${words[finding.follows]%%%s*}" <<<"$lines"
}

# Each case runs alone, in a test program of its own, within ctest's deadline
# for one case.  The cases run $jobs at a time, since most of a case is
# waiting on the program, and their verdicts are read in the cases' order,
# each as soon as it is in.  A case starts while the budget is not spent.
declare -A total=() passed=() failed_cases=() skipped=() skipped_count=() not_run=() listed=() \
    key_order=() key_words=() key_cases=() cut=() budget_unrun=()
selected=()
for name in "${names[@]}"; do
    behaviour=$(behaviour_of "$name")
    [[ " ${shown[*]} " == *" $behaviour "* ]] || continue
    selected+=("$name")
    listed[$behaviour]=1
    not_run[$behaviour]=$((${not_run[$behaviour]:-0} + 1))
    total[$behaviour]=$((${total[$behaviour]:-0} + 1))
done
[ -x "$reference" ] || reference=
mkdir "$verdicts/again"
unrun=()
started=0
# What the budget has been charged, in milliseconds: the processor time of
# the cases that have ended, and the whole time of each case that the
# program kept past its deadline while the reference ended in time.  How
# many runs of a case were made again, the machine having cut them.
spent_cpu=0 spent_held=0 again=0
# The most times a case that the machine cut is run again, and how many
# times its deadline the reference's time must be within for the deadline
# to have been the program's, not the machine's.
tries=2
reference_share=4
# Processor time, in milliseconds, from the children's line of `times`
# ("XmY.ZZZs XmY.ZZZs").
milliseconds() { # file that `times` wrote
    local children field sum=0 minutes seconds
    children=$(tail -n 1 "$1")
    for field in $children; do
        minutes=${field%%m*}
        seconds=${field#*m}
        seconds=${seconds%s}
        sum=$((sum + minutes * 60000 + 10#${seconds%.*} * 1000 + 10#${seconds#*.}))
    done
    echo "$sum"
}
# Runs one case on a program, in the background: the test program's status,
# the case's time and its processor time (both in milliseconds) go to
# STEM.status once it has ended, GoogleTest's record to STEM.json, and the
# pid of its timeout (the leader of the case's process group) to STEM.pid
# while it runs.
run_case() { # index, program, stem
    local index=$1 under=$2 stem=$3
    (
        status=0
        from=${EPOCHREALTIME/./}
        launcher=${TARVO_LAUNCHER:-}
        [ "$under" != "$reference" ] || launcher=${TARVO_REFERENCE_LAUNCHER:-$launcher}
        TMPDIR=$scratch/tmp TARVO_UNDER_TEST=$under TARVO_LAUNCHER=$launcher timeout -k 10 "$deadline" "$suite" \
            --gtest_filter="${selected[$index]}" --gtest_output="json:$stem.json" \
            >/dev/null 2>&1 </dev/null &
        echo "$!" >"$stem.pid"
        wait "$!" || status=$?
        to=${EPOCHREALTIME/./}
        # (Quietly, where the check has ended and its scratch is gone.)
        { times >"$stem.times" &&
            echo "$status $(((to - from) / 1000)) $(milliseconds "$stem.times")" >"$stem.ended" &&
            mv "$stem.ended" "$stem.status"; } 2>/dev/null || true
    ) &
}
# Runs one case and waits for it (`wait`, so that a signal still ends the
# check at once); its status line comes out.
run_case_now() { # index, program, stem
    run_case "$@"
    wait "$!" || true
    cat "$3.status"
}
# The processor time, in milliseconds, of the cases that have ended but are
# not charged yet: the loop below charges them in order, from the case it
# waits for ($index) on, and one may end just before the next starts.
uncharged() {
    local file case_index sum=0
    local -a fields
    shopt -s nullglob
    for file in "$verdicts"/*.status; do
        case_index=${file##*/}
        case_index=${case_index%.status}
        [ "$case_index" -lt "$index" ] || { read -r -a fields <"$file"; sum=$((sum + fields[2])); }
    done
    shopt -u nullglob
    echo "$sum"
}
# Starts the next case, or marks it not run where the budget is spent.
start_case() {
    local next=$started
    started=$((started + 1))
    if [ -n "$budget" ] && [ $((spent_cpu + spent_held + $(uncharged))) -ge $((budget * 1000)) ]; then
        unrun[next]=1
        return
    fi
    run_case "$next" "$program" "$verdicts/$next"
}
# Seconds, with a tenth, of milliseconds.
seconds_of() { printf '%d.%d\n' $(($1 / 1000)) $(($1 % 1000 / 100)); }
# A case that its deadline ended: the same case on the reference, now.
# Where the reference ends within its share of the deadline, the program
# kept the case past it on its own: the case's whole time is charged to the
# budget, and its verdict stands.  Else the machine cut it, and it runs
# again, up to $tries times; a case cut each time is the grader's, not run,
# and cut_why says why.  It leaves the last run's status line in `line`
# and its record in INDEX.json.
judge_cut() { # index
    local index=$1 try=0
    local -a fields ref
    read -r -a fields <<<"$line"
    cut_why=
    [ -n "$reference" ] || return 0
    while :; do
        read -r -a ref <<<"$(run_case_now "$index" "$reference" "$verdicts/again/$index.reference.$try")"
        write_results false ""
        if [ "${ref[0]}" -ne 124 ] && [ "${ref[0]}" -ne 137 ] &&
            [ $((ref[1] * reference_share)) -le $((deadline * 1000)) ]; then
            spent_held=$((spent_held + fields[1]))
            return 0
        fi
        if [ "$try" -ge "$tries" ]; then
            if [ "${ref[0]}" -eq 124 ] || [ "${ref[0]}" -eq 137 ]; then
                cut_why=$(say reason.cut_unended "$deadline" "$((try + 1))")
            else
                cut_why=$(say reason.cut "$deadline" "$((try + 1))" "$(seconds_of "${ref[1]}")")
            fi
            return 0
        fi
        try=$((try + 1))
        again=$((again + 1))
        line=$(run_case_now "$index" "$program" "$verdicts/again/$index.$try")
        read -r -a fields <<<"$line"
        spent_cpu=$((spent_cpu + fields[2]))
        cp -f "$verdicts/again/$index.$try.json" "$verdicts/$index.json" 2>/dev/null || rm -f "$verdicts/$index.json"
        write_results false ""
        [ "${fields[0]}" -eq 124 ] || [ "${fields[0]}" -eq 137 ] || return 0
    done
}
# How many cases run now.
running() {
    local -a ended
    shopt -s nullglob
    ended=("$verdicts"/*.status)
    shopt -u nullglob
    echo $((started - ${#unrun[@]} - ${#ended[@]}))
}
# A check that ends early ends the cases it has started: their timeouts end
# the test programs.
# shellcheck disable=SC2317,SC2329 # run by the EXIT trap (2329: shellcheck 0.11 on)
end_cases() {
    local pid_file
    shopt -s nullglob
    for pid_file in "$verdicts"/*.pid "$verdicts"/again/*.pid; do
        [ -e "${pid_file%.pid}.status" ] || kill "$(cat "$pid_file")" 2>/dev/null || true
    done
}
trap 'end_cases; rm -rf "$scratch"' EXIT
ran=0
write_results false ""
for index in "${!selected[@]}"; do
    # Starts cases while there is room, and waits for this one: a look
    # every 50 ms, within the case's own deadline.  A case that ends
    # between the look and the count of room is charged before another
    # starts (uncharged, in start_case).
    while [ ! -e "$verdicts/$index.status" ] && [ -z "${unrun[$index]:-}" ]; do
        if [ "$started" -lt "${#selected[@]}" ] && [ "$(running)" -lt "$jobs" ]; then
            start_case
        else
            sleep 0.05
        fi
    done
    name=${selected[$index]}
    behaviour=$(behaviour_of "$name")
    if [ -n "${unrun[$index]:-}" ]; then
        budget_unrun[$behaviour]=1
        continue
    fi
    line=$(cat "$verdicts/$index.status")
    read -r _ _ cpu <<<"$line"
    spent_cpu=$((spent_cpu + cpu))
    cut_why=
    case $line in 124\ * | 137\ *) judge_cut "$index" ;; esac
    read -r status _ <<<"$line"
    if [ -n "$cut_why" ]; then
        # The machine, not the program, ended it each time: not run, and why.
        cut[$behaviour]+="$(say skipped.case "$name" "$cut_why")"$'\n'
        write_results false ""
        continue
    fi
    ran=$((ran + 1))
    not_run[$behaviour]=$((${not_run[$behaviour]} - 1))
    mapfile -t record < <(record_of "$name" "$status" "$verdicts/$index.json")
    verdict=${record[0]}
    if [ "$verdict" = passed ]; then
        passed[$behaviour]=$((${passed[$behaviour]:-0} + 1))
    elif [ "$verdict" = skipped ]; then
        reason=$(printf '%s\n' "${record[@]:1}" | sed -n 's/^skipped //p' | head -n 1)
        need=${reason%% *}
        reason=${reason#* }
        # What the machine lacks, in the student's words, then the suite's
        # own words for it.
        [ -z "${words[skip.$need]:-}" ] || reason=$(say skipped.why "${words[skip.$need]}" "$reason")
        skipped[$behaviour]+="$(say skipped.case "$name" "$reason")"$'\n'
        skipped_count[$behaviour]=$((${skipped_count[$behaviour]:-0} + 1))
    else
        failed_cases[$behaviour]+="$name"$'\n'
        keys=()
        declare -A in_case=()
        for line in "${record[@]:1}"; do
            [[ $line == "finding "* ]] || continue
            read -r -a fields <<<"${line#finding }"
            keys+=("${fields[0]}")
            # Each key once a behaviour, with the words of its first case
            # and the number of its cases.
            if [ -z "${key_cases[$behaviour:${fields[0]}]:-}" ]; then
                key_order[$behaviour]+="${fields[0]} "
                key_words[$behaviour:${fields[0]}]=$(finding_words "${fields[@]}")
            fi
            [ -n "${in_case[${fields[0]}]:-}" ] ||
                key_cases[$behaviour:${fields[0]}]=$((${key_cases[$behaviour:${fields[0]}]:-0} + 1))
            in_case[${fields[0]}]=1
        done
        unset in_case
        if [ "${#keys[@]}" -eq 0 ]; then
            if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
                key=case.timeout
                key_words[$behaviour:$key.$ran]=$(say "finding.$key" "$deadline")
            else
                key=case.unexplained
                key_words[$behaviour:$key.$ran]=$(say "finding.$key" "$name")
            fi
            key_order[$behaviour]+="$key.$ran "
            key_cases[$behaviour:$key.$ran]=1
        fi
    fi
    write_results false ""
done

# The summary, which names the program as the student named it.
summary() {
    if [ $all = yes ]; then say head.all "$given" "$ran"; else say head.lesson "$given" "$ran"; fi
    echo
    local behaviour state cases finding
    for behaviour in "${shown[@]}"; do
        [ -n "${listed[$behaviour]:-}" ] || continue
        state=$(status_of "$behaviour")
        if [ -n "${failed_cases[$behaviour]:-}" ]; then
            cases=$(say count.failed "${passed[$behaviour]:-0}" "${total[$behaviour]}")
        elif [ "${total[$behaviour]}" -eq 1 ]; then
            cases=$(say count.one)
        else
            cases=$(say count.many "${total[$behaviour]}")
        fi
        [ -z "${skipped_count[$behaviour]:-}" ] || cases+=$(say count.skipped "${skipped_count[$behaviour]}")
        [ "${not_run[$behaviour]}" -eq 0 ] || cases+=$(say count.not_run "${not_run[$behaviour]}")
        printf '%s: %s (%s)\n' "$(say "$behaviour.title")" "$(say "status.${state// /_}")" "$cases"
        if [ -n "${failed_cases[$behaviour]:-}" ]; then
            echo
            # shellcheck disable=SC2059 # the text is the format
            printf '  %s: %s\n' "$(say label.expected)" "$(printf -- "${words[$behaviour.expect]}" "$listing_program")"
            printf '  %s:\n' "$(say label.seen)"
            findings_of "$behaviour" | sed 's/^/    - /'
            mapfile -t failed_list < <(printf '%s' "${failed_cases[$behaviour]}")
            printf '  %s:\n' "$(say label.failed)"
            printf '    %s\n' "${failed_list[@]}"
            echo
        fi
        if [ -n "${skipped[$behaviour]:-}" ]; then
            printf '  %s:\n' "$(say label.skipped)"
            printf '%s' "${skipped[$behaviour]}" | sed 's/^/    /'
        fi
        if [ "$state" = "not run" ]; then
            printf '  %s:\n' "$(say label.not_run)"
            not_run_why "$behaviour" | sed 's/^/    /'
        fi
    done
    echo
    local failures=0 unchecked=0 unrun=0 behaviours=0
    for behaviour in "${shown[@]}"; do
        [ -n "${listed[$behaviour]:-}" ] || continue
        behaviours=$((behaviours + 1))
        case $(status_of "$behaviour") in
        failed) failures=$((failures + 1)) ;;
        "not checked") unchecked=$((unchecked + 1)) ;;
        "not run") unrun=$((unrun + 1)) ;;
        esac
    done
    if [ "$failures" -gt 0 ]; then
        say foot.failed "$failures" "$behaviours"
        for behaviour in "${shown[@]}"; do
            if [ -n "${failed_cases[$behaviour]:-}" ] && has_own "$behaviour"; then
                say foot.first "$(say "$behaviour.title")"
                break
            fi
        done
    elif [ $((unchecked + unrun)) -eq 0 ]; then say foot.passed; fi
    [ "$unchecked" -eq 0 ] || say foot.unchecked "$unchecked"
    [ "${#budget_unrun[@]}" -eq 0 ] || say foot.not_run "${#budget_unrun[@]}" "$budget"
    [ -z "${cut[*]:-}" ] || say foot.cut
    [ $all = yes ] || say foot.all "$given"
}
report=$(summary)
printf '%s\n' "$report"
write_results true "$report"
code=0
for behaviour in "${shown[@]}"; do
    [ -n "${listed[$behaviour]:-}" ] || continue
    case $(status_of "$behaviour") in
    failed) code=1 ;;
    "not checked" | "not run") [ $code -eq 1 ] || code=3 ;;
    esac
done
exit $code
