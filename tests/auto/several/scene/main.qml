import QtQuick 2.12

Rectangle {
    width: 100
    height: 60
    color: "orange"
    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    Component.onCompleted: console.log("marker v0")
}
