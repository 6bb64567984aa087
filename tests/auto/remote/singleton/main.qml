import QtQuick 2.12
import "theme"

Rectangle {
    width: 40
    height: 40
    color: Style.main
    Component.onCompleted: console.log("lumarin-style: main " + Style.main)
}
