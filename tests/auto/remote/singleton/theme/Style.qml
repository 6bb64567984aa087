pragma Singleton
import QtQuick 2.12

QtObject {
    property color main: "#008000"
    Component.onCompleted: console.log("lumarin-style: created " + main)
    Component.onDestruction: console.log("lumarin-style: destroyed " + main)
}
