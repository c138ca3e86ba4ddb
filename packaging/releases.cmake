# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the release history from CHANGELOG.md, the one place where releases are
# written down; the package changelogs and the software centre's release list are
# made from it. Each release is a section, newest first:
#
#   ## 1.2.0 (2026-12-15)
#
#   - One change per item, wrapped at 78 columns and continued on lines
#     indented by two spaces.
#
# Sets ROVANTA_RELEASES (the versions, newest first) and, for each version V,
# ROVANTA_RELEASE_<V>_DATE (YYYY-MM-DD) and ROVANTA_RELEASE_<V>_NOTES (its items, as
# written). The newest release must be the project's version.

set(ROVANTA_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ROVANTA_CHANGELOG})

function(rovanta_changelog_error message)
    message(FATAL_ERROR "CHANGELOG.md: ${message}")
endfunction()

# Checks the items of one release: "- " items with two-space continuations, no blank
# lines, and no line longer than 78 columns (the Debian changelog indents by two).
function(rovanta_check_release_notes version notes)
    if(notes STREQUAL "")
        rovanta_changelog_error("release ${version} lists no changes")
    endif()
    if(notes MATCHES "(^|\n)([^- \n]|-[^ \n]|-\n| [^ ]|   )")
        rovanta_changelog_error("release ${version}: each line starts with \"- \" "
                                "or continues an item with two spaces")
    endif()
    if(notes MATCHES "\n\n")
        rovanta_changelog_error("release ${version} has a blank line among its items")
    endif()
    string(REPEAT "[^\n]" 79 too_long)
    if(notes MATCHES "${too_long}")
        rovanta_changelog_error("release ${version} has a line longer than 78 columns")
    endif()
endfunction()

function(rovanta_read_releases)
    file(READ ${ROVANTA_CHANGELOG} text)
    set(rest "\n${text}")
    set(releases)
    while(TRUE)
        string(FIND "${rest}" "\n## " start)
        if(start EQUAL -1)
            break()
        endif()
        math(EXPR start "${start} + 1")
        string(SUBSTRING "${rest}" ${start} -1 rest)
        string(FIND "${rest}" "\n" end_of_header)
        string(SUBSTRING "${rest}" 0 ${end_of_header} header)
        string(SUBSTRING "${rest}" ${end_of_header} -1 rest)
        string(FIND "${rest}" "\n## " next)
        string(SUBSTRING "${rest}" 0 ${next} notes)
        string(STRIP "${notes}" notes)

        set(date_pattern "[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]")
        if(NOT header MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\((${date_pattern})\\)$")
            rovanta_changelog_error("\"${header}\" is not \"## VERSION (YYYY-MM-DD)\"")
        endif()
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        if(version IN_LIST releases)
            rovanta_changelog_error("release ${version} is listed twice")
        endif()
        rovanta_check_release_notes(${version} "${notes}")
        list(APPEND releases ${version})
        set(ROVANTA_RELEASE_${version}_DATE ${date} PARENT_SCOPE)
        set(ROVANTA_RELEASE_${version}_NOTES "${notes}" PARENT_SCOPE)
    endwhile()

    if(NOT releases)
        rovanta_changelog_error("no \"## VERSION (YYYY-MM-DD)\" section")
    endif()
    list(GET releases 0 newest)
    if(NOT newest STREQUAL PROJECT_VERSION)
        rovanta_changelog_error("the newest release is ${newest}, but the project's "
                                "version is ${PROJECT_VERSION}: add a section for it")
    endif()
    set(ROVANTA_RELEASES ${releases} PARENT_SCOPE)
endfunction()

# Sets <out> to a YYYY-MM-DD date as RFC 5322 writes it ("Tue, 15 Dec 2026"), without
# the time. The day of the week comes from Sakamoto's method.
function(rovanta_rfc_date date out)
    string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-(0*([0-9]+))$" ignored ${date})
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(two_digit_day ${CMAKE_MATCH_3})
    set(day ${CMAKE_MATCH_4})
    math(EXPR month_index "${month} - 1")
    if(month_index LESS 0 OR month_index GREATER 11)
        rovanta_changelog_error("${date} has no month ${month}")
    endif()
    set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET month_names ${month_index} month_name)

    set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    list(GET month_offsets ${month_index} offset)
    set(y ${year})
    if(month LESS 3)
        math(EXPR y "${year} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
    list(GET weekday_names ${weekday} weekday_name)
    set(${out} "${weekday_name}, ${two_digit_day} ${month_name} ${year}" PARENT_SCOPE)
endfunction()

rovanta_read_releases()
