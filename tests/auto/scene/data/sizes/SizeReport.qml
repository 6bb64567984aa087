import QtQuick 2.12
import QtQuick.Window 2.12

// Logs the item's size beside its window's, over and over, so a test can wait for one state.
Timer {
    property Item item
    interval: 50
    running: true
    repeat: true
    onTriggered: console.log("lumarin-size:", item.objectName, "item", item.width + "x"
                             + item.height, "window", item.Window.width + "x" + item.Window.height)
}
