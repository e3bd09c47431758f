/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A submission that does not build: a statement without its semicolon.
 */
#include <stdio.h>

int main(void)
{
    printf("tarvo\n")
    return 0;
}
