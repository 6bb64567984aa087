import QtQuick 2.12
import "parts"
import "logic.js" as Logic

Rectangle {
    width: 120
    height: 80
    color: "steelblue"

    Label {
        id: label
    }

    Text {
        text: qsTr("hello")
        onTextChanged: console.log("greeting " + text)
    }

    Component.onCompleted: console.log("marker main=m0 js=" + Logic.value + " part=" + label.tag)
}
