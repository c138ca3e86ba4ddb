# SPDX-License-Identifier: GPL-3.0-or-later
# rovanta_add_test(): one CTest test, set up the same way everywhere.
#
#   rovanta_add_test(NAME <name>
#       [SOURCES <file>...] [LIBRARIES <target>...]
#       [COMMAND <command> <argument>...] [PYTHON <module>]
#       [TOOLS <target>...] [ENVIRONMENT <VARIABLE=value>...]
#       [TIMEOUT <seconds>] [LABELS <label>...] [PROPERTIES <property> <value>...])
#
# With SOURCES, a Qt Test program called <name> is built from them, linked with Qt::Test,
# the LIBRARIES and the testkit library (testkit/; the panel's helpers are testkit_panel,
# named in LIBRARIES), and run as the test. COMMAND runs anything else instead (the
# program's own path is $<TARGET_FILE:name>); PYTHON runs "python3 -m unittest -v
# <module>" in the calling folder with the built Python module and testkit/ on PYTHONPATH.
#
# TOOLS names the project's programs the test starts: each one's path reaches the test
# in the environment variable ROVANTA_TEST_<TARGET>, the target's name in capitals with
# "-" as "_" (robot-sim: ROVANTA_TEST_ROBOT_SIM, rovanta-port-doctor:
# ROVANTA_TEST_ROVANTA_PORT_DOCTOR), and a built test program depends on them. The
# tests read them with toolPath() (testkit/toolpaths.h) or tool_path()
# (testkit/toolpaths.py), which fail with the variable's name when it is missing.
#
# Every test runs headless (QT_QPA_PLATFORM=offscreen unless ENVIRONMENT names another
# platform) with a timeout of 120 s unless TIMEOUT says otherwise, and carries the labels
# in ROVANTA_TEST_LABELS (set per folder: "ctest -L robot-sim") and in LABELS.

# The variable that carries a tool's path to the tests.
function(rovanta_test_tool_variable target result)
    string(TOUPPER "ROVANTA_TEST_${target}" variable)
    string(REPLACE "-" "_" variable "${variable}")
    set(${result} ${variable} PARENT_SCOPE)
endfunction()

function(rovanta_add_test)
    cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;PYTHON;TIMEOUT"
        "SOURCES;LIBRARIES;COMMAND;TOOLS;ENVIRONMENT;LABELS;PROPERTIES")
    if(NOT test_NAME)
        message(FATAL_ERROR "rovanta_add_test: NAME is missing")
    endif()
    if(test_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "rovanta_add_test(${test_NAME}): unknown ${test_UNPARSED_ARGUMENTS}")
    endif()
    set(name ${test_NAME})

    set(environment ${test_ENVIRONMENT})
    if(NOT environment MATCHES "(^|;)QT_QPA_PLATFORM=")
        list(APPEND environment "QT_QPA_PLATFORM=offscreen")
    endif()
    foreach(tool ${test_TOOLS})
        rovanta_test_tool_variable(${tool} variable)
        list(APPEND environment "${variable}=$<TARGET_FILE:${tool}>")
    endforeach()

    if(test_SOURCES)
        add_executable(${name} ${test_SOURCES})
        target_link_libraries(${name} PRIVATE ${test_LIBRARIES} testkit Qt::Test)
        if(test_TOOLS)
            add_dependencies(${name} ${test_TOOLS})
        endif()
    endif()

    if(test_PYTHON)
        add_test(NAME ${name}
            COMMAND ${ROVANTA_PYTHON} -m unittest -v ${test_PYTHON}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND environment
            "PYTHONPATH=${ROVANTA_PYTHONPATH}:${PROJECT_SOURCE_DIR}/testkit"
            "PYTHONDONTWRITEBYTECODE=1")
        list(APPEND test_LABELS python)
    elseif(test_COMMAND)
        add_test(NAME ${name} COMMAND ${test_COMMAND})
    elseif(test_SOURCES)
        add_test(NAME ${name} COMMAND ${name})
    else()
        message(FATAL_ERROR "rovanta_add_test(${name}): SOURCES, COMMAND or PYTHON is missing")
    endif()

    if(NOT test_TIMEOUT)
        set(test_TIMEOUT 120)
    endif()
    set(labels ${ROVANTA_TEST_LABELS} ${test_LABELS})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${environment}"
        TIMEOUT ${test_TIMEOUT}
        ${test_PROPERTIES})
    if(labels)
        set_tests_properties(${name} PROPERTIES LABELS "${labels}")
    endif()
endfunction()
