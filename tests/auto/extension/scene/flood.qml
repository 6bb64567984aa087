import QtQuick 2.12

// 100,000 console.log in one loop on the GUI thread, then, half a second later, how long the
// loop took.
Item {
    width: 40; height: 40
    property int elapsed: 0
    Component.onCompleted: {
        var start = Date.now();
        for (var i = 0; i < 100000; ++i)
            console.log("flood " + i);
        elapsed = Date.now() - start;
        report.start();
    }
    Timer {
        id: report
        interval: 500
        onTriggered: console.log("flood done in " + elapsed + " ms")
    }
}
