# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Run by CPack once each generator has made its packages.  CPack counts a
# .deb's Installed-Size from the sizes that the filesystem it was built on
# gives its directories, so that the same package differs from a tmpfs to
# ext4.  Each .deb is taken apart and built again by dpkg-deb, with the size
# counted as dpkg-gencontrol counts it: each file rounded up to whole KiB,
# and 1 KiB for each directory.  dpkg-deb sorts the members, makes root
# their owner, gives its own archive members fixed modes and stamps
# everything with SOURCE_DATE_EPOCH.

cmake_policy(VERSION 3.19)

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
    message(FATAL_ERROR "dpkg-deb is needed to make the .deb")
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${deb}" "${tree}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not take ${deb} apart")
    endif()

    set(size 1)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        endif()
        if(IS_DIRECTORY "${tree}/${entry}" AND NOT IS_SYMLINK "${tree}/${entry}")
            math(EXPR size "${size} + 1")
        else()
            file(SIZE "${tree}/${entry}" bytes)
            math(EXPR size "${size} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()

    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip -z9 --build "${tree}" "${deb}"
        OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
