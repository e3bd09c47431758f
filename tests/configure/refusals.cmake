# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# What the configure step refuses, and what it goes through without: each
# case configures the source tree in a scratch build directory with the
# builder's options as the case gives them, and expects cmake's exit status
# (0 or not) and the word the configure step says about it.
#
#   - a relative listing program, given without a type, as a FILEPATH (which
#     CMake itself would make absolute against the directory cmake runs in)
#     or as a STRING: refused, the path named;
#   - the tests asked for (-DBUILD_TESTING=ON) where GoogleTest is not found:
#     refused, saying how to install it;
#   - the tests not asked for, GoogleTest not found: configured without the
#     tests, saying so.
#
# GoogleTest is made not found by CMAKE_DISABLE_FIND_PACKAGE_GTest.  The
# scratch directory goes at the end.
#
#   cmake -DSOURCE=DIR -DSCRATCH=DIR -DCXX=COMPILER -DGENERATOR=NAME -P tests/configure/refusals.cmake
cmake_minimum_required(VERSION 3.19)

# Each case: its name, whether cmake must succeed, the words it must say,
# and the options (separated by blanks), each field separated by "|".
set(cases
    "relative-untyped|NO|TARVO_LS must be an absolute path, not \"ls\"|-DTARVO_LS=ls"
    "relative-filepath|NO|TARVO_LS must be an absolute path, not \"ls\"|-DTARVO_LS:FILEPATH=ls"
    "relative-string|NO|TARVO_LS must be an absolute path, not \"bin/ls\"|-DTARVO_LS:STRING=bin/ls"
    "tests-without-googletest|NO|GoogleTest was not found. Install it|-DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE"
    "plain-without-googletest|YES|GoogleTest was not found: the tests are not built|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE")
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 succeeds)
    list(GET fields 2 words)
    list(GET fields 3 options)
    separate_arguments(options UNIX_COMMAND "${options}")
    file(REMOVE_RECURSE "${SCRATCH}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}" -G "${GENERATOR}"
                            "-DCMAKE_CXX_COMPILER=${CXX}" ${options}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(succeeds AND NOT status EQUAL 0)
        list(APPEND failures "${name}: cmake ${options} failed (${status}): ${out}")
    elseif(NOT succeeds AND status EQUAL 0)
        list(APPEND failures "${name}: cmake ${options} went through")
    else()
        # cmake wraps a message's lines: its words are read as one line.
        string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}")
        string(FIND "${said}" "${words}" at)
        if(at EQUAL -1)
            list(APPEND failures "${name}: cmake ${options} did not say \"${words}\": ${out}")
        elseif(succeeds AND NOT EXISTS "${SCRATCH}/CMakeCache.txt")
            list(APPEND failures "${name}: cmake ${options} left no cache")
        elseif(succeeds)
            file(STRINGS "${SCRATCH}/CMakeCache.txt" testing REGEX "^BUILD_TESTING:BOOL=")
            if(NOT testing STREQUAL "BUILD_TESTING:BOOL=OFF")
                list(APPEND failures "${name}: cmake ${options} left the tests on: ${testing}")
            endif()
        endif()
    endif()
    message(STATUS "${name}: cmake exit status ${status}")
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
    string(REPLACE ";" "\n" failures "${failures}")
    message(FATAL_ERROR "${failures}")
endif()
