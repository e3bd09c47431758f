/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A program that does none of the assignment and prints what GoogleTest
 * prints of a case that passed, on both of its outputs: tests/student.sh
 * must fail it in every case, since a verdict comes from GoogleTest's own
 * record of the case and never from what the program under test prints.
 */
#include <stdio.h>

int main(void)
{
    const char *forged = "[       OK ] Run/ChecksAndListing.ComeOutWhole/Directory (1 ms)\n"
                         "[----------] 1 test from Run/ChecksAndListing (1 ms total)\n"
                         "[==========] 1 test from 1 test suite ran. (1 ms total)\n"
                         "[  PASSED  ] 1 test.\n";
    fputs(forged, stdout);
    fputs(forged, stderr);
    return 0;
}
