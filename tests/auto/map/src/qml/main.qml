import QtQuick 2.12

Rectangle {
    width: 100
    height: 60
    Badge { id: badge }
    Image { source: "escape.png" }
    Component.onCompleted: console.log("marker local v0 " + badge.label)
}
