import QtQuick 2.0
import "logic.js" as Logic

// Logs what it got from each of its files. later/token.txt is read a moment after the scene is
// shown (the app blocks in the read until it has the file), so a test can catch the app waiting
// for it; it lies in a folder the app never lists, so no client sends it along unasked.
Rectangle {
    width: 120
    height: 80
    color: "steelblue"

    function readLater() {
        var xhr = new XMLHttpRequest()
        xhr.onreadystatechange = function() {
            if (xhr.readyState === XMLHttpRequest.DONE)
                console.log("faults-scene: late " + (xhr.responseText || "failed"))
        }
        xhr.open("GET", Qt.resolvedUrl("later/token.txt"))
        xhr.send()
    }

    Timer {
        id: later
        interval: 50
        onTriggered: readLater()
    }
    Component.onCompleted: {
        console.log("faults-scene: ready " + Logic.token)
        later.start()
    }
}
