# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source or header in one of FOLDERS (a list separated by '|') includes a
# Qt header, so that code meant to build without Qt (for WebAssembly too) stays so:
#   cmake "-DFOLDERS=src/simulator|src/record" -P NoQtIncludes.cmake
string(REPLACE "|" ";" folders "${FOLDERS}")
set(found "")
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files "${folder}/*.h" "${folder}/*.cpp" "${folder}/*.hpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q|Qt)[A-Za-z]")
        if(lines)
            list(APPEND found "${file}: ${lines}")
        endif()
    endforeach()
endforeach()
if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "Qt included where it must not be:\n${found}")
endif()
message(STATUS "no Qt header in ${FOLDERS}")
