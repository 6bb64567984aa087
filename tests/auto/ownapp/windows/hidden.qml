import QtQml 2.12
import QtQuick.Window 2.12

// A root that holds a window but shows none: nothing is on screen.
QtObject {
    property var later: Window {
        width: 60
        height: 40
    }
}
