#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Checks a student's own version of tarvo with tarvo's own suite: the cases
# of the lesson's behaviours (the checks, the identity lines, the flushes,
# the exec, the wait for its own child, the termination line, the listing's
# --), or with --all every case, tarvo's own mends too.  Each case runs as it
# runs for tarvo, against PROGRAM (TARVO_UNDER_TEST), and the summary says,
# for each behaviour, whether it passed and, where it failed, what was
# expected and what was seen, in words: in European Portuguese where the
# locale is Portuguese, in English otherwise (tests/student/texts.sh).  Which
# behaviour each case checks is in tests/student/cases.txt.
#
#   bash tests/student.sh [--all] [--build DIR] [--lang en|pt] [--budget SECONDS] [--results FILE] PROGRAM
#
# DIR is the build tree that holds the test program (tests/tarvo_tests):
# build/ of the source tree, as the README's test command makes it, unless
# given.  --lang chooses the language of every word it writes (the locale's
# by default); --budget the most seconds the whole check may take, after
# which the cases left are not run; --results a JSON file of what each
# behaviour came to, rewritten after every case.  The verdict of each case
# is GoogleTest's own record of it (--gtest_output), never the log, which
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
results=
usage=no
while [ $# -gt 0 ]; do
    case $1 in
    --all) all=yes; shift ;;
    --build | --lang | --budget | --results)
        if [ $# -lt 2 ]; then usage=yes; break; fi
        case $1 in
        --build) build=$2 ;;
        --lang) language=$2 ;;
        --budget) budget=$2 ;;
        --results) results=$2 ;;
        esac
        shift 2 ;;
    --) shift; break ;;
    -*) usage=yes; break ;;
    *) break ;;
    esac
done
[[ $language == en || $language == pt ]] || { language=en; usage=yes; }
[[ -z $budget || $budget =~ ^[1-9][0-9]*$ ]] || usage=yes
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

