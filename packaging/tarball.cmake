# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Makes the release tarball, NAME.tar.gz, from a commit by git itself: the
# files that commit holds, under NAME/, with the modes git records (0644, or
# 0755 for a program), owned by root and stamped with the commit's time, and
# compressed by git itself (--format=tar.gz), which names no file and no
# time in the gzip header.  The bytes depend on the commit alone, not on the
# filesystem, the umask or the path of the checkout.
#
# CPack's External generator runs it for the source package, and copies the
# tarball it makes to the build tree; it runs alone, too:
#
#   cmake -DSOURCE_DIR=... -DNAME=tarvo-1.0.0 -DOUTPUT=.../tarvo-1.0.0.tar.gz
#         [-DCOMMIT=HEAD] -P tarball.cmake
#
# Uncommitted changes to tracked files are never packed: the tarball holds
# the commit, and says so.  Where the sources are no checkout (the unpacked
# release tarball itself), the source package makes nothing, as configure
# said.

cmake_minimum_required(VERSION 3.19)

if(DEFINED CPACK_TOPLEVEL_DIRECTORY)
    set(SOURCE_DIR "${CPACK_TARVO_SOURCE_DIR}")
    set(NAME "${CPACK_PACKAGE_FILE_NAME}")
    set(OUTPUT "${CPACK_TOPLEVEL_DIRECTORY}/${NAME}.tar.gz")
    # Configure found no checkout (the unpacked release tarball, or a copy),
    # and said so: there is no commit to make the tarball of.
    if(CPACK_TARVO_CHECKOUT STREQUAL "")
        message(STATUS "${NAME}.tar.gz is not made: ${SOURCE_DIR} is not a git checkout")
        set(CPACK_EXTERNAL_BUILT_PACKAGES "")
        return()
    endif()
endif()

if(NOT COMMIT)
    set(COMMIT HEAD)
endif()
find_program(GIT git)
if(NOT GIT)
    message(FATAL_ERROR "the release tarball is made with git; install it")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify --quiet "${COMMIT}^{commit}"
    OUTPUT_VARIABLE commit_id OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(top)
    file(REAL_PATH "${top}" top)
endif()
file(REAL_PATH "${SOURCE_DIR}" source)
# A source tree inside another repository is not that repository's commit.
if(NOT status EQUAL 0 OR NOT top STREQUAL source)
    message(FATAL_ERROR "the release tarball is made from a git checkout: "
        "${SOURCE_DIR} is not the top of one with a commit ${COMMIT}")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changed RESULT_VARIABLE status)
if(changed AND COMMIT STREQUAL "HEAD")
    message(STATUS "${NAME}.tar.gz holds commit ${commit_id}; "
        "the uncommitted changes to tracked files are not in it")
endif()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" -c tar.umask=0022 archive --format=tar.gz -9
        "--prefix=${NAME}/" "--output=${OUTPUT}" "${commit_id}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "git archive failed in ${SOURCE_DIR}")
endif()
message(STATUS "${NAME}.tar.gz: commit ${commit_id}")
set(CPACK_EXTERNAL_BUILT_PACKAGES "${OUTPUT}")
