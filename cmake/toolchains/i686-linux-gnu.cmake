# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# A cross build for i386 (32-bit PCs), with Debian's cross compiler
# (crossbuild-essential-i386), for example:
#
#   cmake -S . -B build-i386 --toolchain cmake/toolchains/i686-linux-gnu.cmake
#
# The target's C library is the one that its architecture's packages lay
# beside the build machine's own (libc6:i386).  An amd64 kernel runs i386
# programs itself, so the tests need no emulator there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
