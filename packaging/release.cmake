# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The release, as CHANGELOG.md's newest entry makes it: its heading
# "## VERSION (YYYY-MM-DD)" names the version and the day (UTC) of the
# release commit.  The top CMakeLists.txt reads it before project(), which
# takes the version from here; .ci/lib.sh reads the same heading and the
# revision line below, without cmake, which a bare machine has not yet.
#
#   tarvo_version       VERSION
#   tarvo_revision      the packages' revision
#   tarvo_release_time  00:00 UTC of that day, in seconds since 1970: what
#                       dates the packages where the builder sets no
#                       SOURCE_DATE_EPOCH, as Debian dates a package by its
#                       changelog's newest entry.  It is the same in a
#                       clone, in the release tarball and in a plain copy.
#   tarvo_format_time   formats a time, as the changelogs' dates do too

# A package that tarvo's own build makes is the first packaging of its
# upstream version.
set(tarvo_revision 1)

# `time` (seconds since 1970) as string(TIMESTAMP) formats it in UTC, in
# `out_var`.  string(TIMESTAMP) takes a time from SOURCE_DATE_EPOCH alone, so
# it is set for that call, and the builder's is then left as it was: its
# value where it was set, and unset where it was not.  An empty one, which
# putting back an unset one's "value" would leave, is refused by clang 16 and
# later at CMake's compiler check and in everything configured after it.
function(tarvo_format_time time format out_var)
    set(builder_had no)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(builder_had yes)
        set(builder "$ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${time}")
    string(TIMESTAMP formatted "${format}" UTC)
    if(builder_had)
        set(ENV{SOURCE_DATE_EPOCH} "${builder}")
    else()
        unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    set(${out_var} "${formatted}" PARENT_SCOPE)
endfunction()

# The version and time of a heading "## VERSION (YYYY-MM-DD)", or "" where
# `heading` is not of that form or names no day of the calendar.  The time
# is that day's 00:00 UTC as date(1) counts it, and the day is read back
# with tarvo_format_time, so that a day that date(1) moves (an invalid one
# that it takes for another) is not taken.
function(tarvo_changelog_heading heading version_var time_var)
    set(${version_var} "" PARENT_SCOPE)
    set(${time_var} "" PARENT_SCOPE)
    if(NOT heading MATCHES
       "^## ([0-9]+(\\.[0-9]+)*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
        return()
    endif()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_3}-${CMAKE_MATCH_4}-${CMAKE_MATCH_5}")
    execute_process(COMMAND date -u -d "${date}" +%s
                    RESULT_VARIABLE status OUTPUT_VARIABLE time ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
        return()
    endif()
    tarvo_format_time("${time}" "%Y-%m-%d" check)
    if(check STREQUAL date)
        set(${version_var} "${version}" PARENT_SCOPE)
        set(${time_var} "${time}" PARENT_SCOPE)
    endif()
endfunction()

get_filename_component(tarvo_changelog "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md" ABSOLUTE)
file(STRINGS "${tarvo_changelog}" tarvo_newest REGEX "^## " LIMIT_COUNT 1)
tarvo_changelog_heading("${tarvo_newest}" tarvo_version tarvo_release_time)
if(tarvo_version STREQUAL "")
    message(FATAL_ERROR "${tarvo_changelog}: its newest heading, \"${tarvo_newest}\", is not of the form "
        "\"## VERSION (YYYY-MM-DD)\" with a day of the calendar")
endif()
