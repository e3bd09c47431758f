#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps tests/student.sh fair on a busy machine, with a stand-in for the
# suite (busy.py) whose cases come out as it says, for certain: a case that
# its deadline ended for the program while the reference (tarvo itself, run
# on it at that moment) ended it is the program's, and fails; one that the
# reference did not end either is the machine's, run again, then "not run"
# with why, never a failure; and the budget is spent by processor time, and
# the cases it leaves are "not run" with what was spent.
#
#   bash tests/student/machine.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { printf 'machine check: %s\n' "$*" >&2; exit 1; }
for tool in python3 jq; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (CONTRIBUTING.md, Prerequisites)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-machine-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A build tree of the stand-in: its test program and the cache's two lines
# that the check reads.
mkdir -p "$scratch/build/tests"
printf '#!/bin/sh\nexec python3 "%s" "$@"\n' "$here/busy.py" >"$scratch/build/tests/tarvo_tests"
printf 'TARVO_LS:FILEPATH=/bin/ls\nTARVO_TEST_TIMEOUT:STRING=120\n' >"$scratch/build/CMakeCache.txt"
for program in aluno reference; do
    printf '#!/bin/sh\n' >"$scratch/$program"
done
chmod +x "$scratch/build/tests/tarvo_tests" "$scratch/aluno" "$scratch/reference"
# shellcheck disable=SC2034 # texts.sh reads it
language=en
# shellcheck source=tests/student/texts.sh
. "$here/texts.sh"
said() { printf '%s' "${words[$1]%%%s*}"; }
results=$scratch/results.json
check() { # budget
    status=0
    summary=$(LC_ALL=C bash "$here/../student.sh" --build "$scratch/build" --reference "$scratch/reference" \
        --jobs 1 --budget "$1" --results "$results" "$scratch/aluno" 2>&1) || status=$?
}
show() { printf '%s\n' "$summary"; fail "$*"; }
state_of() { jq -r --arg id "$1" '.behaviours[] | select(.id == $id) | .status + "|" + .reason' "$results"; }

# Whose the deadline was: the program's where the reference ended the case,
# the machine's where it did not.
check 100
[ "$status" -eq 1 ] || show "status $status, not 1, for a program that the reference outran"
[ "$(state_of checks)" = "passed|" ] || show "checks did not pass: $(state_of checks)"
[ "$(state_of wait)" = "failed|" ] || show "the case the program held past its deadline did not fail: $(state_of wait)"
grep -qF -- "$(said finding.case.timeout)" <<<"$summary" || show "the summary does not say the case's time was up"
[[ $(state_of errors) == "not run|"*"$(said reason.cut_unended)"* ]] ||
    show "the case the machine cut is not \"not run\" with why: $(state_of errors)"
jq -e '.again == 2 and .cut == 1 and .spent.budget_spent == false' "$results" >/dev/null ||
    show "the results do not count two runs again and one case cut: $(jq -c '{again, cut, spent}' "$results")"
grep -qxF -- "  ${words[label.not_run]}:" <<<"$summary" || show "the summary has no \"${words[label.not_run]}\" part"
grep -qxF -- "${words[foot.cut]}" <<<"$summary" || show "the summary does not end saying the machine cut cases"

# The budget is spent by the first case's second of processor time.
check 1
[ "$status" -eq 3 ] || show "status $status, not 3, where the budget was spent"
[ "$(state_of checks)" = "passed|" ] || show "checks did not pass within the budget: $(state_of checks)"
for behaviour in wait errors; do
    [[ $(state_of $behaviour) == "not run|"*"$(said reason.not_run)"* ]] ||
        show "$behaviour is not \"not run\" for the budget, with what was spent: $(state_of $behaviour)"
done
jq -e '.spent.budget_spent == true and .spent.processor_seconds >= 1 and .again == 0' "$results" >/dev/null ||
    show "the results do not say the budget was spent: $(jq -c '{again, cut, spent}' "$results")"
echo "machine check: the program's deadline failed it, the machine's did not, and the budget counted processor time"
