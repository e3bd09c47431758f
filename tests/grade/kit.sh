#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Makes the kit for a grading container: the built check without the
# source tree, laid out as the tree lays it out, so that tests/grade.py and
# tests/student.sh run from it as they run here.
#
#   bash tests/grade/kit.sh BUILD_DIR KIT_DIR
#
# KIT_DIR must not exist.  It holds tests/ (grade.py, student.sh, their
# texts and the behaviours' table, tarvo's texts) and build/ (the test
# program, the sandbox, the built tarvo, and the two settings of the build
# that the check reads).  The container needs at run time what .ci/control
# names for pkg.tarvo.kit; grade.py names a piece of the kit that is
# missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tests=$(dirname "$here")
build=$(cd "$1" && pwd)
kit=$2
[ ! -e "$kit" ] || { echo "kit: $kit is there already" >&2; exit 2; }
for piece in "$build/tests/tarvo_tests" "$build/tests/grade/tarvo_sandbox" "$build/tarvo" "$build/CMakeCache.txt"; do
    [ -f "$piece" ] || { echo "kit: $piece is missing: build the tests first (the README's test command)" >&2; exit 2; }
done
mkdir -p "$kit/tests/student" "$kit/tests/grade" "$kit/build/tests/grade"
cp "$tests/grade.py" "$tests/student.sh" "$tests/texts.txt" "$kit/tests/"
cp "$tests/student/cases.txt" "$tests/student/texts.sh" "$kit/tests/student/"
cp "$tests/grade/texts.json" "$kit/tests/grade/"
cp "$build/tests/tarvo_tests" "$kit/build/tests/"
cp "$build/tests/grade/tarvo_sandbox" "$kit/build/tests/grade/"
cp "$build/tarvo" "$kit/build/"
grep -E '^(TARVO_LS|TARVO_TEST_TIMEOUT):' "$build/CMakeCache.txt" >"$kit/build/CMakeCache.txt"
chmod -R a+rX "$kit"
echo "kit: $kit; grade a class there with: python3 $kit/tests/grade.py SUBMISSIONS"
