# SPDX-License-Identifier: GPL-3.0-or-later
# Every program with a wrong command line: each ends with status 2, prints nothing on
# stdout and one line on stderr that starts with the program's name and names what is
# wrong, as their manual pages say. No display is there, so that a program that made
# its window before it checked the line would fail here.
#   cmake -DROBOT_SIM=<path> -DROVANTA=<path> -DPORT_DOCTOR=<path> -DSCOPE=<path>
#         -P check-bad-option.cmake
# A row: the program's variable | its arguments, split by commas | the line's start.
set(cases
    "ROBOT_SIM|--bogus|robot-sim: Unknown option 'bogus'."
    "ROBOT_SIM|--seed|robot-sim: Missing value after '--seed'."
    "PORT_DOCTOR|--bogus|rovanta-port-doctor: Unknown option 'bogus'."
    "SCOPE|--bogus|rovanta-scope: Unknown option 'bogus'."
    "SCOPE|--port|rovanta-scope: Missing value after '--port'."
    "SCOPE|--baud,fast|rovanta-scope: --baud fast: must be a whole number, 1 or more"
    "SCOPE|a.csv,b.csv,c.csv|rovanta-scope: unexpected argument c.csv"
    "SCOPE|--follow,a.csv,b.csv|rovanta-scope: unexpected argument b.csv"
    "ROVANTA|--bogus|rovanta: unknown option --bogus"
    "ROVANTA|read,battery,--timeout|rovanta: --timeout needs a value"
    "ROVANTA|run,--bogus,true|rovanta run: unknown option --bogus"
    "ROVANTA|run,--seed|rovanta run: --seed needs a value"
    "ROVANTA|grade,--bogus|rovanta grade: unknown option --bogus"
    "ROVANTA|grade,line-lap,x,--out|rovanta grade: --out needs a value"
    "ROVANTA|replay,--bogus|rovanta replay: unknown option --bogus"
    "ROVANTA|replay,a.csv,--record|rovanta replay: --record needs a value")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 variable)
    list(GET fields 1 arguments)
    list(GET fields 2 expected)
    string(REPLACE "," ";" arguments "${arguments}")
    set(program "${${variable}}")
    if(NOT program)
        message(FATAL_ERROR "${variable} is not set to the program's path")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                            QT_QPA_PLATFORM=xcb ${program} ${arguments}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
    string(REPLACE ";" " " line "${arguments}")
    get_filename_component(name "${program}" NAME)
    string(FIND "${errors}" "\n" newline)
    string(LENGTH "${errors}" length)
    math(EXPR last "${length} - 1")
    string(FIND "${errors}" "${expected}" at)
    if(NOT status EQUAL 2 OR NOT output STREQUAL "" OR NOT at EQUAL 0
       OR NOT newline EQUAL last)
        # Each row is tried; the script fails at its end if one did not pass.
        message(SEND_ERROR "${name} ${line}: status ${status}, stdout \"${output}\", "
                           "stderr \"${errors}\"; expected status 2, nothing on stdout and "
                           "one line on stderr that starts \"${expected}\"")
    else()
        message(STATUS "${name} ${line}: ${errors}")
    endif()
endforeach()
