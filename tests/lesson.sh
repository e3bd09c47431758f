#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps the classroom lesson true: it teaches the three flushes by three
# `sed` lines that each take one flush out of a copy of tarvo.cpp.  Each
# line is run as the lesson gives it, in a scratch copy of the source; it
# must take out exactly one line and build, and the copy must go wrong the
# way the lesson shows on a pipe (without the flush before the fork the
# check's line comes out twice, before the exec the child's lines are lost,
# before the wait the parent's identity line comes after the listing) and
# fail the suite's cases of the whole run and of the flush points.
#
#   bash tests/lesson.sh BUILD_DIR
#
# BUILD_DIR holds a build of the tests (tests/tarvo_tests).  It changes
# nothing outside a scratch directory of its own, which goes at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The document that holds the lesson's sed lines.
lesson=doc/classroom.md

build=$(cd "$1" && pwd)
suite=$build/tests/tarvo_tests
fail() { printf 'lesson: %s\n' "$*" >&2; exit 1; }
[ -x "$suite" ] || fail "no test program at $suite"

# tarvo's texts, from the tests' one copy of them (a name, a tab, the text).
text() { awk -F '\t' -v name="$1" '$1 == name { sub(/^[^\t]*\t/, ""); print }' tests/texts.txt; }
opened=$(text dir_opened)
child=$(text child_label)
parent=$(text parent_head)
if [ -z "$opened" ] || [ -z "$child" ] || [ -z "$parent" ]; then
    fail "tarvo's texts not found in tests/texts.txt"
fi

mapfile -t lines < <(grep -E "^sed '/flush before the [a-z]+/d' tarvo\.cpp > sem-[a-z]+\.cpp && g\+\+ -o sem-[a-z]+ sem-[a-z]+\.cpp$" "$lesson")
# The flush a line takes out: "fork" of "... g++ -o sem-fork sem-fork.cpp".
kind_of() { local word=${1##*-o sem-}; printf '%s' "${word%% *}"; }
kinds=""
for line in "${lines[@]}"; do
    kinds+="$(kind_of "$line") "
done
[ "$kinds" = "fork exec wait " ] || fail "$lesson: expected the sed lines for fork, exec and wait, in turn; found: ${kinds:-none}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-lesson-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp tarvo.cpp "$scratch/"
mkdir "$scratch/fotos" "$scratch/tmp"
touch "$scratch/fotos/praia.jpg"

for line in "${lines[@]}"; do
    kind=$(kind_of "$line")
    (cd "$scratch" && bash -c "$line") >"$scratch/build-$kind.log" 2>&1 || {
        cat "$scratch/build-$kind.log"
        fail "$lesson: '$line' failed"
    }
    removed=$(diff "$scratch/tarvo.cpp" "$scratch/sem-$kind.cpp" | grep -c '^<' || true)
    added=$(diff "$scratch/tarvo.cpp" "$scratch/sem-$kind.cpp" | grep -c '^>' || true)
    if [ "$removed" != 1 ] || [ "$added" != 0 ]; then
        fail "'$line' took out $removed lines and added $added, not one line"
    fi

    out=$(cd "$scratch" && "./sem-$kind" fotos | cat)
    case $kind in
    fork) shown=$([ "$(grep -cFx "${opened}fotos" <<<"$out")" = 2 ] && echo yes) ;;
    exec) shown=$(! grep -qF "$child" <<<"$out" && grep -qFx praia.jpg <<<"$out" && echo yes) ;;
    wait) shown=$([ "$(grep -nF "$parent" <<<"$out" | cut -d: -f1)" -gt "$(grep -nFx praia.jpg <<<"$out" | cut -d: -f1)" ] \
        && echo yes) ;;
    esac
    [ "${shown:-}" = yes ] || fail "sem-$kind does not go wrong the way the lesson shows:"$'\n'"$out"

    if TMPDIR=$scratch/tmp TARVO_UNDER_TEST=$scratch/sem-$kind "$suite" \
        --gtest_filter='Run/OutputKinds.WholeRunInOrder/Pipe:Run/WriteCalls.FlushedWhereTheyMustBe/Pipe' \
        >"$scratch/suite-$kind.log" 2>&1; then
        cat "$scratch/suite-$kind.log"
        fail "the suite passed against sem-$kind"
    fi
    printf 'lesson: sem-%s takes out one line, goes wrong as the lesson shows, and fails the suite\n' "$kind"
done
