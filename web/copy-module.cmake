# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DWASM_BUILD=DIR -DSITE=DIR -P copy-module.cmake: brings the wasm preset's
# module of the simulator up to date and copies it into the site.
if(NOT EXISTS ${WASM_BUILD}/CMakeCache.txt)
    message(STATUS "No WebAssembly build in ${WASM_BUILD} (cmake --preset wasm): "
                   "the page has no simulator")
    file(REMOVE ${SITE}/rovanta-sim.mjs ${SITE}/rovanta-sim.wasm)
    return()
endif()
# All of it rather than the module's target alone: building all first brings the build's
# own files up to date, so that a wasm build made before the module existed knows it.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WASM_BUILD}
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "The WebAssembly build of the simulator's module failed:\n${log}")
endif()
foreach(file rovanta-sim.mjs rovanta-sim.wasm)
    file(COPY_FILE ${WASM_BUILD}/web/core/${file} ${SITE}/${file} ONLY_IF_DIFFERENT)
endforeach()
