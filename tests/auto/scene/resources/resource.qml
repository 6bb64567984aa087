import QtQuick 2.12

// Compiled into the scene test host; loaded as qrc:/scenes/resource.qml.
Rectangle {
    width: 90
    height: 70
    color: "goldenrod"
    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: 2000
        loops: Animation.Infinite
    }
}
