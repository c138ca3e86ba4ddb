# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for the files that the build makes for the packages: rovanta_write_if_changed
# and rovanta_gzip.
include_guard(GLOBAL)

# Writes <content> to <file> only when it changed, so that what is made from the file
# is not made again at every configure.
function(rovanta_write_if_changed file content)
    file(WRITE ${file}.new "${content}")
    configure_file(${file}.new ${file} COPYONLY)
    file(REMOVE ${file}.new)
endfunction()

# Compresses a file of the build tree into <file>.gz at build time, the way Debian
# ships documents: gzip -9n, without the name and time stamp. The caller lists
# <file>.gz in a target of its folder.
find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
    message(FATAL_ERROR "gzip is needed to compress the man pages and changelogs")
endif()

function(rovanta_gzip file)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${GZIP_PROGRAM} -9nkf ${file}
        DEPENDS ${file}
        COMMENT "Compressing ${name}"
        VERBATIM)
endfunction()
