# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The configure step leaves the builder's SOURCE_DATE_EPOCH as it found it:
# unset where the builder set none, and its value where it set one.  The
# build formats its release time with string(TIMESTAMP), which reads the
# time from SOURCE_DATE_EPOCH alone (packaging/release.cmake); an empty one
# left behind in the place of an unset one is refused by clang 16 and later,
# at CMake's compiler check and in every compiler run after it.
#
# For each case, the source tree is configured in a scratch build directory
# (tests included) with the builder's SOURCE_DATE_EPOCH as the case gives
# it.  The compiler there is tests/epoch/cxx.sh in front of the build's own,
# which notes what each compiler run was given; tests/epoch/hook.cmake notes
# what the configure step leaves at its end.  Every note must be the
# builder's own.  The scratch directory goes at the end.
#
#   cmake -DSOURCE=DIR -DSCRATCH=DIR -DCXX=COMPILER -DGENERATOR=NAME -P tests/epoch/check.cmake
cmake_minimum_required(VERSION 3.19)

macro(tarvo_epoch_fail)
    file(REMOVE_RECURSE "${SCRATCH}")
    message(FATAL_ERROR ${ARGN})
endmacro()

# Each case: the builder's SOURCE_DATE_EPOCH ("unset", or its value).
set(cases unset 1700000000)
foreach(case IN LISTS cases)
    if(case STREQUAL "unset")
        unset(ENV{SOURCE_DATE_EPOCH})
        set(expected "unset")
    else()
        set(ENV{SOURCE_DATE_EPOCH} "${case}")
        set(expected "set to '${case}'")
    endif()
    file(REMOVE_RECURSE "${SCRATCH}")
    file(MAKE_DIRECTORY "${SCRATCH}")
    set(ENV{TARVO_EPOCH_LOG} "${SCRATCH}/notes")
    set(ENV{TARVO_EPOCH_CXX} "${CXX}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build" -G "${GENERATOR}"
            -DBUILD_TESTING=ON "-DCMAKE_CXX_COMPILER=${CMAKE_CURRENT_LIST_DIR}/cxx.sh"
            "-DCMAKE_PROJECT_INCLUDE=${CMAKE_CURRENT_LIST_DIR}/hook.cmake"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        tarvo_epoch_fail("SOURCE_DATE_EPOCH ${case}: the configure step failed (${status}):\n${output}")
    endif()
    set(notes "")
    if(EXISTS "${SCRATCH}/notes")
        file(STRINGS "${SCRATCH}/notes" notes)
    endif()
    # Every compiler run (the compiler check's the first) and then the end
    # of the configure step saw what the builder had.
    set(runs "${notes}")
    list(FILTER runs INCLUDE REGEX "^compiler: ")
    list(LENGTH runs count)
    set(wanted "")
    foreach(run IN LISTS runs)
        list(APPEND wanted "compiler: ${expected}")
    endforeach()
    list(APPEND wanted "end of configure: ${expected}")
    if(count EQUAL 0 OR NOT notes STREQUAL wanted)
        set(seen "${notes}")
        list(REMOVE_DUPLICATES seen)
        list(JOIN seen "\n  " seen)
        tarvo_epoch_fail("SOURCE_DATE_EPOCH ${case}: ${count} compiler runs of the configure step, and its end, "
            "must each have SOURCE_DATE_EPOCH ${expected}, as the builder had it, and had (each note once):\n  ${seen}")
    endif()
    message(STATUS "SOURCE_DATE_EPOCH ${case}: ${count} compiler runs and the end of the configure step had it ${expected}")
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
