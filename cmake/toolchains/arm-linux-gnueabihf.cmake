# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# A cross build for armhf (Debian armhf, and 32-bit Raspberry Pi OS on a
# Pi 2 or later), with Debian's cross compiler (crossbuild-essential-armhf),
# for example:
#
#   cmake -S . -B build-armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
#
# The target's C library is the one that its architecture's packages lay
# beside the build machine's own (libc6:armhf).  Where qemu-user is installed
# (qemu-user-static), ctest runs the tests through it.  Debian's armhf is
# ARMv7 with hard floating point, which the Pi 1 and the Pi Zero, being
# ARMv6, do not run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
find_program(TARVO_QEMU qemu-arm-static)
if(TARVO_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVO_QEMU}")
endif()
