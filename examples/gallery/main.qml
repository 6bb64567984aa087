// The bundled example: edit any of its files while `lumarin run` shows it, and save.
import QtQuick 2.12
import "components"
import "palette.js" as Palette

Rectangle {
    id: root
    width: 520
    height: 340
    color: Palette.background

    Column {
        anchors.centerIn: parent
        spacing: 18

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 14

            Spinner {
                source: "images/lumarin.png"
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Hello from Lumarin")
                color: Palette.text
                font.pixelSize: 30
                font.bold: true
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Edit examples/gallery/main.qml and save: this scene reloads.")
            color: Palette.muted
            font.pixelSize: 15
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            Repeater {
                model: Palette.swatches

                Swatch {
                    colour: modelData
                    label: Palette.describe(index)
                }
            }
        }
    }

    Component.onCompleted: console.log("gallery ready: " + Palette.swatches.length + " swatches")
}
