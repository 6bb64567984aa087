import QtQuick 2.12

Rectangle {
    width: 120
    height: 80
    color: "teal"
    Component.onCompleted: console.log("preload scene: shown")
}
