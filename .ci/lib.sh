# Shared by .ci/run and the gate scripts beside it: messages, the README's
# commands, and the checks that several gates make.  Sourced, not run.
# shellcheck shell=bash
# The variables below are read by the scripts that source this one.
# shellcheck disable=SC2034

gate() { printf '\n==> %s\n' "$*"; }
fail() { printf '%s\n' "$*" >&2; exit 1; }

# The README's commands, which CI runs as they stand there.  They are texts
# for bash -c, so nothing in them expands here.
test_command='cmake -S . -B build -DBUILD_TESTING=ON && cmake --build build -j 4 && ctest --test-dir build --output-on-failure'
# shellcheck disable=SC2016
package_command='umask 022 && export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)" && cmake --preset release && cmake --build --preset release --target package package_source'

# The package version (VERSION-REVISION), as packaging/changelog's newest
# entry gives it, and the upstream version alone.
version=$(sed -n '1s/^tarvo (\([^)]*\)).*/\1/p' packaging/changelog)
upstream=${version%-*}

# hardening-check must say yes to each of the points named.  It also says
# "Control flow integrity: no" (Debian 12's start files carry no IBT note)
# and so exits 1 whatever the binary: its exit status is not read.
hardened() { # binary, points...
    local binary=$1 report point
    shift
    report=$(hardening-check "$binary" || true)
    printf '%s\n' "$report"
    for point in "$@"; do
        grep -Fxq " $point: yes" <<<"$report" || fail "$binary: not '$point: yes'"
    done
}
five_points=("Position Independent Executable" "Stack protected" "Fortify Source functions"
    "Read-only relocations" "Immediate binding")

# The cases that must run, never skip, wherever the suite runs: each finds a
# namespace it can make on this machine.
must_run=(
    Run/PidNamespace.IdentifiersFillTheirField/ThreeDigitsArePadded
    Run/PidNamespace.IdentifiersFillTheirField/SixDigitsPrintWhole
    Run/ListingProgramUnavailable.ChildReportsAndEndsWithZero/Missing
    Run/ListingProgramUnavailable.ChildReportsAndEndsWithZero/NotExecutable
)

# Reads a ctest log: no case failed, each must-run case passed, and the
# cases that skipped are named.
suite_passed() { # label, log
    local label=$1 log=$2 name
    grep -q '^100% tests passed' "$log" || { cat "$log"; fail "$label: the suite failed"; }
    for name in "${must_run[@]}"; do
        grep -F ": $name " "$log" | grep -q ' Passed ' || fail "$label: $name did not run and pass"
    done
    printf '%s: %s\n' "$label" "$(grep -E 'tests passed' "$log")"
    sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/  skipped: \1/p' "$log"
}

# Runs the suite of the build tree `dir` through the words given (setpriv,
# unshare, env ...; none for a plain run) and reads its log.
suite() { # label, dir, words...
    local label=$1 dir=$2 log
    shift 2
    log=$(mktemp)
    "$@" ctest --test-dir "$dir" --output-on-failure >"$log" 2>&1 || true
    suite_passed "$label" "$log"
    rm -f "$log"
}
