# SPDX-License-Identifier: GPL-3.0-or-later
# Runs PROGRAM with an option it does not know and fails unless it ends with status 2
# and names the option on stderr, as its manual page says.
#   cmake -DPROGRAM=<path> -P check-bad-option.cmake
execute_process(COMMAND ${PROGRAM} --bogus
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 2)
    message(FATAL_ERROR "${PROGRAM} --bogus ended with ${status}, not 2: ${errors}")
endif()
if(NOT errors MATCHES "bogus")
    message(FATAL_ERROR "${PROGRAM} --bogus did not name the option: ${errors}")
endif()
message(STATUS "--bogus: ${errors}")
