# What is installed, and the packages that CPack makes of it.
#
# The plain install lays what every distribution ships:
#   bin/tarvo                            the program
#   share/man/man1/tarvo.1.gz            the manual page
# Each package adds the files of its own kind, which the plain install
# leaves out:
#   .deb   share/doc/tarvo/copyright            machine-readable, from LICENSE
#          share/doc/tarvo/changelog.Debian.gz  packaging/changelog
#          share/lintian/overrides/tarvo        packaging/lintian-overrides
#   .rpm   share/licenses/tarvo/LICENSE         marked as the license file
# The source package is the release tarball: the files git tracks, under
# tarvo-VERSION/.
#
# packaging/changelog is in Debian's format.  Its newest entry names the
# version, the package revision and the maintainer, as Debian's own tools
# take them from a package's changelog, so a release is made by adding an
# entry there.  The RPM's changelog is made from it.

set(tarvo_changelog "${CMAKE_CURRENT_LIST_DIR}/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${tarvo_changelog}" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/tarvo.1")

# --- the newest changelog entry ------------------------------------------------
file(READ "${tarvo_changelog}" changelog_text)
if(NOT changelog_text MATCHES "^tarvo \\(([^)-]+)-([^)-]+)\\) ")
    message(FATAL_ERROR "${tarvo_changelog}: the first line is not \"tarvo (VERSION-REVISION) ...\"")
endif()
set(changelog_version "${CMAKE_MATCH_1}")
set(tarvo_revision "${CMAKE_MATCH_2}")
if(NOT changelog_text MATCHES "\n -- ([^\n]+>)  ")
    message(FATAL_ERROR "${tarvo_changelog}: no \" -- NAME <ADDRESS>  DATE\" line")
endif()
set(changelog_maintainer "${CMAKE_MATCH_1}")
if(NOT changelog_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR
        "${tarvo_changelog} is at ${changelog_version}, the project at ${PROJECT_VERSION}")
endif()
file(STRINGS "${PROJECT_SOURCE_DIR}/tarvo.1" manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT manual_title MATCHES "\"tarvo ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "tarvo.1 does not name tarvo ${PROJECT_VERSION} in its .TH line")
endif()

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

set(tarvo_manual_gz "${PROJECT_BINARY_DIR}/man/tarvo.1.gz")
set(tarvo_changelog_gz "${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz")
tarvo_gzip("${PROJECT_SOURCE_DIR}/tarvo.1" "${tarvo_manual_gz}")
tarvo_gzip("${tarvo_changelog}" "${tarvo_changelog_gz}")
add_custom_target(tarvo_docs ALL DEPENDS "${tarvo_manual_gz}" "${tarvo_changelog_gz}")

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

# --- the RPM changelog ---------------------------------------------------------
# Each Debian entry becomes "* Tue Dec 22 2026 NAME <ADDRESS> - VERSION", its
# items "- ..." with their continuation lines indented by two.
set(rpm_changelog "")
set(rpm_items "")
string(REPLACE ";" "\\;" changelog_lines "${changelog_text}")
string(REPLACE "\n" ";" changelog_lines "${changelog_lines}")
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^tarvo \\(([^)]+)\\) ")
        set(entry_version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  \\* (.*)$")
        string(APPEND rpm_items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
        string(APPEND rpm_items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+>)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5}"
            " ${CMAKE_MATCH_1} - ${entry_version}\n${rpm_items}\n")
        set(rpm_items "")
    endif()
endforeach()
string(STRIP "${rpm_changelog}" rpm_changelog)
set(tarvo_rpm_changelog "${PROJECT_BINARY_DIR}/doc/changelog.rpm")
file(WRITE "${tarvo_rpm_changelog}" "${rpm_changelog}\n")

# --- what is installed ---------------------------------------------------------
# Directories that the install makes are at most 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tarvo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
install(FILES "${tarvo_manual_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
install(FILES "${tarvo_copyright}" "${tarvo_changelog_gz}"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME tarvo COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME}" COMPONENT rpm EXCLUDE_FROM_ALL)

# --- the packages --------------------------------------------------------------
# CPack stamps every file with SOURCE_DATE_EPOCH when it is set.  Built
# without debug information (the release preset), the program carries no
# build path, so two trees at different paths give the same bytes.  Each
# binary package is one package made of the program's component and its
# own (packaging/generators.cmake); packaging/stage.cmake then makes each
# staged tree the same whoever builds it.
set(CPACK_GENERATOR DEB RPM)
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${changelog_maintainer}")
string(REGEX REPLACE " <.*" "" CPACK_PACKAGE_VENDOR "${changelog_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list a directory through a child process, showing fork, exec and wait")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_LIST_DIR}/description")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/generators.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage.cmake")
# What stage.cmake needs to know.
set(CPACK_TARVO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TARVO_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_TARVO_PROGRAM "${CMAKE_INSTALL_BINDIR}/tarvo")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${tarvo_revision}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE "${tarvo_revision}")
set(CPACK_RPM_PACKAGE_SUMMARY
    "List a directory through a child process, showing fork, exec and wait")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_CHANGELOG_FILE "${tarvo_rpm_changelog}")
# The directories above the package's own belong to the system's packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/licenses)
set(CPACK_RPM_USER_FILELIST
    "%license /usr/${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME}/LICENSE")
# rpm takes the build time and the file times from SOURCE_DATE_EPOCH, and a
# fixed build host, so that the bytes depend on the sources alone.  The
# program's build-id links under /usr/lib/.build-id are Fedora's habit for
# its debuginfo packages, which this package has none of.
set(CPACK_RPM_SPEC_MORE_DEFINE
    "%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define packager ${changelog_maintainer}
%define _build_id_links none")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
# Build trees and git's own files are never copied; stage.cmake then keeps
# only what git tracks.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
