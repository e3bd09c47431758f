#!/bin/sh
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The C++ compiler of tests/epoch/check.cmake's configure runs: notes in
# $TARVO_EPOCH_LOG whether this run was given SOURCE_DATE_EPOCH, and with
# what value, as clang 16 and later read it (an empty one they refuse), and
# then runs the build's own compiler, $TARVO_EPOCH_CXX, with the same words.
if [ -n "${SOURCE_DATE_EPOCH+set}" ]; then
    printf "compiler: set to '%s'\n" "$SOURCE_DATE_EPOCH"
else
    printf 'compiler: unset\n'
fi >>"$TARVO_EPOCH_LOG"
exec "$TARVO_EPOCH_CXX" "$@"
