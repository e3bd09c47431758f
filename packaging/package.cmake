# What is installed, and the Debian package that CPack makes of it:
#   /usr/bin/tarvo                        stripped
#   /usr/share/man/man1/tarvo.1.gz        the manual page
#   /usr/share/doc/tarvo/copyright        machine-readable, from LICENSE
#   /usr/share/doc/tarvo/changelog.gz     packaging/changelog
#
# packaging/changelog is in Debian's format.  Its newest entry names the
# version and the maintainer, as Debian's own tools take them from a
# package's changelog, so a release is made by adding an entry there.

set(tarvo_changelog "${CMAKE_CURRENT_LIST_DIR}/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${tarvo_changelog}" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/tarvo.1")

# --- the newest changelog entry ------------------------------------------------
file(READ "${tarvo_changelog}" changelog_text)
if(NOT changelog_text MATCHES "^tarvo \\(([^)]+)\\) ")
    message(FATAL_ERROR "${tarvo_changelog}: the first line is not \"tarvo (VERSION) ...\"")
endif()
set(changelog_version "${CMAKE_MATCH_1}")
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
set(tarvo_changelog_gz "${PROJECT_BINARY_DIR}/doc/changelog.gz")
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

# --- what is installed ---------------------------------------------------------
# Directories that the install makes are at most 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tarvo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${tarvo_manual_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${tarvo_copyright}" "${tarvo_changelog_gz}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# --- the package ---------------------------------------------------------------
# CPack stamps every file with SOURCE_DATE_EPOCH when it is set.  Built
# without debug information (the release preset), the program carries no
# build path, so two trees at different paths give the same bytes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${changelog_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list a directory through a child process, showing fork, exec and wait")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_LIST_DIR}/description")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/fix-permissions.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
