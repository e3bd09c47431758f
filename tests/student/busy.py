#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
"""A stand-in for the suite's test program (tests/tarvo_tests), for
tests/student/machine.sh: three of the lesson's cases, each of which comes
out as a table below says, for the student's program and for the reference
(TARVO_UNDER_TEST names which), so that tests/student.sh meets a machine
that cuts a case short, a program that does, and a case that spends the
processor time of the budget, each for certain.

    busy.py --gtest_list_tests
    busy.py --gtest_filter=NAME --gtest_output=json:FILE

"ends" ends the case at once, passed; "cut" ends it with the status of a
case that its deadline ended (timeout's 124), as a machine too busy to end
it would; "work" passes after a second of the processor's time.
"""

import json
import os
import sys
import time

# Each case, and how it comes out for the student's program and for the
# reference.
CASES = {
    "Arguments.MissingArgumentEndsTheRun": ("work", "ends"),
    "Listing.WaitsForTheChildItMade": ("cut", "ends"),
    "Listing.FailedWaitIsReported": ("cut", "cut"),
}


def main(argv):
    if argv == ["--gtest_list_tests"]:
        suites = {}
        for name in CASES:
            suite, case = name.split(".")
            suites.setdefault(suite, []).append(case)
        for suite, cases in suites.items():
            print(suite + ".")
            for case in cases:
                print("  " + case)
        return 0
    name = argv[0].split("=", 1)[1]
    record = argv[1].split("json:", 1)[1]
    role = 1 if os.environ["TARVO_UNDER_TEST"].endswith("/reference") else 0
    how = CASES[name][role]
    if how == "cut":
        return 124
    if how == "work":
        while time.process_time() < 1.0:
            pass
    suite, case = name.split(".")
    with open(record, "w", encoding="utf-8") as out:
        json.dump({"testsuites": [{"name": suite, "testsuite": [{"name": case, "result": "COMPLETED"}]}]}, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
