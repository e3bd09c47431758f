# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Run by CPack on the staged tree of each binary package, after the install
# and before the files are packed, so that a package's bytes depend on the
# sources alone and not on who builds it, where or with which umask.

cmake_policy(VERSION 3.19)

if(NOT CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")

# The program loses the .comment section, which only names the compiler, as
# Debian's own packages lose it.
file(GLOB programs "${root}/*${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_TARVO_PROGRAM}")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_TARVO_OBJCOPY}" --remove-section=.comment "${program}"
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CPACK_TARVO_OBJCOPY} failed on ${program}")
    endif()
endforeach()

# Every directory 0755, as packages have them: the install makes them
# through the builder's umask.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${root}/*")
foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
