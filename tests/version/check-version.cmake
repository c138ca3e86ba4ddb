# SPDX-License-Identifier: GPL-3.0-or-later
# Runs PROGRAM --version and fails unless it prints "NAME VERSION" and ends with 0.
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
