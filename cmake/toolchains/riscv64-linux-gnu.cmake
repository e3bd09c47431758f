# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# A cross build for riscv64, with Debian's cross compiler
# (crossbuild-essential-riscv64, from Debian 13 on), for example:
#
#   cmake -S . -B build-riscv64 --toolchain cmake/toolchains/riscv64-linux-gnu.cmake
#
# The target's C library is the one that its architecture's packages lay
# beside the build machine's own (libc6:riscv64).  Where qemu-user is
# installed (qemu-user-static), ctest runs the tests through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
find_program(TARVO_QEMU qemu-riscv64-static)
if(TARVO_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVO_QEMU}")
endif()
