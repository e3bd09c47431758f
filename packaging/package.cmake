# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# What is installed, and the packages that CPack makes of it.
#
# The plain install lays what every distribution ships:
#   bin/tarvo                            the program
#   share/man/man1/tarvo.1.gz            the manual page
#   share/man/pt/man1/tarvo.1.gz         its Portuguese translation
# Each package adds the files of its own kind, which the plain install
# leaves out:
#   .deb   share/doc/tarvo/copyright            machine-readable, from LICENSE
#          share/doc/tarvo/changelog.Debian.gz  from CHANGELOG.md
#          share/lintian/overrides/tarvo        packaging/lintian-overrides
#   .rpm   share/licenses/tarvo/LICENSE         marked as the license file
# The source package is the release tarball that git makes of the commit
# (packaging/tarball.cmake).
#
# CHANGELOG.md is where a release is made: its newest entry names the
# version, and the day of the release commit dates it (packaging/release.cmake,
# which the top CMakeLists.txt reads).  Both packages' changelogs are made
# from it, signed by the maintainer that the builder names (TARVO_MAINTAINER,
# by default the builder's own identity, packaging/identity.cmake).

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${tarvo_changelog}" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/tarvo.1"
    "${PROJECT_SOURCE_DIR}/tarvo.pt.1"
    "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides")

