import QtQuick 2.12
import "util.js" as Util

Rectangle {
    width: 120
    height: 80
    color: "steelblue"
    // Keeps frames coming, so a running scene shows in the statistics.
    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    Component.onCompleted: console.log("marker main=m0 js=" + Util.version())
}
