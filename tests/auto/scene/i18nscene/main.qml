import QtQuick 2.12

Rectangle {
    width: 200
    height: 60
    Text {
        objectName: "greeting"
        text: qsTr("Good morning")
    }
}
