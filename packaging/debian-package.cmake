# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages, built by CPack from what `cmake --install` installs, one
# package per install component:
#   cpack --config <build>/CPackConfig.cmake    (tools/build-deb.sh does it all)
#
# What is installed without naming a component belongs to the component "panel",
# the package rovanta-panel. To ship another package, install its files with
# COMPONENT <name> and add a rovanta_debian_package(<name> ...) call beside the
# panel's below. Every package gets the copyright file and both changelogs in
# /usr/share/doc/<package>/, and the lintian overrides of packaging/lintian/all-packages
# and packaging/lintian/<package> (each override with a comment saying why). The Debian
# changelog and the overrides are installed only when ROVANTA_DEBIAN_PACKAGE is ON, as
# tools/build-deb.sh sets it; CPack refuses to pack a build configured without it.
#
# The libraries a package needs are found by dpkg-shlibdeps (package dpkg-dev); the
# Qt parts that are loaded as plugins, not linked, are declared by hand.
include(${CMAKE_CURRENT_LIST_DIR}/buildfiles.cmake)

set(ROVANTA_DEB_MAINTAINER "Rovanta panel developers <maintainers@rovanta.invalid>"
    CACHE STRING "Maintainer field of the Debian packages and their changelog")
# The Debian revision: the packages are made once for each release.
set(ROVANTA_DEB_REVISION 1)

# The changelogs in /usr/share/doc/<package>/: CHANGELOG.md itself as the upstream
# changelog, and the Debian changelog made from its releases.
set(ROVANTA_DOC_DIR ${PROJECT_BINARY_DIR}/packaging/doc)
configure_file(${ROVANTA_CHANGELOG} ${ROVANTA_DOC_DIR}/changelog COPYONLY)
set(debian_changelog "")
foreach(version ${ROVANTA_RELEASES})
    set(items "\n${ROVANTA_RELEASE_${version}_NOTES}")
    string(REPLACE "\n  " "\n    " items "${items}")
    string(REPLACE "\n- " "\n  * " items "${items}")
    rovanta_rfc_date(${ROVANTA_RELEASE_${version}_DATE} date)
    string(APPEND debian_changelog
        "${PROJECT_NAME} (${version}-${ROVANTA_DEB_REVISION}) unstable; urgency=medium\n"
        "${items}\n\n -- ${ROVANTA_DEB_MAINTAINER}  ${date} 12:00:00 +0000\n\n")
endforeach()
string(STRIP "${debian_changelog}" debian_changelog)
rovanta_write_if_changed(${ROVANTA_DOC_DIR}/changelog.Debian "${debian_changelog}\n")
rovanta_gzip(${ROVANTA_DOC_DIR}/changelog)
rovanta_gzip(${ROVANTA_DOC_DIR}/changelog.Debian)
add_custom_target(package-changelogs ALL DEPENDS
    ${ROVANTA_DOC_DIR}/changelog.gz ${ROVANTA_DOC_DIR}/changelog.Debian.gz)

# Installs a package's copyright file and changelog into /usr/share/doc/<package>/;
# in the package build, also its Debian changelog and its lintian overrides: those of
# every package, then the package's own.
function(rovanta_install_package_documents component package)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${ROVANTA_DOC_DIR}/changelog.gz
        DESTINATION ${doc_dir} COMPONENT ${component})
    if(NOT ROVANTA_DEBIAN_PACKAGE)
        return()
    endif()
    install(FILES ${ROVANTA_DOC_DIR}/changelog.Debian.gz
        DESTINATION ${doc_dir} COMPONENT ${component})

    set(overrides "")
    foreach(list all-packages ${package})
        set(file ${PROJECT_SOURCE_DIR}/packaging/lintian/${list})
        if(EXISTS ${file})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
            file(READ ${file} text)
            string(APPEND overrides "${text}")
        endif()
    endforeach()
    set(overrides_file ${PROJECT_BINARY_DIR}/packaging/lintian/${package})
    rovanta_write_if_changed(${overrides_file} "${overrides}")
    install(FILES ${overrides_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        COMPONENT ${component})
endfunction()

# rovanta_debian_package(<component> NAME <package> SECTION <section>
#                        SUMMARY <one line> DESCRIPTION <paragraphs>
#                        [DEPENDS <relations>] [RECOMMENDS <relations>])
# Declares the package made from an install component and installs its documents.
# The summary holds at most 80 characters, each description line at most 79 (the
# package's control file indents them by one space); empty lines part paragraphs.
# More CPACK_DEBIAN_<COMPONENT>_* settings may follow the call.
function(rovanta_debian_package component)
    cmake_parse_arguments(PARSE_ARGV 1 arg ""
        "NAME;SECTION;SUMMARY;DESCRIPTION;DEPENDS;RECOMMENDS" "")
    string(LENGTH "${arg_SUMMARY}" summary_length)
    string(REPEAT "[^\n]" 80 too_long)
    if(summary_length GREATER 80 OR arg_DESCRIPTION MATCHES "${too_long}")
        message(FATAL_ERROR "The description of ${arg_NAME} has a line that is too long")
    endif()

    string(TOUPPER ${component} upper)
    set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}" PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_RECOMMENDS "${arg_RECOMMENDS}" PARENT_SCOPE)
    if(NOT arg_NAME STREQUAL PROJECT_NAME)
        set(CPACK_DEBIAN_${upper}_PACKAGE_SOURCE ${PROJECT_NAME} PARENT_SCOPE)
    endif()
    rovanta_install_package_documents(${component} ${arg_NAME})
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Rovanta")
# Each package's summary is the first line of its own description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_ROVANTA_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/drop-comment-sections.cmake)
set(CPACK_ROVANTA_DEBIAN_PACKAGE ${ROVANTA_DEBIAN_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROVANTA_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROVANTA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENTS_ALL)

# The client library's packages. dpkg-shlibdeps finds the library in the build (it is
# in no installed package yet) and leaves it out of the dependencies, which are
# therefore written here: each package that uses it needs this very version.
set(client_version "${PROJECT_VERSION}-${ROVANTA_DEB_REVISION}")
# Named after the library's SONAME, librovanta_client.so.<SOVERSION>.
if(TARGET rovanta_client)
    get_target_property(client_soversion rovanta_client SOVERSION)
    set(client_package librovanta-client${client_soversion})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/client)
