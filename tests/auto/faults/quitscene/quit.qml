import QtQuick 2.0
import QtQuick.Window 2.2

// Closes the app's last window, which ends lumarin-host as it ends most apps.
Item {
    id: root
    width: 50
    height: 50

    Timer {
        interval: 50
        running: true
        onTriggered: {
            console.log("faults-quit: quitting")
            root.Window.window.close()
        }
    }
}
