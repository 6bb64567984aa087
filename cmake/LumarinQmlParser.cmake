# Qt's QML parser as a static library (QQmlJS::Engine, Lexer, Parser), for the client's syntax
# check. Debian's Qt5QmlDevTools package names its Qt Core dependency with an unexpanded qmake
# variable ("$$[QT_HOST_LIBS]/libQt5Core.so"), which breaks every link: name it properly.
find_package(Qt5 5.15 REQUIRED COMPONENTS QmlDevTools)
find_package(Threads REQUIRED)
set_target_properties(Qt5::QmlDevTools PROPERTIES
    INTERFACE_LINK_OPTIONS ""
    INTERFACE_LINK_LIBRARIES "Qt5::Core;Threads::Threads"
    IMPORTED_LINK_INTERFACE_LIBRARIES_RELEASE "Qt5::Core;Threads::Threads")
