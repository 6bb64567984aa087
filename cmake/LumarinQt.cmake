# Which Qt to build for: LUMARIN_QT_MAJOR=5 (Qt 5.15) or 6 (Qt 6.4). Left empty, Qt 5
# when it is installed, else Qt 6 (the plugin accepts only the minors its use of Qt's private API
# was checked on: plugin/CMakeLists.txt). Every target names Qt through the version-neutral `Qt::`
# targets that both Qts provide.
#
# The two builds install side by side: the plugin keeps its name and goes into each Qt's own
# qmltooling folder; everything else of the Qt 6 build carries LUMARIN_QT_SUFFIX ("-qt6") in
# its name: lumarin-qt6, lumarin-host-qt6, lib/lumarin-qt6, share/lumarin-qt6.
set(LUMARIN_QT_MAJOR "" CACHE STRING "The Qt to build for: 5 or 6 (empty: 5 when installed, else 6)")
set(lumarin_qt_components Core Gui Network Qml Quick Test)
if(LUMARIN_QT_MAJOR STREQUAL "")
    find_package(Qt5 5.15 QUIET COMPONENTS ${lumarin_qt_components} QmlDebug PacketProtocol)
    if(Qt5_FOUND)
        set(LUMARIN_QT_MAJOR 5 CACHE STRING "" FORCE)
    else()
        set(LUMARIN_QT_MAJOR 6 CACHE STRING "" FORCE)
    endif()
endif()

if(LUMARIN_QT_MAJOR STREQUAL "5")
    find_package(Qt5 5.15 REQUIRED COMPONENTS ${lumarin_qt_components} QmlDebug PacketProtocol)
    set(LUMARIN_QT_VERSION "${Qt5_VERSION}")
    set(LUMARIN_QT_SUFFIX "")
elseif(LUMARIN_QT_MAJOR STREQUAL "6")
    find_package(Qt6 6.4 REQUIRED COMPONENTS ${lumarin_qt_components} QmlDebugPrivate
                 PacketProtocolPrivate)
    set(LUMARIN_QT_VERSION "${Qt6_VERSION}")
    set(LUMARIN_QT_SUFFIX "-qt${LUMARIN_QT_MAJOR}")
else()
    message(FATAL_ERROR "LUMARIN_QT_MAJOR must be 5 or 6, not \"${LUMARIN_QT_MAJOR}\"")
endif()
message(STATUS "Lumarin: building for Qt ${LUMARIN_QT_VERSION}")

# Qt's own plugin and program folders, taken from the Qt we build against.
get_target_property(LUMARIN_QMAKE Qt${LUMARIN_QT_MAJOR}::qmake IMPORTED_LOCATION)
if(NOT LUMARIN_QMAKE)
    get_target_property(LUMARIN_QMAKE Qt${LUMARIN_QT_MAJOR}::qmake IMPORTED_LOCATION_RELEASE)
endif()
execute_process(COMMAND ${LUMARIN_QMAKE} -query QT_INSTALL_PLUGINS
                OUTPUT_VARIABLE LUMARIN_QT_PLUGIN_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${LUMARIN_QMAKE} -query QT_INSTALL_BINS
                OUTPUT_VARIABLE LUMARIN_QT_BIN_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
