#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps tests/student.sh true on one of the student programs of aluno.c:
# run against a sound program, it must pass, with every lesson behaviour
# passed; against a faulty one, it must fail, with the behaviour at fault
# FAILED and the fault named by its hint.  Each run is made twice, in an
# English and in a Portuguese locale, and read in that language's texts.
#
#   bash tests/student/check.sh BUILD_DIR PROGRAM [BEHAVIOUR HINT]
#
# BEHAVIOUR and HINT are keys of tests/student/cases.txt and texts.sh; none
# for the sound program.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
program=$2
behaviour=${3:-}
hint=${4:-}
fail() { printf 'student check: %s\n' "$*" >&2; exit 1; }

# The lesson's behaviours, as cases.txt names them above "--all".
mapfile -t lesson < <(awk '$1 == "--all" {exit} /^[a-z]/ && !seen[$1]++ {print $1}' "$here/cases.txt")
[ "${#lesson[@]}" -gt 0 ] || fail "no lesson behaviour in $here/cases.txt"

for locale in C pt_PT.UTF-8; do
    language=en
    [[ $locale != pt* ]] || language=pt
    # shellcheck source=tests/student/texts.sh
    . "$here/texts.sh"
    status=0
    summary=$(env -u LC_MESSAGES -u LANG LC_ALL=$locale bash "$here/../student.sh" --build "$build" "$program" 2>&1) ||
        status=$?
    show() { printf '%s\n' "$summary"; fail "$*"; }
    # A behaviour's line: its title, then passed, FAILED or not checked.
    line_of() { grep -F -- "${words[$1.title]}: " <<<"$summary" || true; }
    if [ -z "$behaviour" ]; then
        [ "$status" -eq 0 ] || show "$locale: the sound program $program failed the lesson's cases (status $status)"
        for each in "${lesson[@]}"; do
            line=$(line_of "$each")
            # (A case that the machine cannot run leaves its behaviour not
            # checked, as it skips for tarvo.)
            [[ $line == "${words[$each.title]}: ${words[status.passed]} "* ||
                $line == "${words[$each.title]}: ${words[status.unchecked]} "* ]] ||
                show "$locale: the sound program's summary does not say that \"$each\" passed"
        done
        grep -qxF -- "${words[foot.passed]}" <<<"$summary" || show "$locale: the summary does not end with \"${words[foot.passed]}\""
    else
        [ "$status" -eq 1 ] || show "$locale: student.sh gave status $status against $program, not 1"
        line=$(line_of "$behaviour")
        [[ $line == "${words[$behaviour.title]}: ${words[status.failed]} "* ]] ||
            show "$locale: the summary does not say that \"$behaviour\" FAILED"
        grep -qF -- "${words[$hint]}" <<<"$summary" || show "$locale: the summary does not name the fault ($hint)"
    fi
    printf '%s: %s\n' "$locale" "$(tail -n 2 <<<"$summary" | head -n 1)"
done
