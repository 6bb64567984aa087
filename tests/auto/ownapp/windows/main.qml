import QtQml 2.12
import QtQuick 2.12
import QtQuick.Window 2.12

// Neither a window nor an item: a root that holds windows and shows one of them itself.
QtObject {
    property var control: Window {
        width: 120
        height: 80
        visible: true
        Rectangle {
            anchors.fill: parent
            color: "steelblue"
        }
    }
    property var other: Window {
        width: 60
        height: 40
    }
}
