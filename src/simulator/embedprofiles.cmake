# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, the built-in profiles for profile.cpp to include: each file of FILES (a
# list separated by "|") as an array of its bytes, and builtInFiles[], the arrays by
# name (the file's name without .json), in the order given.
#   cmake -DOUTPUT=builtinprofiles.inc "-DFILES=a.json|b.json" -P embedprofiles.cmake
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
file(WRITE ${OUTPUT} "// Made by embedprofiles.cmake from profiles/; do not edit.\n"
                     "${arrays}const BuiltInFile builtInFiles[] = {\n${table}};\n")
