# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Read by CPack for each package it makes.  A binary package holds the
# program's component and the files that only its own kind ships.  The
# source package is the release tarball, which git makes of the commit
# (packaging/tarball.cmake): nothing is copied or staged for it.
if(CPACK_GENERATOR STREQUAL "External")
    set(CPACK_EXTERNAL_ENABLE_STAGING OFF)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CPACK_TARVO_TARBALL_SCRIPT}")
elseif(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL program deb)
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_COMPONENTS_ALL program rpm)
endif()
