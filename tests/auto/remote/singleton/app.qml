import QtQuick 2.12
import "theme"

// The application's own scene, with a singleton of its own.
Rectangle {
    width: 40
    height: 40
    color: Style.main
    Component.onCompleted: console.log("lumarin-app: " + Style.main)
}
