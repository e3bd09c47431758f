# Run by CPack on the staged tree, after the install and before the files are
# packed: every directory becomes 0755, as Debian's packages have them.  The
# install makes directories through the umask, so without this a builder
# whose umask is 077 would ship 0700 directories, and two builders with
# different umasks would make different bytes.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" DIRECTORY_PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
