import QtQuick 2.12
import QtQuick.Window 2.12

// The test sets the flags through the "sceneFlags" context property.
Window {
    width: 60
    height: 40
    flags: sceneFlags
}
