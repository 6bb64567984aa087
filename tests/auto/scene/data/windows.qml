import QtQml 2.12
import QtQuick 2.12
import QtQuick.Window 2.12

// A root that is neither a window nor an item and shows its windows itself; with windowsShown
// false it has nothing on screen.
QtObject {
    property var hidden: Window {
        objectName: "hidden"
        width: 60
        height: 40
    }
    property var main: Window {
        objectName: "main"
        width: 90
        height: 70
        visible: typeof windowsShown === "undefined" || windowsShown
    }
}
