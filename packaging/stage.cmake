# Run by CPack on the staged tree of each package, after the install and
# before the files are packed, so that a package's bytes depend on the
# sources alone and not on who builds it, where or with which umask.

cmake_policy(VERSION 3.19)

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(CPACK_TARVO_RELEASE_TARBALL)
    # The release tarball: what git tracks, with the modes git gives it
    # (0644, or 0755 for a program), and nothing else that lay in the
    # source directory.
    execute_process(COMMAND git -c core.quotePath=off ls-files --stage
        WORKING_DIRECTORY "${CPACK_TARVO_SOURCE_DIR}"
        OUTPUT_VARIABLE index RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the release tarball is made from a git checkout: "
            "'git ls-files' failed in ${CPACK_TARVO_SOURCE_DIR}")
    endif()
    string(REPLACE "\n" ";" index "${index}")
    set(keep "")
    foreach(entry IN LISTS index)
        if(NOT entry MATCHES "^(100644|100755) [0-9a-f]+ [0-9]+\t(.+)$")
            continue()
        endif()
        set(path "${CMAKE_MATCH_2}")
        list(APPEND keep "${path}")
        if(CMAKE_MATCH_1 STREQUAL "100755")
            file(CHMOD "${root}/${path}" PERMISSIONS ${dir_mode})
        else()
            file(CHMOD "${root}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
        # Every directory above a tracked file stays.
        get_filename_component(parent "${path}" DIRECTORY)
        while(parent)
            list(APPEND keep "${parent}")
            get_filename_component(parent "${parent}" DIRECTORY)
        endwhile()
    endforeach()
    file(GLOB_RECURSE staged LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
    foreach(path IN LISTS staged)
        if(NOT path IN_LIST keep)
            file(REMOVE_RECURSE "${root}/${path}")
        endif()
    endforeach()
else()
    # A binary package: the program loses the .comment section, which only
    # names the compiler, as Debian's own packages lose it.
    file(GLOB programs "${root}/*${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_TARVO_PROGRAM}")
    foreach(program IN LISTS programs)
        execute_process(COMMAND "${CPACK_TARVO_OBJCOPY}" --remove-section=.comment "${program}"
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${CPACK_TARVO_OBJCOPY} failed on ${program}")
        endif()
    endforeach()
endif()

# Every directory 0755, as packages have them: the install and a checkout
# make them through the builder's umask.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${root}/*")
foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" PERMISSIONS ${dir_mode})
    endif()
endforeach()
