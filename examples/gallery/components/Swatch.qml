import QtQuick 2.12

Rectangle {
    property alias label: caption.text
    property color colour: "grey"

    width: 72
    height: 72
    radius: 10
    color: colour

    Text {
        id: caption
        anchors.centerIn: parent
        color: "white"
        font.pixelSize: 18
        font.bold: true
    }
}
