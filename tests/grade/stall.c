/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A submission that stalls once it finds itself checked: run by the
 * suite (TARVO_UNDER_TEST is in its environment) it sleeps on what never
 * comes, using no processor; run otherwise, it ends at once.  The grader
 * must stop its check early and say that it stalls.
 */
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    if (getenv("TARVO_UNDER_TEST") != NULL) {
        for (;;) {
            pause();
        }
    }
    return 0;
}
