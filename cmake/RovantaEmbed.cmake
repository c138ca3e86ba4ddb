# SPDX-License-Identifier: GPL-3.0-or-later
# rovanta_embed_files(OUTPUT COMMENT FILE...): OUTPUT, in the calling folder's build
# folder, made by EmbedFiles.cmake from the files given, for a source of that folder to
# include (the built-in worlds, profiles and challenges).
function(rovanta_embed_files output comment)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DFILES=$<JOIN:${ARGN},|>"
                -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
        DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
        COMMENT "${comment}"
        VERBATIM)
endfunction()
