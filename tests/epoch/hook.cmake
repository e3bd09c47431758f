# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Given to tests/epoch/check.cmake's configure runs as CMAKE_PROJECT_INCLUDE:
# notes in $TARVO_EPOCH_LOG, once the top CMakeLists.txt and all that it
# reads are done, whether SOURCE_DATE_EPOCH is set, and with what value, as
# whatever the builder configures after it in the same process inherits it.
function(tarvo_epoch_note)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        file(APPEND "$ENV{TARVO_EPOCH_LOG}" "end of configure: set to '$ENV{SOURCE_DATE_EPOCH}'\n")
    else()
        file(APPEND "$ENV{TARVO_EPOCH_LOG}" "end of configure: unset\n")
    endif()
endfunction()
cmake_language(DEFER CALL tarvo_epoch_note)
