# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# What is installed, and the targets that make the release tarball and the
# .rpm.  The plain install lays what every distribution ships:
#   bin/tarvo                            the program
#   share/man/man1/tarvo.1.gz            the manual page
#   share/man/LANG/man1/tarvo.1.gz       its translation into each language
#                                        of po4a.cfg (pt)
# The .deb is built by dpkg-buildpackage from debian/, which adds the
# files of Debian's own kind (copyright, changelogs, lintian overrides).
#
#   package_source   the release tarball, NAME.tar.gz, made by git archive
#                    from the commit (in a git checkout only)
#   package_rpm      the .rpm, made by rpmbuild -tb from that tarball, whose
#                    packaging/tarvo.spec says how
#
# CHANGELOG.md is where a release is made: its newest entry names the
# version, and its day dates the packages (packaging/release.cmake, which
# the top CMakeLists.txt reads; packaging/changelog.cmake makes the
# packages' changelogs of it).

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tarvo_changelog}")

# The manual page's title names the version as a literal: the page is
# installed byte for byte as it is in the tree, and po4a translates it from
# there, so it cannot be filled in by the build; it is checked instead.
file(STRINGS "${PROJECT_SOURCE_DIR}/tarvo.1" manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT manual_title MATCHES "\"tarvo ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "tarvo.1 does not name tarvo ${PROJECT_VERSION} in its .TH line")
endif()

# Writes `content` to `path` in the build tree, leaving the file as it is
# when the content is the same, so that nothing made from it is made again.
function(tarvo_write path content)
    file(WRITE "${path}.new" "${content}")
    configure_file("${path}.new" "${path}" COPYONLY)
    file(REMOVE "${path}.new")
endfunction()

# --- compressed documents ------------------------------------------------------
# gzip -9n, as Debian compresses documents: the best compression, and no file
# name or time stamp, so that the bytes depend on the content alone.
find_program(GZIP_EXECUTABLE gzip)
if(NOT GZIP_EXECUTABLE)
    message(FATAL_ERROR "gzip is needed to compress the manual pages")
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

# --- what is installed ---------------------------------------------------------
# Directories that the install makes are at most 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tarvo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The manual pages, the English one and a translation for each language of
# po4a.cfg (made from po/ by po4a and kept in the tree as tarvo.LANG.1),
# name the listing program that this build runs.  Each is installed where
# man looks for it: man1/ for English, LANG/man1/ for a translation.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/po4a.cfg")
file(STRINGS "${PROJECT_SOURCE_DIR}/po4a.cfg" tarvo_languages REGEX "^\\[po4a_langs\\]")
string(REGEX REPLACE "^\\[po4a_langs\\] *" "" tarvo_languages "${tarvo_languages}")
string(REGEX REPLACE " +" ";" tarvo_languages "${tarvo_languages}")
set(tarvo_manuals "")
foreach(language IN ITEMS "" ${tarvo_languages})
    if(language STREQUAL "")
        set(source tarvo.1)
        set(output "${PROJECT_BINARY_DIR}/man/tarvo.1.gz")
        set(directory "${CMAKE_INSTALL_MANDIR}/man1")
    else()
        set(source "tarvo.${language}.1")
        set(output "${PROJECT_BINARY_DIR}/man/${language}/tarvo.1.gz")
        set(directory "${CMAKE_INSTALL_MANDIR}/${language}/man1")
    endif()
    set(manual "${PROJECT_SOURCE_DIR}/${source}")
    if(NOT EXISTS "${manual}")
        message(FATAL_ERROR "${source} is missing: po4a.cfg names the language ${language}, and po4a makes the page")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manual}")
    if(NOT TARVO_LS STREQUAL "/bin/ls")
        file(READ "${manual}" manual_text)
        string(REPLACE "/bin/ls" "${TARVO_LS}" manual_text "${manual_text}")
        set(manual "${PROJECT_BINARY_DIR}/packaging/${source}")
        tarvo_write("${manual}" "${manual_text}")
    endif()
    tarvo_gzip("${manual}" "${output}")
    list(APPEND tarvo_manuals "${output}")
    install(FILES "${output}" DESTINATION "${directory}")
endforeach()
add_custom_target(tarvo_docs ALL DEPENDS ${tarvo_manuals})

# --- the release tarball and the .rpm ----------------------------------------------
# The tarball holds the files of the commit, HEAD, under NAME/, with the
# modes git records (0644, or 0755 for a program) and the commit's time,
# compressed by git itself, which names no file and no time in the gzip
# header: its bytes depend on the commit alone.  What .gitattributes marks
# export-ignore (debian/) stays out.  Uncommitted changes are never packed.
set(tarvo_tarball "${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz")
find_program(GIT_EXECUTABLE git)
set(tarvo_checkout FALSE)
if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
        if(top STREQUAL source)
            set(tarvo_checkout TRUE)
        endif()
    endif()
endif()
if(tarvo_checkout)
    add_custom_target(package_source
        COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" -c tar.umask=0022 archive --format=tar.gz -9
            "--prefix=${PROJECT_NAME}-${PROJECT_VERSION}/" "--output=${tarvo_tarball}" HEAD
        COMMENT "Making ${tarvo_tarball} of HEAD with git archive"
        VERBATIM)
else()
    set(why "${PROJECT_SOURCE_DIR} is not a git checkout")
    if(NOT GIT_EXECUTABLE)
        set(why "git was not found")
    endif()
    add_custom_target(package_source
        COMMAND "${CMAKE_COMMAND}" -E echo "the release tarball is made by git from a commit, and ${why}"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
endif()

# The .rpm: rpmbuild -tb reads packaging/tarvo.spec in the tarball and
# builds there, under rpmbuild/ in the build tree; --nodeps, since a
# Debian machine's rpm database knows none of its packages.  The changelog
# and the Packager are the builder's (packaging/changelog.cmake).
find_program(RPMBUILD_EXECUTABLE rpmbuild)
set(tarvo_rpm_top "${PROJECT_BINARY_DIR}/rpmbuild")
if(RPMBUILD_EXECUTABLE)
    add_custom_target(package_rpm
        COMMAND "${CMAKE_COMMAND}" -DFORMAT=rpm "-DOUTPUT=${tarvo_rpm_top}/changelog"
            "-DPACKAGER=${tarvo_rpm_top}/packager" -P "${CMAKE_CURRENT_LIST_DIR}/changelog.cmake"
        COMMAND "${RPMBUILD_EXECUTABLE}" -tb --nodeps "--define=_topdir ${tarvo_rpm_top}"
            "--define=tarvo_changelog ${tarvo_rpm_top}/changelog" "--load=${tarvo_rpm_top}/packager"
            "${tarvo_tarball}"
        DEPENDS package_source
        COMMENT "Making the .rpm of ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz with rpmbuild -tb"
        VERBATIM)
else()
    add_custom_target(package_rpm
        COMMAND "${CMAKE_COMMAND}" -E echo "rpmbuild was not found (Debian: apt-get install rpm)"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
endif()
