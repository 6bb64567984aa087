import QtQuick 2.15

Item {
    width: 50
    height: 50
    Component.onCompleted: console.log("lumarin-scene: the app's own file")
}
