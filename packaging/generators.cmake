# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Read by CPack for each package it makes.  A binary package holds the
# program's component and the files that only its own kind ships, and names
# its maintainer: where none is known, it is not made, and the builder is
# told how to name one.  The source package is the release tarball, which
# git makes of the commit (packaging/tarball.cmake): nothing is copied or
# staged for it, and it names no maintainer.
#
# The files are stamped with the release time that configure found, unless
# the builder's own SOURCE_DATE_EPOCH is set here; rpmbuild and dpkg-deb,
# which CPack runs, take it from the environment too.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT CPACK_TARVO_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TARVO_SOURCE_DATE_EPOCH}")
endif()
if(CPACK_GENERATOR STREQUAL "External")
    set(CPACK_EXTERNAL_ENABLE_STAGING OFF)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CPACK_TARVO_TARBALL_SCRIPT}")
elseif(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    if(CPACK_TARVO_MAINTAINER STREQUAL "")
        message(FATAL_ERROR "${CPACK_TARVO_NO_MAINTAINER}")
    endif()
    if(CPACK_GENERATOR STREQUAL "DEB")
        set(CPACK_COMPONENTS_ALL program deb)
        # dpkg-shlibdeps looks for the libraries of the package's
        # architecture, which a cross build's is not the build machine's.
        if("$ENV{DEB_HOST_ARCH}" STREQUAL "")
            set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
        endif()
    else()
        set(CPACK_COMPONENTS_ALL program rpm)
    endif()
endif()
