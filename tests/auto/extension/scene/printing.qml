import QtQuick 2.12

// Prints, warns and fails a binding, all on the GUI thread.
Rectangle {
    width: 40; height: 30
    color: noSuchColor
    Component.onCompleted: {
        console.log("printing");
        console.warn("warning");
    }
}