if(TARGET rovanta_client)
    set(client_about [[
A C++ library that drives a small two-wheeled educational robot over its serial
line: one blocking call per command of the robot, for its sensors, display,
LED, IR emitters, motors, buzzer and servos, with a timeout and clear errors.
]])
    rovanta_debian_package(client
        NAME ${client_package}
        SECTION libs
        SUMMARY "Rovanta educational robot: client library"
        DESCRIPTION "${client_about}\nThis package holds the shared library.")
    # The shlibs file that other packages' dpkg-shlibdeps reads (CPack makes it for
    # every package, but only this one has a library with a SONAME).
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # ldconfig runs once the library is installed or removed; the symbols file tells
    # other packages' dpkg-shlibdeps the first version with each symbol they use.
    set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA
        ${PROJECT_SOURCE_DIR}/src/client/debian/triggers
        ${PROJECT_SOURCE_DIR}/src/client/debian/symbols)
    set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_STRICT_PERMISSION ON)

    rovanta_debian_package(development
        NAME librovanta-client-dev
        SECTION libdevel
        SUMMARY "Rovanta educational robot: client library, development files"
        DESCRIPTION "${client_about}
This package holds the headers, the CMake package (find_package(Rovanta) gives
Rovanta::Client) and the pkg-config file rovanta-client."
        DEPENDS "${client_package} (= ${client_version})")
endif()
if(TARGET rovanta_python)
    rovanta_debian_package(python
        NAME python3-rovanta
        SECTION python
        SUMMARY "Rovanta educational robot: Python module"
        DESCRIPTION [[
The Python module rovanta drives a small two-wheeled educational robot over its
serial line: rovanta.Robot has one method per command of the robot, for its
sensors, display, LED, IR emitters, motors, buzzer and servos, and stops the
motors at the end of a with block.]]
        DEPENDS "${client_package} (= ${client_version}), ${ROVANTA_PYTHON_DEPENDS}")
endif()

# robot-sim --sandbox runs programs under bwrap, with util-linux's prlimit and setpriv.
set(panel_depends "bubblewrap")
if(ROVANTA_QT6)
    # Qt 6's window system plugins (xcb, wayland, offscreen) are a package of their own.
    string(APPEND panel_depends ", qt6-qpa-plugins")
endif()
if(TARGET rovanta)
    # The rovanta command comes with the panel.
    string(JOIN ", " panel_depends ${panel_depends} "${client_package} (= ${client_version})")
endif()
rovanta_debian_package(panel
    NAME ${PROJECT_NAME}
    SECTION education
    SUMMARY "${PROJECT_DESCRIPTION}"
    DESCRIPTION [[
A desktop window for a small two-wheeled educational robot on a USB serial
adapter: it reads the robot's battery, obstacle, line, compass, sonar and
analog sensors and its buttons, and commands its display, LED, IR emitters,
motors, buzzer and servos, with an on-screen joystick pad to drive it.

Also installs rovanta, which drives the robot from the shell, robot-sim, a
simulated robot on a pseudo-terminal, rovanta-port-doctor, which tells why
a serial port cannot be opened and how to fix it, and rovanta-scope, which
plots the robot's readings as they come and replays recorded runs.]]
    DEPENDS "${panel_depends}"
    RECOMMENDS hicolor-icon-theme)

include(CPack)
