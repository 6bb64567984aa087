import QtQuick 2.12
import QtQuick.Window 2.12
import "style"

// The app's own scene and the served one alike: each says what it got from the files that
// the app's scene holds too.
Window {
    width: 160
    height: 90
    visible: true
    color: Theme.color
    Image {
        id: picture
        source: "picture.png"
    }
    Text {
        id: label
        text: qsTr("greeting")
    }
    Component.onCompleted: console.log("marker theme=" + Theme.color + " picture="
                                       + picture.sourceSize.width + " text=" + label.text)
}
