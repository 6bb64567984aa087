# `cpack -G DEB` in the build folder makes a Debian package of everything `cmake --install`
# installs: the programs into /usr/bin, the debug service plugin into the qmltooling folder of
# the Qt it was built against, the preload library into /usr/lib/lumarin and the examples into
# /usr/share/lumarin/examples. The Qt 6 build's package is lumarin-qt6, and every name in it
# but the plugin's carries the suffix "-qt6", so the two install side by side.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/" DESTINATION share/lumarin${LUMARIN_QT_SUFFIX}/examples
        PATTERN "CMakeLists.txt" EXCLUDE)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumarin${LUMARIN_QT_SUFFIX}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kestrova")
set(CPACK_PACKAGE_CONTACT "Lumarin developers <lumarin@kestrova.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live preview for Qt Quick: runs QML from your folder inside a running app")
set(CPACK_PACKAGE_DESCRIPTION "Lumarin serves a project folder to a Qt Quick app through a \
QML debug service and reloads the scene on every save, showing errors and frame times as they \
happen.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_STRIP_FILES ON)
# Named rather than computed with dpkg-shlibdeps, so packaging needs nothing beyond the build's
# own packages. The QML modules are what lumarin-host and the examples import.
if(LUMARIN_QT_MAJOR STREQUAL "5")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt5core5a (>= 5.15), libqt5gui5 (>= 5.15), libqt5network5 (>= 5.15), "
        "libqt5qml5 (>= 5.15), libqt5quick5 (>= 5.15), "
        "qml-module-qtquick2 (>= 5.15), qml-module-qtquick-window2 (>= 5.15)")
else()
    # Qt 6 keeps the debug connector's plugins (qmldbg_server, qmldbg_tcp) in a package of
    # their own.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6network6 (>= 6.4), "
        "libqt6qml6 (>= 6.4), libqt6quick6 (>= 6.4), qt6-qmltooling-plugins (>= 6.4), "
        "qml6-module-qtquick (>= 6.4), qml6-module-qtquick-window (>= 6.4)")
endif()
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
# Only the install tree goes into the package: no tests, no benchmarks.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
