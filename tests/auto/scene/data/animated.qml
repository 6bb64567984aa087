import QtQuick 2.12
import QtQuick.Window 2.12

// Keeps rendering, so every statistics period has frames.
Window {
    width: 120
    height: 80
    Rectangle {
        width: 40
        height: 40
        color: "tomato"
        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 2000
            loops: Animation.Infinite
        }
    }
}
