import QtQuick 2.0

// The image is fetched on the image reader thread; the test never answers for it.
Rectangle {
    width: 100
    height: 100
    color: "darkgreen"

    Image {
        asynchronous: true
        source: "pending.png"
    }
    Component.onCompleted: console.log("faults-quit: shown")
}
