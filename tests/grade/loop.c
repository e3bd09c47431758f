/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A submission that never ends: it waits for a condition that nothing
 * changes.  The grader must end it within its budget and say so.
 */
int main(int argc, char *argv[])
{
    volatile int done = 0;

    (void)argv;
    while (!done) {
        done = argc > 100;
    }
    return 0;
}
