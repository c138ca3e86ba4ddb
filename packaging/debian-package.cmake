# The Debian package, built by CPack from what `cmake --install` installs:
#   cpack --config <build>/CPackConfig.cmake    (tools/build-deb.sh does it all)
# The libraries it needs are found by dpkg-shlibdeps (package dpkg-dev); the Qt
# parts that are loaded as plugins, not linked, are declared by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovanta-panel)
set(CPACK_PACKAGE_VENDOR "Rovanta")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
A desktop window for a small two-wheeled educational robot on a USB serial
adapter: it reads the robot's battery, obstacle, line, compass, sonar and analog
sensors and its buttons, and commands its display, LED, IR emitters, motors,
buzzer and servos, with an on-screen joystick pad to drive it.

Also installs robot-sim, a simulated robot on a pseudo-terminal, and
rovanta-port-doctor, which tells why a serial port cannot be opened and how to
fix it.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(ROVANTA_DEB_MAINTAINER "Rovanta panel developers <maintainers@rovanta.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROVANTA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ROVANTA_QT6)
    # Qt 6's window system plugins (xcb, wayland, offscreen) are a package of their own.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")

include(CPack)
