# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Writes the packages' changelog from CHANGELOG.md, in Debian's form or in
# rpm's, signed by the builder: TARVO_MAINTAINER ("Name <address>") where it
# is set in the environment, else the builder's own identity
# (packaging/identity.cmake).
#
#   cmake -DFORMAT=debian -DOUTPUT=debian/changelog [-DCONTROL=debian/control] -P packaging/changelog.cmake
#   cmake -DFORMAT=rpm -DOUTPUT=FILE [-DPACKAGER=MACROS] -P packaging/changelog.cmake
#
# PACKAGER names a file of rpm macros to write, which names the signer as
# the .rpm's %packager (rpmbuild --load=MACROS).  CONTROL names a Debian
# control file to write from CONTROL.in, whose one @MAINTAINER@ becomes the
# signer: the .deb's Maintainer (dpkg 1.23 takes no substitution variable
# there, so the field is written before dpkg reads it).
#
# debian/changelog and debian/control are made so, before dpkg-buildpackage
# (debian/rules debian/changelog): dpkg-buildpackage reads them before it
# runs anything of the tree's, and CHANGELOG.md, which the release tarball
# carries to every distribution, stays the one place where a release is
# written down.
#
# CHANGELOG.md: an entry is a heading "## VERSION (YYYY-MM-DD)" and its items
# "- ...", with continuation lines indented by two.  Each becomes an entry
# of the package's revision (packaging/release.cmake), dated 00:00 UTC of its
# day, which is never later than the release commit of that day; Debian's
# tools then date the package by the newest one (SOURCE_DATE_EPOCH).
cmake_minimum_required(VERSION 3.19)

include("${CMAKE_CURRENT_LIST_DIR}/release.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/identity.cmake")

if(NOT FORMAT MATCHES "^(debian|rpm)$" OR NOT OUTPUT)
    message(FATAL_ERROR "usage: cmake -DFORMAT=debian|rpm -DOUTPUT=FILE -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

set(signer "$ENV{TARVO_MAINTAINER}")
if(signer STREQUAL "")
    tarvo_builder_identity(signer)
endif()
if(signer STREQUAL "")
    message(FATAL_ERROR "No maintainer is known, and the packages must name one: set TARVO_MAINTAINER='Name <address>' "
        "in the environment, or DEBFULLNAME='Name' and DEBEMAIL=address, or git's user.name and user.email "
        "(git config --global user.name 'Name' && git config --global user.email address).")
endif()
if(NOT signer MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<> ]+>$")
    message(FATAL_ERROR "the maintainer \"${signer}\" is not of the form \"Name <address>\"")
endif()

file(STRINGS "${tarvo_changelog}" lines)
set(text "")
set(items "")
set(entry_version "")
# Each entry is written out when the next heading, or the end, is reached.
macro(tarvo_end_entry)
    if(NOT entry_version STREQUAL "")
        if(items STREQUAL "")
            message(FATAL_ERROR "${tarvo_changelog}: the entry for ${entry_version} has no items")
        endif()
        if(FORMAT STREQUAL "debian")
            tarvo_format_time("${entry_time}" "%a, %d %b %Y %H:%M:%S +0000" date)
            string(APPEND text "tarvo (${entry_version}-${tarvo_revision}) unstable; urgency=medium\n\n${items}\n"
                " -- ${signer}  ${date}\n\n")
        else()
            tarvo_format_time("${entry_time}" "%a %b %d %Y" date)
            string(APPEND text "* ${date} ${signer} - ${entry_version}-${tarvo_revision}\n${items}\n")
        endif()
    endif()
    set(items "")
endmacro()
if(FORMAT STREQUAL "debian")
    set(item "  * ")
    set(more "    ")
else()
    set(item "- ")
    set(more "  ")
endif()
foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
        tarvo_end_entry()
        tarvo_changelog_heading("${line}" entry_version entry_time)
        if(entry_version STREQUAL "")
            message(FATAL_ERROR "${tarvo_changelog}: \"${line}\" is not of the form \"## VERSION (YYYY-MM-DD)\" "
                "with a day of the calendar")
        endif()
    elseif(NOT entry_version STREQUAL "" AND line MATCHES "^- (.*)$")
        string(APPEND items "${item}${CMAKE_MATCH_1}\n")
    elseif(NOT entry_version STREQUAL "" AND line MATCHES "^  (.*)$")
        string(APPEND items "${more}${CMAKE_MATCH_1}\n")
    endif()
endforeach()
tarvo_end_entry()
string(STRIP "${text}" text)
file(WRITE "${OUTPUT}" "${text}\n")
if(PACKAGER)
    file(WRITE "${PACKAGER}" "%packager ${signer}\n")
endif()
if(CONTROL)
    file(READ "${CONTROL}.in" control)
    string(REGEX MATCHALL "@MAINTAINER@" named "${control}")
    list(LENGTH named count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${CONTROL}.in names @MAINTAINER@ ${count} times, not once")
    endif()
    string(REPLACE "@MAINTAINER@" "${signer}" control "${control}")
    file(WRITE "${CONTROL}" "${control}")
endif()
