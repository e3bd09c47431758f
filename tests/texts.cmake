# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Makes texts.hpp, the C++ tests' view of texts.txt (tarvo's texts on the
# test side): a constant of tarvo_test::text for each line, the line's name
# with its text as a string literal, its quotes escaped and each \n kept as
# C's own escape.  The file is written only where its content changes.
function(tarvo_test_texts source output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(STRINGS "${source}" lines ENCODING UTF-8)
    set(constants "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([a-z_]+)\t(.+)$")
            message(FATAL_ERROR "${source}: not a name, a tab and a text: \"${line}\"")
        endif()
        set(name "${CMAKE_MATCH_1}")
        set(text "${CMAKE_MATCH_2}")
        string(REPLACE "\\n" "" bare "${text}")
        if(bare MATCHES "\\\\")
            message(FATAL_ERROR "${source}: ${name}: a backslash that is not \\n")
        endif()
        string(REPLACE "\"" "\\\"" text "${text}")
        string(APPEND constants "inline constexpr const char* ${name} = \"${text}\";\n")
    endforeach()
    if(constants STREQUAL "")
        message(FATAL_ERROR "${source}: no texts")
    endif()
    file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT "// Made by the build from tests/texts.txt (tests/texts.cmake): edit that file.
#ifndef TARVO_TESTS_TEXTS_HPP
#define TARVO_TESTS_TEXTS_HPP

namespace tarvo_test::text {

${constants}
}  // namespace tarvo_test::text

#endif  // TARVO_TESTS_TEXTS_HPP
")
endfunction()
