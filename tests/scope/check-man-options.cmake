# SPDX-License-Identifier: GPL-3.0-or-later
# The options that the manual page's OPTIONS list of a Qt program (robot-sim,
# rovanta-port-doctor, rovanta-scope) has, against those of its --help, which its
# command-line parser writes: the same names, but for Qt's own --help-all.
#   cmake -DPROGRAM=<path> -DPAGE=<man page> -P check-man-options.cmake
function(option_names text result)
    string(REGEX MATCHALL "(^|[^a-z0-9-])--?[a-z][a-z0-9-]*" words "${text}")
    set(names)
    foreach(word IN LISTS words)
        string(REGEX REPLACE "^[^-]" "" word "${word}")
        list(APPEND names "${word}")
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(REMOVE_ITEM names --help-all)
    list(SORT names)
    set(${result} "${names}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} --help
    RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help ended with ${status}: ${errors}")
endif()
# The option lines of the help: "  -h, --help    Displays ...", their names only.
string(REGEX MATCHALL "\n  +-[^\n]*" lines "${help}")
set(helped)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n +((-[a-zA-Z-]+( <[^>]*>)?(, )?)+).*" "\\1" names "${line}")
    string(APPEND helped " ${names}")
endforeach()
option_names("${helped}" from_help)

# The tags of the OPTIONS section's list: the line after each .TP.
file(STRINGS ${PAGE} page)
set(section "")
set(tag_next FALSE)
set(tags)
foreach(line IN LISTS page)
    if(line MATCHES "^\\.SH ")
        set(section "${line}")
    elseif(tag_next AND section MATCHES "OPTIONS")
        string(REPLACE "\\-" "-" line "${line}")
        string(APPEND tags " ${line}")
    endif()
    set(tag_next FALSE)
    if(line STREQUAL ".TP")
        set(tag_next TRUE)
    endif()
endforeach()
option_names("${tags}" from_page)

if(NOT from_help STREQUAL from_page)
    message(FATAL_ERROR "${PAGE} lists ${from_page}; ${PROGRAM} --help lists ${from_help}")
endif()
message(STATUS "${PAGE}: ${from_page}")
