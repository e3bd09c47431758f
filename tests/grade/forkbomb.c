/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A submission that makes processes without end: the fork is in a loop
 * that nothing ends, as a student's child that goes on into the parent's
 * loop does.  The grader must hold it to its limit of processes, go on
 * with the class, and say what it does.
 */
#include <unistd.h>

int main(void)
{
    for (;;) {
        fork();
    }
}