# A string as GoogleTest prints it ("...\n...\xC3\xA1..."), or as
# texts.hpp spells it, as its bytes.
unescape() {
    local s=$1
    s=${s#\"}
    s=${s%\"}
    s=$(sed 's/\(\\x[0-9A-Fa-f][0-9A-Fa-f]\)" "/\1/g; s/\\"/"/g' <<<"$s")
    printf '%b' "$s"
}

# tarvo's texts, from the tests' one copy of them (without a line end at
# their end).
text() { unescape "$(sed -n "s/^inline constexpr const char\* $1 = \(\".*\"\);.*\$/\1/p" "$here/texts.hpp")"; }
child_head=$(text child_head)
parent_head=$(text parent_head)
ended_head=$(text ended_head)
# The announcement's line that names the command, after its empty line.
command_line=$(text announcement)
command_line=${command_line#$'\n'}
# The lines of the checks, which come before the fork.
check_lines=("$(text count_error)" "$(text dir_opened)" "$(text dir_invalid)" "$(text dir_current)")
for line in "$child_head" "$parent_head" "$ended_head" "$command_line" "${check_lines[@]}"; do
    [ -n "$line" ] || { echo "tarvo's texts not found in $here/texts.hpp" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-student-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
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

# What one failed case showed, from its log: for each failed comparison of
# values, what the case saw and what it expected; for another failure, its
# first words and its lines.  One line each: "eq", the two expressions and
# their values; or "msg" and the first words, then "line" and each line of
# the message; "skip" and the reason of a case that skipped.
parse_log() { # log
    awk '
    function done() {
        if (failing && seen_n > 0) print "eq\t" e1 "\t" v1 "\t" e2 "\t" v2
        else if (failing && msg != "") {
            print "msg\t" msg
            for (i = 1; i <= lines; i++) print "line\t" line[i]
        }
        failing = 0
    }
    /^\[  FAILED  \]|^\[       OK \]|^\[  SKIPPED \]/ { done(); next }
    /: Failure$/ { done(); failing = 1; seen_n = 0; msg = ""; lines = 0; e2 = ""; v2 = ""; after_v1 = 0; prev = ""; next }
    /: Skipped$/ { done(); skipped = 1; next }
    skipped { print "skip\t" $0; skipped = 0; next }
    failing {
        if (index($0, "    Which is: ") == 1) {
            seen_n++
            if (seen_n == 1) { e1 = substr(prev, 3); v1 = substr($0, 15); after_v1 = 1; prev = $0; next }
            if (seen_n == 2) { e2 = substr(prev, 3); v2 = substr($0, 15) }
        } else if (after_v1 && e2 == "" && $0 ~ /^  [^ ]/) {
            e2 = substr($0, 3); v2 = e2
        }
        after_v1 = 0
        if (msg == "" && $0 != "" && $0 !~ /^(Value of:|  Actual:|Expected:|Expected equality|Failed$)/) msg = substr($0, 1, 300)
        if (lines < 200) line[++lines] = $0
        prev = $0
    }
    END { done() }' "$1"
}

# The words for what a case saw, where it expected otherwise; one finding a
# line, then the hints, each once, as "hint KEY".
findings=()
hints=()
add_hint() { [[ " ${hints[*]:-} " == *" $1 "* ]] || hints+=("$1"); }
compare_outputs() { # behaviour, seen, expected (as GoogleTest prints them)
    local behaviour=$1 seen expected line n
    seen=$(unescape "$2")
    expected=$(unescape "$3")
    local -A in_seen=() in_expected=()
    local -a seen_lines expected_lines
    mapfile -t seen_lines <<<"$seen"
    mapfile -t expected_lines <<<"$expected"
    for line in "${seen_lines[@]}"; do [ -z "$line" ] || in_seen[$line]=$((${in_seen[$line]:-0} + 1)); done
    for line in "${expected_lines[@]}"; do [ -z "$line" ] || in_expected[$line]=$((${in_expected[$line]:-0} + 1)); done

    # The termination line names another process than the child.
    local child ended other=no
    child=$(sed -n "s/^$child_head *\([0-9]*\) .*/\1/p" <<<"$seen" | head -n 1)
    ended=$(sed -n "s/^$ended_head *\([0-9]*\) .*/\1/p" <<<"$seen" | head -n 1)
    if [ -n "$child" ] && [ -n "$ended" ] && [ "$child" != "$ended" ]; then
        findings+=("$(say seen.other_child "$ended" "$child")")
        add_hint hint.wait
        other=yes
    fi

    # The listing: what stands between the announcement and the termination
    # line.
    listing_of() { awk -v a="$command_line" -v e="$ended_head" '
        on && index($0, e) == 1 { exit } on { print } $0 == a { on = 1 }' <<<"$1"; }
    local seen_listing expected_listing
    seen_listing=$(listing_of "$seen")
    expected_listing=$(listing_of "$expected")
    local -A in_listing=()
    if grep -qxF -- "$command_line" <<<"$seen" && [ "$seen_listing" != "$expected_listing" ]; then
        describe() { # lines
            local n
            n=$(grep -c '' <<<"$1" || true)
            if [ -z "$1" ]; then say seen.nothing; elif [ "$n" -eq 1 ]; then say seen.line "$1"; else
                say seen.lines "$n" "$(head -n 1 <<<"$1")"; fi
        }
        findings+=("$(say seen.listing "$(describe "$seen_listing")" "$(describe "$expected_listing")")")
        [ "$behaviour" != dashdash ] || add_hint hint.dashdash
        while IFS= read -r line; do [ -z "$line" ] || in_listing[$line]=1; done <<<"$seen_listing
$expected_listing"
    fi

    # The child's lines never came out: the expected lines then name no
    # child (PID -1), and are not compared one by one.
    local lost=no
    if ! grep -q "^$child_head" <<<"$seen" && grep -q "^$child_head" <<<"$expected"; then
        findings+=("$(say seen.child_lost)")
        add_hint hint.exec
        lost=yes
    fi
    passed_over() { # line
        [[ $other = yes && $1 == "$ended_head"* ]] ||
            [[ $lost = yes && ($1 == "$ended_head"* || $1 == "$child_head"* || $1 == "$command_line") ]] ||
            [ -n "${in_listing[$1]:-}" ]
    }

    local found=${#findings[@]}
    local -A told=()
    for line in "${seen_lines[@]}"; do
        if [ -z "$line" ] || [ -n "${told[$line]:-}" ]; then continue; fi
        told[$line]=1
        n=${in_expected[$line]:-0}
        if [ "$n" -ge 1 ] && [ "${in_seen[$line]}" -gt "$n" ]; then
            findings+=("$(say seen.twice "$line" "${in_seen[$line]}")")
            add_hint hint.fork
        fi
    done
    for line in "${expected_lines[@]}"; do
        if [ -n "$line" ] && [ -z "${in_seen[$line]:-}" ] && ! passed_over "$line"; then
            findings+=("$(say seen.missing "$line")")
            [[ $line != "$child_head"* && $line != "$command_line" ]] || add_hint hint.exec
        fi
    done
    for line in "${seen_lines[@]}"; do
        if [ -n "$line" ] && [ -z "${in_expected[$line]:-}" ] && ! passed_over "$line"; then
            findings+=("$(say seen.extra "$line")")
            in_expected[$line]=shown
        fi
    done
    [ "${#findings[@]}" -gt "$found" ] || [ $other = yes ] || [ $lost = yes ] || [ -n "${seen_listing}${expected_listing}" ] ||
        findings+=("$(say seen.order)")
}
# The write calls between a process's fork, wait and exec, as the case of
# the flush points prints them: { "...", "fork", "...", "wait", "..." }.
compare_calls() { # seen, expected
    local seen=$1 expected=$2 at_wait at_parent
    at_wait=$(awk -v s="$seen" 'BEGIN {print index(s, "\"wait\"")}')
    at_parent=$(awk -v s="$seen" -v p="$parent_head" 'BEGIN {print index(s, p)}')
    if [ "$at_wait" -gt 0 ] && [ "$at_parent" -gt "$at_wait" ]; then
        findings+=("$(say seen.parent_late)")
        add_hint hint.wait_flush
    else
        findings+=("$(say seen.calls "$(unescape "$seen" | tr '\n' ' ')" "$(unescape "$expected" | tr '\n' ' ')")")
    fi
}
analyse() { # behaviour, log, status
    local behaviour=$1 kind e1 v1 v2 message="" line
    local -a message_lines=()
    if [ "$3" -eq 124 ] || [ "$3" -eq 137 ]; then
        findings+=("$(say seen.timeout "$deadline")")
        return
    fi
    while IFS=$'\t' read -r kind e1 v1 _ v2; do
        case $kind in
        eq)
            if [ -n "${words[expr.$e1]:-}" ] && [[ $v1 != *'\n'* && $v2 != *'\n'* ]]; then
                findings+=("$(say seen.value "${words[expr.$e1]}" "$(unescape "$v1")" "$(unescape "$v2")")")
            elif [[ $v1 == \"* && $v2 == \"* ]]; then
                compare_outputs "$behaviour" "$v1" "$v2"
            elif [ "$e1" = words ]; then
                # The listing program's command line, from /proc.
                if [ "$v1" = "{}" ]; then
                    findings+=("$(say seen.command_line_gone "$(unescape "$v2" | tr '\n' ' ')")")
                else
                    findings+=("$(say seen.command_line "$(unescape "$v1" | tr '\n' ' ')" "$(unescape "$v2" | tr '\n' ' ')")")
                fi
                [[ $v2 != *'"--"'* || $v1 == *'"--"'* ]] || add_hint hint.dashdash
            elif [[ $v1 == \{* && $v2 == \{* ]]; then
                compare_calls "$v1" "$v2"
            elif [ "$e1" = waits_for ] && { [ "$v1" = -1 ] || [ "$v1" = 4294967295 ]; }; then
                # The first argument of the wait the parent is blocked in.
                findings+=("$(say seen.waits_for_any "$v2")")
                add_hint hint.wait
            elif [ -n "${words[finding.$e1]:-}" ]; then
                findings+=("$(say "finding.$e1")")
            else
                findings+=("$(say seen.value "$e1" "$(unescape "$v1")" "$(unescape "$v2")")")
            fi
            ;;
        msg) message=$e1 ;;
        line) message_lines+=("$e1") ;;
        esac
    done < <(parse_log "$2")
    # A failure in words of the case's own, which may quote the output: a
    # line of the checks that stands there twice was copied by the fork.
    [ -n "$message" ] || return 0
    local -A count=()
    local head doubled=no
    for line in "${message_lines[@]}"; do
        for head in "${check_lines[@]}"; do
            if [[ $line == "$head"* ]]; then
                count[$line]=$((${count[$line]:-0} + 1))
                if [ "${count[$line]}" -eq 2 ]; then
                    findings+=("$(say seen.twice "$line" 2)")
                    add_hint hint.fork
                    doubled=yes
                fi
            fi
        done
    done
    [ $doubled = yes ] || findings+=("$(say seen.message "$message")")
}

# The verdict of the case just run, from GoogleTest's own record of it
# (--gtest_output), never from the log, which holds what the program under
# test printed: "passed", "skipped" or "failed".  A case passes only where
# the test program ended with 0 and its record says that the case ran to
# its end without a failure; a record that is missing, unreadable or names
# no such case is a failure.
verdict_of() { # name, status of the test program
    local verdict
    verdict=$(jq -r --arg name "$1" '
        [.testsuites[] as $s | $s.testsuite[] | select($s.name + "." + .name == $name)]
        | if length != 1 then "failed"
          elif .[0].result == "SKIPPED" then "skipped"
          elif .[0].result == "COMPLETED" and ((.[0].failures // []) | length) == 0 then "passed"
          else "failed" end' "$verdicts/case.json" 2>/dev/null) || verdict=failed
    [ "$2" -eq 0 ] || verdict=failed
    printf '%s\n' "${verdict:-failed}"
}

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
# The results file (--results), rewritten whole after every case: to
# FILE.tmp, then renamed, so that a reader never finds half of one.
write_results() { # complete (true or false), summary
    [ -n "$results" ] || return 0
    local behaviour state reason
    local -a parts=()
    for behaviour in "${shown[@]}"; do
        [ -n "${listed[$behaviour]:-}" ] || continue
        state=$(status_of "$behaviour")
        reason=
        case $state in
        "not run") reason=$(say reason.not_run) ;;
        "not checked") reason=$(printf '%s' "${skipped[$behaviour]:-}") ;;
        esac
        mapfile -t findings_list < <(printf '%s' "${seen_words[$behaviour]:-}")
        parts+=("$(jq -n --arg id "$behaviour" --arg title "$(say "$behaviour.title")" --arg status "$state" \
            --arg reason "$reason" --argjson passed "${passed[$behaviour]:-0}" \
            --argjson failed "$(grep -c . <<<"${failed_cases[$behaviour]:-}" || true)" \
            --argjson skipped "${skipped_count[$behaviour]:-0}" --argjson not_run "${not_run[$behaviour]:-0}" \
            '{id: $id, title: $title, status: $status, reason: $reason, findings: $ARGS.positional,
              cases: {passed: $passed, failed: $failed, skipped: $skipped, not_run: $not_run}}' \
            --args "${findings_list[@]}")")
    done
    printf '%s\n' "${parts[@]}" | jq -s --arg program "$given" --arg language "$language" \
        --argjson complete "$1" --arg summary "$2" \
        '{program: $program, language: $language, complete: $complete, behaviours: ., summary: $summary}' \
        >"$results.tmp"
    mv -f -- "$results.tmp" "$results"
}

# Each case runs alone, in a test program of its own, within ctest's deadline
# for one case, and within what is left of the budget.
declare -A total=() passed=() failed_cases=() skipped=() skipped_count=() seen_words=() hint_keys=() \
    not_run=() listed=()
selected=()
for name in "${names[@]}"; do
    behaviour=$(behaviour_of "$name")
    [[ " ${shown[*]} " == *" $behaviour "* ]] || continue
    selected+=("$name")
    listed[$behaviour]=1
    not_run[$behaviour]=$((${not_run[$behaviour]:-0} + 1))
    total[$behaviour]=$((${total[$behaviour]:-0} + 1))
done
ran=0
began=$SECONDS
write_results false ""
for name in "${selected[@]}"; do
    behaviour=$(behaviour_of "$name")
    limit=$deadline
    if [ -n "$budget" ]; then
        left=$((budget - (SECONDS - began)))
        [ "$left" -gt 0 ] || continue
        [ "$left" -ge "$limit" ] || limit=$left
    fi
    ran=$((ran + 1))
    not_run[$behaviour]=$((${not_run[$behaviour]} - 1))
    log=$scratch/case.log
    status=0
    rm -f "$verdicts/case.json"
    TMPDIR=$scratch/tmp TARVO_UNDER_TEST=$program timeout -k 10 "$limit" "$suite" --gtest_filter="$name" \
        --gtest_output="json:$verdicts/case.json" >"$log" 2>&1 </dev/null || status=$?
    verdict=$(verdict_of "$name" "$status")
    if [ "$verdict" = passed ]; then
        passed[$behaviour]=$((${passed[$behaviour]:-0} + 1))
    elif [ "$verdict" = skipped ]; then
        skipped[$behaviour]+="$name: $(parse_log "$log" | sed -n 's/^skip\t//p' | head -n 1)"$'\n'
        skipped_count[$behaviour]=$((${skipped_count[$behaviour]:-0} + 1))
    else
        failed_cases[$behaviour]+="$name"$'\n'
        findings=()
        hints=()
        analyse "$behaviour" "$log" "$status"
        [ "${#findings[@]}" -gt 0 ] || findings=("$(say seen.message "$(grep -m 1 -v '^\[' "$log" || true)")")
        for finding in "${findings[@]}"; do
            [[ $'\n'"${seen_words[$behaviour]:-}" == *$'\n'"$finding"$'\n'* ]] || seen_words[$behaviour]+="$finding"$'\n'
        done
        for hint in "${hints[@]}"; do
            [[ " ${hint_keys[$behaviour]:-} " == *" $hint "* ]] || hint_keys[$behaviour]+=" $hint"
        done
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
            mapfile -t seen_list < <(printf '%s' "${seen_words[$behaviour]}")
            for finding in "${seen_list[@]:0:6}"; do printf '    - %s\n' "$finding"; done
            [ "${#seen_list[@]}" -le 6 ] || printf '    %s\n' "$(say seen.more $((${#seen_list[@]} - 6)))"
            for hint in ${hint_keys[$behaviour]:-}; do printf '    %s\n' "$(say "$hint")"; done
            mapfile -t failed_list < <(printf '%s' "${failed_cases[$behaviour]}")
            printf '  %s:\n' "$(say label.failed)"
            printf '    %s\n' "${failed_list[@]}"
            echo
        fi
        if [ -n "${skipped[$behaviour]:-}" ]; then
            printf '  %s:\n' "$(say label.skipped)"
            printf '%s' "${skipped[$behaviour]}" | sed 's/^/    /'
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
    if [ "$failures" -gt 0 ]; then say foot.failed "$failures" "$behaviours"
    elif [ $((unchecked + unrun)) -eq 0 ]; then say foot.passed; fi
    [ "$unchecked" -eq 0 ] || say foot.unchecked "$unchecked"
    [ "$unrun" -eq 0 ] || say foot.not_run "$unrun" "$budget"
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
