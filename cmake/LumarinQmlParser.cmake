# Qt's QML parser (QQmlJS::Engine, Lexer, Parser) for the client's syntax check, as the target
# lumarin_qmlparser.
add_library(lumarin_qmlparser INTERFACE)
if(LUMARIN_QT_MAJOR STREQUAL "5")
    # Qt 5 has it as a static library. Debian's Qt5QmlDevTools package names its Qt Core
    # dependency with an unexpanded qmake variable ("$$[QT_HOST_LIBS]/libQt5Core.so"), which
    # breaks every link: name it properly.
    find_package(Qt5 5.15 REQUIRED COMPONENTS QmlDevTools)
    find_package(Threads REQUIRED)
    set_target_properties(Qt5::QmlDevTools PROPERTIES
        INTERFACE_LINK_OPTIONS ""
        INTERFACE_LINK_LIBRARIES "Qt5::Core;Threads::Threads"
        IMPORTED_LINK_INTERFACE_LIBRARIES_RELEASE "Qt5::Core;Threads::Threads")
    target_link_libraries(lumarin_qmlparser INTERFACE Qt5::QmlDevToolsPrivate)
else()
    # Qt 6 exports it from Qt Qml itself.
    target_link_libraries(lumarin_qmlparser INTERFACE Qt::QmlPrivate)
endif()
