import QtQuick 2.12
import "parts"

Rectangle {
    width: 120
    height: 80
    // Keeps frames coming, so a running scene shows in the statistics.
    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    Badge { id: badge }
    Component.onCompleted: console.log("marker main=m0 " + badge.label)
}
