# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Prints the files that CPack's configuration in the build tree BUILD names,
# one a line: each binary package, in the order of CPACK_GENERATOR, as
# CPack's DEB-DEFAULT and RPM-DEFAULT rules name them, then the source
# package, the release tarball.
#
#   cmake -DBUILD=build-release -P .ci/cpack-files.cmake
include("${BUILD}/CPackConfig.cmake")
set(files "")
foreach(generator IN LISTS CPACK_GENERATOR)
    if(generator STREQUAL "DEB")
        string(TOLOWER "${CPACK_PACKAGE_NAME}" name)
        if(CPACK_DEBIAN_PACKAGE_NAME)
            set(name "${CPACK_DEBIAN_PACKAGE_NAME}")
        endif()
        set(version "${CPACK_PACKAGE_VERSION}")
        if(CPACK_DEBIAN_PACKAGE_VERSION)
            set(version "${CPACK_DEBIAN_PACKAGE_VERSION}")
        endif()
        if(CPACK_DEBIAN_PACKAGE_RELEASE)
            string(APPEND version "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
        endif()
        list(APPEND files "${name}_${version}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
    elseif(generator STREQUAL "RPM")
        set(name "${CPACK_PACKAGE_NAME}")
        if(CPACK_RPM_PACKAGE_NAME)
            set(name "${CPACK_RPM_PACKAGE_NAME}")
        endif()
        set(version "${CPACK_PACKAGE_VERSION}")
        if(CPACK_RPM_PACKAGE_VERSION)
            set(version "${CPACK_RPM_PACKAGE_VERSION}")
        endif()
        list(APPEND files "${name}-${version}-${CPACK_RPM_PACKAGE_RELEASE}.${CPACK_RPM_PACKAGE_ARCHITECTURE}.rpm")
    endif()
endforeach()
include("${BUILD}/CPackSourceConfig.cmake")
list(APPEND files "${CPACK_SOURCE_PACKAGE_FILE_NAME}.tar.gz")
# On standard output, one a line (message() writes to standard error).
foreach(file IN LISTS files)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${file}")
endforeach()
