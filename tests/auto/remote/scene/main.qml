import QtQuick 2.15
import "components"
import "logic.js" as Logic

Rectangle {
    width: 160
    height: 120
    color: "white"

    Badge {
        id: badge
    }

    Image {
        id: still
        source: "images/still.png"
    }

    Image {
        id: later
        asynchronous: true
        source: "images/later.png"
        onStatusChanged: {
            if (status === Image.Ready)
                console.log("lumarin-scene: later image " + sourceSize.width + "x" + sourceSize.height)
        }
    }

    Component.onCompleted: console.log("lumarin-scene: ready " + Logic.greeting() + " " + badge.label
                                       + " still image " + still.sourceSize.width + "x"
                                       + still.sourceSize.height)
}
