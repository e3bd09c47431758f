#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps tests/student.sh true on one of the student programs of this
# directory: run against a sound program, it must pass, with every lesson
# behaviour passed (or not checked, where the machine cannot run a case);
# against a faulty one, it must fail, with the behaviour at fault failed and
# the fault named; against the forger, every case must fail; against a sound
# program on a machine without strace (a PATH of every program but it), the
# behaviours that strace shows must be "not checked", with strace as the
# reason, none failed and none passed without its cases.  Each run is
# made twice, in English from the locale and in Portuguese from --lang, and
# its summary and its results file (--results, read with jq) are read in
# that language's texts.
#
#   bash tests/student/check.sh BUILD_DIR PROGRAM [BEHAVIOUR KEY]
#
# BEHAVIOUR is a key of tests/student/cases.txt, "every" for the forger, or
# "without-strace"; KEY a key of texts.sh whose text the summary must hold.
# Neither for a sound program.  It exits with 77 (ctest's skip) where the behaviour at
# fault could not be checked here, as its case skips for tarvo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
program=$2
behaviour=${3:-}
key=${4:-}
fail() { printf 'student check: %s\n' "$*" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-student-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
results=$scratch/results.json
# Where the fixture takes strace away: a PATH without it.
path=$PATH
unset=()
if [ "$behaviour" = without-strace ]; then
    # strace is taken away here on purpose: a promise that it is there
    # (TARVO_REQUIRE) is the machine's, not this run's.
    unset=(-u TARVO_REQUIRE)
    mkdir "$scratch/bin"
    IFS=: read -r -a dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        for tool in "$dir"/*; do
            name=${tool##*/}
            if [ "$name" != strace ] && [ -x "$tool" ] && [ ! -e "$scratch/bin/$name" ]; then
                ln -s "$tool" "$scratch/bin/$name"
            fi
        done
    done
    path=$scratch/bin
fi

for language in en pt; do
    # shellcheck source=tests/student/texts.sh
    . "$here/texts.sh"
    status=0
    # English from the locale, Portuguese from --lang; two cases at a time,
    # as ctest runs the fixtures side by side already.
    chosen=()
    [ $language = en ] || chosen=(--lang pt)
    summary=$(env -u LC_MESSAGES -u LANG "${unset[@]}" LC_ALL=C PATH="$path" bash "$here/../student.sh" \
        --build "$build" --jobs 2 "${chosen[@]}" --results "$results" "$program" 2>&1) || status=$?
    show() { printf '%s\n' "$summary"; fail "$language: $*"; }
    [ -f "$results" ] || show "no results file"
    # What the results say, one line a behaviour: its id, status, and how
    # many of its cases passed.
    jq -e --arg program "$program" --arg language $language \
        '.program == $program and .language == $language and .complete == true' "$results" >/dev/null ||
        show "the results file does not name the program, the language and a complete check: $(cat "$results")"
    [ "$(jq -r .summary "$results")" = "$summary" ] || show "the results file's summary is not the one printed"
    state_of() { jq -r --arg id "$1" '.behaviours[] | select(.id == $id) | .status' "$results"; }
    if [ -z "$behaviour" ]; then
        [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || show "the sound program $program failed (status $status)"
        bad=$(jq -r '.behaviours[] | select(.status != "passed" and .status != "not checked") | .id' "$results")
        [ -z "$bad" ] || show "the sound program did not pass: $bad"
        [ "$status" -eq 3 ] || grep -qxF -- "${words[foot.passed]}" <<<"$summary" ||
            show "the summary does not end with \"${words[foot.passed]}\""
    elif [ "$behaviour" = without-strace ]; then
        [ "$status" -eq 3 ] || show "student.sh gave status $status without strace, not 3"
        bad=$(jq -r '.behaviours[] | select(.status != "passed" and .status != "not checked") | .id' "$results")
        [ -z "$bad" ] || show "the sound program did not pass without strace: $bad"
        unchecked=$(jq -r '.behaviours[] | select(.status == "not checked") | .id' "$results")
        [ -n "$unchecked" ] || show "no behaviour is \"not checked\" without strace"
        bad=$(jq -r --arg need "${words[skip.strace]}" \
            '.behaviours[] | select(.status == "not checked" and (.reason | contains($need) | not)) | .id' "$results")
        [ -z "$bad" ] || show "not checked, but not for strace in this language's words: $bad"
        bad=$(jq -r '.behaviours[] | select(.status == "passed" and .cases.passed == 0) | .id' "$results")
        [ -z "$bad" ] || show "passed with no case passed: $bad"
        grep -qF -- "${words[foot.unchecked]#*%s}" <<<"$summary" || show "the summary does not say what was not checked"
        ! grep -qxF -- "${words[foot.passed]}" <<<"$summary" || show "the summary says that every behaviour passed"
        # shellcheck disable=SC2059 # the text is the format
        grep -qF -- "$(printf -- "${words[status.not_checked]}")" <<<"$summary" ||
            show "the summary does not say \"${words[status.not_checked]}\""
    elif [ "$behaviour" = every ]; then
        [ "$status" -eq 1 ] || show "student.sh gave status $status against $program, not 1"
        passed=$(jq '[.behaviours[].cases.passed] | add' "$results")
        [ "$passed" -eq 0 ] || show "$passed cases passed for a program that does none of the assignment"
        bad=$(jq -r '.behaviours[] | select(.status != "failed" and .status != "not checked") | .id' "$results")
        [ -z "$bad" ] || show "behaviours not failed: $bad"
    else
        if [ "$status" -eq 3 ] && [ "$(state_of "$behaviour")" = "not checked" ]; then
            # The case that shows the fault cannot run here (it skipped).
            printf '%s\n' "$summary"
            printf 'student check: %s: "%s" could not be checked here\n' "$language" "$behaviour" >&2
            exit 77
        fi
        [ "$status" -eq 1 ] || show "student.sh gave status $status against $program, not 1"
        [ "$(state_of "$behaviour")" = failed ] || show "the results do not say that \"$behaviour\" failed"
        grep -qF -- "${words[$key]%%%s*}" <<<"$summary" || show "the summary does not name the fault ($key)"
        # No fault that the program does not have: every other behaviour
        # passed, or failed with what follows from this one alone.
        # shellcheck disable=SC2059 # the text is the format
        follows=$(printf -- "${words[finding.follows]}" "${words[$behaviour.title]}")
        bad=$(jq -r --arg id "$behaviour" --arg follows "$follows" '.behaviours[]
            | select(.id != $id and .status != "passed" and .status != "not checked" and .findings != [$follows])
            | .id + ": " + (.findings | join(" / "))' "$results")
        [ -z "$bad" ] || show "the summary names faults that the program does not have: $bad"
    fi
    printf '%s: %s\n' "$language" "$(jq -c '[.behaviours[] | {(.id): .status}] | add' "$results")"
done
