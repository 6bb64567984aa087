import QtQuick 2.12

Rectangle {
    width: 200
    height: 60
    Text {
        objectName: "greeting"
        text: qsTr("Good morning")
        // End-to-end tests read the text from the host's output.
        onTextChanged: console.log("greeting: " + text)
        Component.onCompleted: console.log("greeting: " + text)
    }
}
