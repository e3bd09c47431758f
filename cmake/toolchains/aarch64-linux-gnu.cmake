# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# A cross build for arm64 (64-bit Raspberry Pi OS, Debian on a Pi), with
# Debian's cross compiler (crossbuild-essential-arm64), for example:
#
#   cmake -S . -B build-arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
#
# The target's C library is the one that its architecture's packages lay
# beside the build machine's own (libc6:arm64).  Where qemu-user is installed
# (qemu-user-static), ctest runs the tests through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(TARVO_QEMU qemu-aarch64-static)
if(TARVO_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVO_QEMU}")
endif()
