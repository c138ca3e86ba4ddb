# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack before it packs the staged files: removes the compilers' .comment
# sections from the programs and libraries, as Debian's own packages ship them.
# CPack has already stripped their debug symbols. A build configured without
# ROVANTA_DEBIAN_PACKAGE has not staged the packages' Debian files: it is not packed.
if(NOT CPACK_ROVANTA_DEBIAN_PACKAGE)
    message(FATAL_ERROR "This build lacks the Debian packages' own files: configure it "
                        "with -DROVANTA_DEBIAN_PACKAGE=ON (tools/build-deb.sh does)")
endif()
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file ${staged_files})
    if(IS_SYMLINK ${file})
        continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${CPACK_ROVANTA_STRIP} --remove-section=.comment
                                --remove-section=.note ${file}
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "Could not remove the .comment section of ${file}")
        endif()
        message(STATUS "Dropped the .comment section of ${file}")
    endif()
endforeach()
