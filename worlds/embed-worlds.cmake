# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, a C++ source holding each of the world files WORLDS (a list, separated
# by '|') as a raw string, with the file's name without ".json" as the world's name:
#   cmake -DOUTPUT=builtinworlds.cpp "-DWORLDS=a.json|b.json" -P embed-worlds.cmake
string(REPLACE "|" ";" worlds "${WORLDS}")
set(text "// Made by worlds/embed-worlds.cmake from the files in worlds/; not to be edited.\n")
string(APPEND text "namespace RobotSim {\n\nstruct BuiltInWorldText\n{\n    const char *name;\n")
string(APPEND text "    const char *json;\n};\n\nextern const BuiltInWorldText builtInWorldTexts[];\n")
string(APPEND text "extern const int builtInWorldCount;\n\nconst BuiltInWorldText builtInWorldTexts[] = {\n")
set(count 0)
foreach(file IN LISTS worlds)
    get_filename_component(name "${file}" NAME_WE)
    file(READ "${file}" json)
    string(FIND "${json}" ")world\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${file} holds the raw string's end )world\"")
    endif()
    string(APPEND text "    {\"${name}\", R\"world(${json})world\"},\n")
    math(EXPR count "${count} + 1")
endforeach()
string(APPEND text "};\n\nconst int builtInWorldCount = ${count};\n\n} // namespace RobotSim\n")
# Written only when changed, so that an unchanged world recompiles nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