# --- the release time, and where the sources come from ---------------------------
# The release time dates the packages' files and the .rpm's build: a
# SOURCE_DATE_EPOCH that the builder sets stands; else 00:00 UTC of the
# newest changelog entry's day (packaging/release.cmake), the same in a
# clone, the release tarball and a copy.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number of seconds")
    endif()
    set(tarvo_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(tarvo_source_date_epoch "${tarvo_release_time}")
endif()
# The sources are a git checkout (whose top is this source directory), of
# which git makes the release tarball, or not (the unpacked tarball, a copy).
set(tarvo_checkout "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
        if(top STREQUAL source)
            set(tarvo_checkout "${PROJECT_SOURCE_DIR}")
        endif()
    endif()
endif()
if(NOT tarvo_checkout AND NOT GIT_EXECUTABLE)
    message(STATUS "package_source makes nothing here: the release tarball is made by git from a commit, "
        "and git was not found")
elseif(NOT tarvo_checkout)
    message(STATUS "package_source makes nothing here: the release tarball is made by git from a commit, "
        "and ${PROJECT_SOURCE_DIR} is not a git checkout")
endif()

# --- the maintainer and the homepage --------------------------------------------
set(TARVO_MAINTAINER "" CACHE STRING
    "\"Name <address>\" of the packages' maintainer; empty: the builder's own identity")
set(TARVO_HOMEPAGE "" CACHE STRING "The project's homepage, for the packages; empty: none")

include("${CMAKE_CURRENT_LIST_DIR}/identity.cmake")
set(tarvo_maintainer "${TARVO_MAINTAINER}")
if(tarvo_maintainer STREQUAL "")
    tarvo_builder_identity(tarvo_maintainer)
endif()
# Without one, the plain build goes on, and the package target stops before
# it makes a package (packaging/generators.cmake): a package must name its
# maintainer, and nothing is invented in its place.  The source tarball
# names none, and is made all the same.
# (The text goes to CPack's configuration as it stands, which keeps no
# double quote or semicolon.)
string(CONCAT tarvo_no_maintainer
    "No maintainer is known, and the .deb and the .rpm must name one: configure again with "
    "-DTARVO_MAINTAINER='Name <address>', or with DEBFULLNAME='Name' and DEBEMAIL=address in the "
    "environment, or with git's user.name and user.email set (git config --global user.name 'Name' "
    "&& git config --global user.email address).")
if(tarvo_maintainer STREQUAL "")
    message(STATUS "${tarvo_no_maintainer} The package target stops until then.")
    set(tarvo_maintainer_name "")
    set(tarvo_signer "")
elseif(tarvo_maintainer MATCHES "^([^<>]*[^<> ]) <[^<>@ ]+@[^<> ]+>$")
    set(tarvo_maintainer_name "${CMAKE_MATCH_1}")
    set(tarvo_signer "${tarvo_maintainer}")
else()
    message(FATAL_ERROR "the maintainer \"${tarvo_maintainer}\" is not of the form \"Name <address>\"")
endif()

# --- the changelogs ------------------------------------------------------------
# CHANGELOG.md: an entry is a heading "## VERSION (YYYY-MM-DD)" and its items
# "- ...", with continuation lines indented by two.  Each becomes a Debian
# entry and an RPM one, dated 00:00 UTC of its day, which is never later than
# the release commit of that day; tarvo_format_time (packaging/release.cmake)
# writes the dates as each format has them.

# Writes `content` to `path` in the build tree, leaving the file as it is
# when the content is the same, so that nothing made from it is made again.
function(tarvo_write path content)
    file(WRITE "${path}.new" "${content}")
    configure_file("${path}.new" "${path}" COPYONLY)
    file(REMOVE "${path}.new")
endfunction()

file(STRINGS "${tarvo_changelog}" changelog_lines)
set(deb_changelog "")
set(rpm_changelog "")
set(deb_items "")
set(rpm_items "")
set(entry_version "")
# Each entry is written out when the next heading, or the end, is reached.
macro(tarvo_end_entry)
    if(NOT entry_version STREQUAL "")
        if(deb_items STREQUAL "")
            message(FATAL_ERROR "${tarvo_changelog}: the entry for ${entry_version} has no items")
        endif()
        tarvo_format_time("${entry_time}" "%a, %d %b %Y %H:%M:%S +0000" deb_date)
        tarvo_format_time("${entry_time}" "%a %b %d %Y" rpm_date)
        string(APPEND deb_changelog
            "tarvo (${entry_version}-${tarvo_revision}) unstable; urgency=medium\n\n${deb_items}\n"
            " -- ${tarvo_signer}  ${deb_date}\n\n")
        string(APPEND rpm_changelog
            "* ${rpm_date} ${tarvo_signer} - ${entry_version}-${tarvo_revision}\n${rpm_items}\n")
    endif()
    set(deb_items "")
    set(rpm_items "")
endmacro()
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^## ")
        tarvo_end_entry()
        tarvo_changelog_heading("${line}" entry_version entry_time)
        if(entry_version STREQUAL "")
            message(FATAL_ERROR "${tarvo_changelog}: \"${line}\" is not of the form \"## VERSION (YYYY-MM-DD)\" "
                "with a day of the calendar")
        endif()
    elseif(NOT entry_version STREQUAL "" AND line MATCHES "^- (.*)$")
        string(APPEND deb_items "  * ${CMAKE_MATCH_1}\n")
        string(APPEND rpm_items "- ${CMAKE_MATCH_1}\n")
    elseif(NOT entry_version STREQUAL "" AND line MATCHES "^  (.*)$")
        string(APPEND deb_items "    ${CMAKE_MATCH_1}\n")
        string(APPEND rpm_items "  ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
tarvo_end_entry()
# The manual page's title names the version as a literal: the page is
# installed byte for byte as it is in the tree, and po4a translates it from
# there, so it cannot be filled in by the build; it is checked instead.
file(STRINGS "${PROJECT_SOURCE_DIR}/tarvo.1" manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT manual_title MATCHES "\"tarvo ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "tarvo.1 does not name tarvo ${PROJECT_VERSION} in its .TH line")
endif()
string(STRIP "${deb_changelog}" deb_changelog)
string(STRIP "${rpm_changelog}" rpm_changelog)
set(tarvo_deb_changelog "${PROJECT_BINARY_DIR}/packaging/changelog.Debian")
set(tarvo_rpm_changelog "${PROJECT_BINARY_DIR}/packaging/changelog.rpm")
tarvo_write("${tarvo_deb_changelog}" "${deb_changelog}\n")
tarvo_write("${tarvo_rpm_changelog}" "${rpm_changelog}\n")

# --- compressed documents ------------------------------------------------------
# gzip -9n, as Debian compresses documents: the best compression, and no file
# name or time stamp, so that the bytes depend on the content alone.
find_program(GZIP_EXECUTABLE gzip)
if(NOT GZIP_EXECUTABLE)
    message(FATAL_ERROR "gzip is needed to compress the manual page and the changelog")
endif()

# Compresses `source` into `output` (which ends in .gz) in the build tree.
function(tarvo_gzip source output)
    string(REGEX REPLACE "\\.gz$" "" plain "${output}")
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
        COMMAND "${GZIP_EXECUTABLE}" -9nf "${plain}"
        DEPENDS "${source}"
        COMMENT "Compressing ${output}"
        VERBATIM)
endfunction()

# The manual pages, the English one and its Portuguese translation (made
# from po/ by po4a and kept in the tree), name the listing program that this
# build runs.
set(tarvo_manual_gz "${PROJECT_BINARY_DIR}/man/tarvo.1.gz")
set(tarvo_manual_pt_gz "${PROJECT_BINARY_DIR}/man/pt/tarvo.1.gz")
foreach(page IN ITEMS "tarvo.1:${tarvo_manual_gz}" "tarvo.pt.1:${tarvo_manual_pt_gz}")
    string(REGEX REPLACE ":.*" "" source "${page}")
    string(REGEX REPLACE "^[^:]*:" "" output "${page}")
    set(manual "${PROJECT_SOURCE_DIR}/${source}")
    if(NOT TARVO_LS STREQUAL "/bin/ls")
        file(READ "${manual}" manual_text)
        string(REPLACE "/bin/ls" "${TARVO_LS}" manual_text "${manual_text}")
        set(manual "${PROJECT_BINARY_DIR}/packaging/${source}")
        tarvo_write("${manual}" "${manual_text}")
    endif()
    tarvo_gzip("${manual}" "${output}")
endforeach()
set(tarvo_changelog_gz "${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz")
tarvo_gzip("${tarvo_deb_changelog}" "${tarvo_changelog_gz}")
add_custom_target(tarvo_docs ALL DEPENDS "${tarvo_manual_gz}" "${tarvo_manual_pt_gz}" "${tarvo_changelog_gz}")

# --- the copyright file --------------------------------------------------------
# Debian's machine-readable format, saying what LICENSE says: its holder line
# and its permission text, each line indented, blank lines as " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license_text)
if(NOT license_text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the license text")
endif()
set(TARVO_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" TARVO_LICENSE)
string(REPLACE "\n\n" "\n.\n" TARVO_LICENSE "${TARVO_LICENSE}")
string(REPLACE "\n" "\n " TARVO_LICENSE " ${TARVO_LICENSE}")
set(tarvo_copyright "${PROJECT_BINARY_DIR}/doc/copyright")
configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in" "${tarvo_copyright}" @ONLY)


# --- the lintian overrides -------------------------------------------------------
set(tarvo_lintian_overrides "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides")

# --- what is installed ---------------------------------------------------------
# Directories that the install makes are at most 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tarvo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
install(FILES "${tarvo_manual_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
install(FILES "${tarvo_manual_pt_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/pt/man1" COMPONENT program)
install(FILES "${tarvo_copyright}" "${tarvo_changelog_gz}"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${tarvo_lintian_overrides}"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME tarvo COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME}" COMPONENT rpm EXCLUDE_FROM_ALL)

# --- the architecture -----------------------------------------------------------
# The packages are for the machine that the compiler builds for, which is
# the build machine's only in a native build: the compiler names its target
# (-dumpmachine, with a toolchain file's CMAKE_CXX_COMPILER_TARGET), which
# dpkg-architecture turns into Debian's name (where it is missing, so is
# dpkg-shlibdeps, and the .deb cannot be made).  rpm names the architecture
# by the target's processor, and Debian's armhf, whose triplet names only
# "arm" and the hard-float ABI, armv7hl.
set(tarvo_target_flags "")
if(CMAKE_CXX_COMPILER_TARGET)
    set(tarvo_target_flags "--target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${tarvo_target_flags} -dumpmachine
    OUTPUT_VARIABLE tarvo_target OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR tarvo_target STREQUAL "")
    set(tarvo_target "${CMAKE_SYSTEM_PROCESSOR}-linux-gnu")
endif()
set(tarvo_deb_arch "")
find_program(DPKG_ARCHITECTURE_EXECUTABLE dpkg-architecture)
if(DPKG_ARCHITECTURE_EXECUTABLE)
    execute_process(COMMAND "${DPKG_ARCHITECTURE_EXECUTABLE}" -t "${tarvo_target}" -qDEB_HOST_ARCH
        OUTPUT_VARIABLE tarvo_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
string(REGEX REPLACE "-.*$" "" tarvo_rpm_arch "${tarvo_target}")
if(tarvo_rpm_arch STREQUAL "arm" AND tarvo_target MATCHES "-gnueabihf$")
    set(tarvo_rpm_arch armv7hl)
endif()

# --- the packages --------------------------------------------------------------
# CPack stamps every file with SOURCE_DATE_EPOCH, which the package step
# sets to the release time (packaging/generators.cmake).  Built without
# debug information (the release preset), the program carries no build
# path, so two trees at different paths give the same bytes.  Each binary
# package is one package made of the program's component and its own
# (packaging/generators.cmake); packaging/stage.cmake then makes each staged
# tree the same whoever builds it, and packaging/deb.cmake gives the .deb a
# size that does not depend on the filesystem it was built on.  The source
# package is the tarball that git makes of the commit.
#
# Each CPACK_ setting below is the project's default: one that the builder
# gives (-DCPACK_...=...) stands.
macro(tarvo_cpack name)
    if(NOT DEFINED ${name})
        set(${name} ${ARGN})
    endif()
endmacro()

# Where rpmbuild is missing, the .deb is made alone, and configure says so.
find_program(RPMBUILD_EXECUTABLE rpmbuild)
if(RPMBUILD_EXECUTABLE)
    tarvo_cpack(CPACK_GENERATOR DEB RPM)
else()
    message(STATUS "rpmbuild was not found (Debian: apt-get install rpm): the package target makes no .rpm")
    tarvo_cpack(CPACK_GENERATOR DEB)
endif()
tarvo_cpack(CPACK_PACKAGE_NAME tarvo)
tarvo_cpack(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
tarvo_cpack(CPACK_PACKAGE_CONTACT "${tarvo_signer}")
tarvo_cpack(CPACK_PACKAGE_VENDOR "${tarvo_maintainer_name}")
tarvo_cpack(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list a directory through a child process, showing fork, exec and wait")
tarvo_cpack(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_LIST_DIR}/description")
tarvo_cpack(CPACK_PACKAGING_INSTALL_PREFIX /usr)
tarvo_cpack(CPACK_STRIP_FILES ON)
tarvo_cpack(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
tarvo_cpack(CPACK_DEB_COMPONENT_INSTALL ON)
tarvo_cpack(CPACK_RPM_COMPONENT_INSTALL ON)
tarvo_cpack(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/generators.cmake")
tarvo_cpack(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage.cmake")
tarvo_cpack(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb.cmake")
# What the scripts need to know.
set(CPACK_TARVO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TARVO_CHECKOUT "${tarvo_checkout}")
set(CPACK_TARVO_SOURCE_DATE_EPOCH "${tarvo_source_date_epoch}")
set(CPACK_TARVO_MAINTAINER "${tarvo_signer}")
set(CPACK_TARVO_NO_MAINTAINER "${tarvo_no_maintainer}")
set(CPACK_TARVO_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_TARVO_PROGRAM "${CMAKE_INSTALL_BINDIR}/tarvo")
set(CPACK_TARVO_TARBALL_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/tarball.cmake")

tarvo_cpack(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(NOT tarvo_deb_arch STREQUAL "")
    tarvo_cpack(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${tarvo_deb_arch}")
endif()
tarvo_cpack(CPACK_DEBIAN_PACKAGE_RELEASE "${tarvo_revision}")
tarvo_cpack(CPACK_DEBIAN_PACKAGE_SECTION utils)
tarvo_cpack(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
tarvo_cpack(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
tarvo_cpack(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVO_HOMEPAGE}")

tarvo_cpack(CPACK_RPM_FILE_NAME RPM-DEFAULT)
tarvo_cpack(CPACK_RPM_PACKAGE_ARCHITECTURE "${tarvo_rpm_arch}")
tarvo_cpack(CPACK_RPM_PACKAGE_RELEASE "${tarvo_revision}")
tarvo_cpack(CPACK_RPM_PACKAGE_SUMMARY
    "List a directory through a child process, showing fork, exec and wait")
tarvo_cpack(CPACK_RPM_PACKAGE_LICENSE MIT)
tarvo_cpack(CPACK_RPM_PACKAGE_GROUP "Applications/System")
tarvo_cpack(CPACK_RPM_PACKAGE_URL "${TARVO_HOMEPAGE}")
tarvo_cpack(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
tarvo_cpack(CPACK_PACKAGE_RELOCATABLE OFF)
tarvo_cpack(CPACK_RPM_CHANGELOG_FILE "${tarvo_rpm_changelog}")
# The directories above the package's own belong to the system's packages.
tarvo_cpack(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/man/pt /usr/share/man/pt/man1 /usr/share/licenses)
# CPack lists a manual page as "PAGE*", so that rpm finds it however it is
# compressed; the Portuguese page is named the same way here, or rpm would
# find it listed twice.
tarvo_cpack(CPACK_RPM_USER_FILELIST
    "%license /usr/${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME}/LICENSE"
    "%lang(pt) /usr/${CMAKE_INSTALL_MANDIR}/pt/man1/tarvo.1.gz*")
# rpm takes the build time and the file times from SOURCE_DATE_EPOCH, and a
# fixed build host, so that the bytes depend on the sources alone.  rpm 4.20
# names the file times' rule %build_mtime_policy, and warns of the older
# %clamp_mtime_to_source_date_epoch; the one that the rpmbuild found knows
# is used.  The program's build-id links under /usr/lib/.build-id are
# Fedora's habit for its debuginfo packages, which this package has none
# of.  rpm strips programs again, with the target's tools, which in a
# cross build are not the build machine's.  The Packager is the maintainer.
set(tarvo_rpm_mtime "%define clamp_mtime_to_source_date_epoch 1")
if(RPMBUILD_EXECUTABLE)
    execute_process(COMMAND "${RPMBUILD_EXECUTABLE}" --version
        OUTPUT_VARIABLE rpm_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rpm_version MATCHES "([0-9]+\\.[0-9]+[.0-9]*)" AND NOT CMAKE_MATCH_1 VERSION_LESS 4.20)
        set(tarvo_rpm_mtime "%define build_mtime_policy clamp_to_source_date_epoch")
    endif()
endif()
tarvo_cpack(CPACK_RPM_SPEC_MORE_DEFINE
    "%define use_source_date_epoch_as_buildtime 1
${tarvo_rpm_mtime}
%define _buildhost reproducible
%define _build_id_links none
%define __strip ${CMAKE_STRIP}
%define __objdump ${CMAKE_OBJDUMP}
%define packager ${tarvo_signer}")

# The source package: CPack's External generator, whose script has git make
# the tarball of the commit (packaging/tarball.cmake) instead of copying the
# source directory.
tarvo_cpack(CPACK_SOURCE_GENERATOR External)
tarvo_cpack(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
include(CPack)
