import QtQuick 2.12
import QtQuick.Window 2.12

Window {
    width: 120
    height: 80
    Rectangle {
        anchors.fill: parent
        color: "darkseagreen"
    }
}
