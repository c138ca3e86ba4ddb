# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, the built-in files of a part for its source to include: each file of
# FILES (a list separated by "|") as an array of its bytes, and builtInFiles[], the arrays
# by name (the file's name without .json), in the order given, each a BuiltInFile
# { name, text }. Included in a source's anonymous namespace, after <string_view>.
# Used for the worlds, the robot profiles and the challenges:
#   cmake -DOUTPUT=builtinworlds.inc "-DFILES=a.json|b.json" -P EmbedFiles.cmake
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(table "")
foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME_WE)
    string(MAKE_C_IDENTIFIER "${name}_json" array)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "const char ${array}[] = {${bytes}};\n")
    string(APPEND table "    {\"${name}\", {${array}, sizeof ${array}}},\n")
endforeach()
set(text "// Made by cmake/EmbedFiles.cmake; not to be edited.\n"
         "struct BuiltInFile\n{\n    const char *name;\n    std::string_view text;\n};\n\n"
         "${arrays}const BuiltInFile builtInFiles[] = {\n${table}};\n")
# Written only when changed, so that an unchanged file recompiles nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
