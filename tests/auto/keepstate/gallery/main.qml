// A scene of the shape of Qt's Controls gallery: a drawer with a list of pages, a stack, a
// menu, dialogs with standard buttons, and input whose state a reload keeps.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

Item {
    id: window
    width: 360
    height: 520

    ToolBar {
        id: bar
        width: parent.width
        RowLayout {
            anchors.fill: parent
            ToolButton { text: "\u2630"; onClicked: drawer.open() }
            Label { text: "Gallery"; Layout.fillWidth: true }
            ToolButton {
                text: "\u22ee"
                onClicked: menu.open()
                Menu {
                    id: menu
                    Action { text: "Settings"; onTriggered: settings.open() }
                    Action { text: "About"; onTriggered: about.open() }
                }
            }
        }
    }

    Drawer {
        id: drawer
        width: 200
        height: window.height
        ListView {
            anchors.fill: parent
            model: 30
            delegate: ItemDelegate { width: parent.width; text: "Page " + index }
        }
    }

    StackView {
        anchors.fill: parent
        anchors.topMargin: bar.height
        initialItem: Pane {
            Column {
                spacing: 8
                TextField { text: "typed" }
                ComboBox { model: ["Default", "Material", "Universal"] }
                CheckBox { text: "checked" }
                Slider { value: 0.5 }
                SpinBox { value: 3 }
            }
        }
    }

    Dialog {
        id: settings
        title: "Settings"
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        ComboBox { model: ["Default", "Material"] }
    }

    Dialog {
        id: about
        title: "About"
        standardButtons: Dialog.Close
        Label { text: "A gallery of controls" }
    }
}
