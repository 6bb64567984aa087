import QtQuick 2.12

Rectangle {
    width: 100
    height: 60
    Component.onCompleted: console.log("marker compiled")
}
