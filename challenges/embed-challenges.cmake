# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, a C++ source holding each of the challenge files CHALLENGES (a list,
# separated by '|') as a raw string, with the file's name without ".json" as the
# challenge's name, as worlds/embed-worlds.cmake does for the worlds:
#   cmake -DOUTPUT=builtinchallenges.cpp "-DCHALLENGES=a.json|b.json" -P embed-challenges.cmake
string(REPLACE "|" ";" challenges "${CHALLENGES}")
set(text "// Made by challenges/embed-challenges.cmake from the files in challenges/; not to be edited.\n")
string(APPEND text "namespace Grading {\n\nstruct BuiltInChallengeText\n{\n    const char *name;\n")
string(APPEND text "    const char *json;\n};\n\n")
string(APPEND text "extern const BuiltInChallengeText builtInChallengeTexts[];\n")
string(APPEND text "extern const int builtInChallengeCount;\n\n")
string(APPEND text "const BuiltInChallengeText builtInChallengeTexts[] = {\n")
set(count 0)
foreach(file IN LISTS challenges)
    get_filename_component(name "${file}" NAME_WE)
    file(READ "${file}" json)
    string(FIND "${json}" ")challenge\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${file} holds the raw string's end )challenge\"")
    endif()
    string(APPEND text "    {\"${name}\", R\"challenge(${json})challenge\"},\n")
    math(EXPR count "${count} + 1")
endforeach()
string(APPEND text "};\n\nconst int builtInChallengeCount = ${count};\n\n} // namespace Grading\n")
# Written only when changed, so that an unchanged challenge recompiles nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
