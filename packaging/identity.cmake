# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The builder's own identity, "Name <address>", as Debian's tools take it
# (DEBFULLNAME and DEBEMAIL, or a DEBEMAIL of the form "Name <address>"), or
# else git's (user.name and user.email); empty where none is known.
# packaging/changelog.cmake takes it as the packages' maintainer where the
# builder names none (TARVO_MAINTAINER); run alone, it prints it, so that CI
# signs as the build would and supplies its own fallback only where this
# finds none:
#
#   cmake -P packaging/identity.cmake

function(tarvo_builder_identity result)
    set(identity "")
    if(NOT "$ENV{DEBEMAIL}" STREQUAL "")
        if("$ENV{DEBEMAIL}" MATCHES "<.*>")
            set(identity "$ENV{DEBEMAIL}")
        elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
            set(identity "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
        endif()
    endif()
    find_program(GIT_EXECUTABLE git)
    if(identity STREQUAL "" AND GIT_EXECUTABLE)
        execute_process(COMMAND "${GIT_EXECUTABLE}" config user.name
            WORKING_DIRECTORY "${CMAKE_CURRENT_FUNCTION_LIST_DIR}" OUTPUT_VARIABLE name
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND "${GIT_EXECUTABLE}" config user.email
            WORKING_DIRECTORY "${CMAKE_CURRENT_FUNCTION_LIST_DIR}" OUTPUT_VARIABLE email
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT name STREQUAL "" AND NOT email STREQUAL "")
            set(identity "${name} <${email}>")
        endif()
    endif()
    set(${result} "${identity}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    tarvo_builder_identity(identity)
    if(NOT identity STREQUAL "")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${identity}")
    endif()
endif()
