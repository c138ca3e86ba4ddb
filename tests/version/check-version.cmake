# SPDX-License-Identifier: GPL-3.0-or-later
# Runs PROGRAM --version and fails unless it prints "NAME VERSION" and ends with 0; then
# PROGRAM --help, which must print a help that tells --version and end with 0. Both
# print and end, also for a program with a window (the test's display is offscreen).
#   cmake -DPROGRAM=<path> -DNAME=<name> -DVERSION=<version> -P check-version.cmake
execute_process(COMMAND ${PROGRAM} --version
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} --version ended with ${status}: ${errors}")
endif()
if(NOT output STREQUAL "${NAME} ${VERSION}\n")
    string(STRIP "${output}" output)
    message(FATAL_ERROR "${NAME} --version printed \"${output}\", "
                        "expected \"${NAME} ${VERSION}\"")
endif()
message(STATUS "${NAME} --version: ${output}")
execute_process(COMMAND ${PROGRAM} --help
    RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT help MATCHES "--version")
    message(FATAL_ERROR "${NAME} --help ended with ${status} and printed \"${help}\": ${errors}")
endif()
