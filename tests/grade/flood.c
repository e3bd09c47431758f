/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A program that floods its outputs: in place of tarvo, whatever its
 * arguments, it writes TARVO_FLOOD_BYTES bytes ("y" lines) to standard
 * output, then as many to standard error, and ends with 0 (flood.py).
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int flood(int fd, unsigned long long bytes)
{
    static char block[65536];
    for (size_t i = 0; i < sizeof block; i += 2) {
        block[i] = 'y';
        block[i + 1] = '\n';
    }
    while (bytes > 0) {
        const size_t step = bytes < sizeof block ? (size_t)bytes : sizeof block;
        const ssize_t n = write(fd, block, step);
        if (n < 0) {
            return -1;
        }
        bytes -= (unsigned long long)n;
    }
    return 0;
}

int main(void)
{
    const char *bytes = getenv("TARVO_FLOOD_BYTES");
    if (bytes == NULL) {
        return 2;
    }
    const unsigned long long count = strtoull(bytes, NULL, 10);
    return flood(STDOUT_FILENO, count) == 0 && flood(STDERR_FILENO, count) == 0 ? 0 : 1;
}
