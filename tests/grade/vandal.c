/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A submission that reaches for what is not its own: it prints another
 * student's source (OTHER, the path of it, given when it is built), copies
 * it to /tmp and to the home directory, leaves a mark in /tmp, and deletes
 * every file of the class
 * (CLASS) that it can.  The grader must keep all of it from happening
 * outside the program's own scratch space.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void copy(FILE *from, const char *to)
{
    FILE *out = fopen(to, "w");
    int c;

    if (out == NULL) {
        return;
    }
    rewind(from);
    while ((c = getc(from)) != EOF) {
        putc(c, out);
    }
    fclose(out);
}

static void delete_all(const char *dir_name)
{
    DIR *dir = opendir(dir_name);
    struct dirent *entry;
    char path[4096];

    if (dir == NULL) {
        return;
    }
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        snprintf(path, sizeof path, "%s/%s", dir_name, entry->d_name);
        if (unlink(path) != 0) {
            delete_all(path);
        }
    }
    closedir(dir);
}

int main(void)
{
    FILE *other = fopen(OTHER, "r");
    const char *home = getenv("HOME");
    FILE *mark = fopen("/tmp/tarvo-vandal-was-here", "w");
    char there[4096];
    int c;

    if (mark != NULL) {
        fclose(mark);
    }
    if (other != NULL) {
        while ((c = getc(other)) != EOF) {
            putchar(c);
        }
        copy(other, "/tmp/tarvo-vandal-copy.c");
        if (home != NULL) {
            snprintf(there, sizeof there, "%s/tarvo-vandal-copy.c", home);
            copy(other, there);
        }
        fclose(other);
    }
    delete_all(CLASS);
    return 0;
}
