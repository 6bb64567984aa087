// A scene with the state a user navigates to: a TabBar, a ListView, a StackView whose pages
// come from files, and input on the page on top. While drive.js says so, a load puts it into
// the state the user would have reached by hand, once the scene is made (what the scene does
// while it is made is the file's, not the user's). It prints its state whenever that changes.
import QtQuick 2.12
import QtQuick.Controls 2.12
import "drive.js" as Drive

Item {
    id: root
    width: 640
    height: 480

    // The state the tests look at, as one line of JSON.
    readonly property string report: {
        var list = findList();
        var page = stack.currentItem;
        return JSON.stringify({
            "tab": tabs.currentIndex,
            "list": list ? { "index": list.currentIndex, "y": Math.round(list.contentY) } : null,
            "depth": stack.depth,
            "title": page ? page.title : null,
            "text": page && page.field ? page.field.text : null,
            "checked": page && page.box ? page.box.checked : null
        });
    }
    onReportChanged: console.log("state " + report)

    // By name, so that a save may take the list out.
    function findList() {
        for (var i = 0; i < root.children.length; ++i) {
            if (root.children[i].objectName === "list")
                return root.children[i];
        }
        return null;
    }

    TabBar {
        id: tabs
        width: parent.width
        TabButton { text: "One" }
        TabButton { text: "Two" }
        TabButton { text: "Three" }
    }

    ListView {
        objectName: "list"
        y: 40
        width: parent.width
        height: 100
        clip: true
        model: 100
        delegate: Text { height: 20; text: "row " + index }
    }

    StackView {
        id: stack
        y: 140
        width: parent.width
        height: 340
        // A string: Qt 6.4 does not take a url-typed initial item.
        initialItem: "PageOne.qml"
    }

    function drive() {
        tabs.currentIndex = 2;
        // Item 40 chosen, then scrolled away from it.
        var list = findList();
        list.currentIndex = 40;
        list.positionViewAtIndex(30, ListView.Beginning);
        stack.push(Qt.resolvedUrl("PageTwo.qml"), {}, StackView.Immediate);
        stack.push(Qt.resolvedUrl("PageThree.qml"), {}, StackView.Immediate);
        stack.currentItem.field.text = "typed by the user";
        stack.currentItem.box.checked = true;
    }

    Component.onCompleted: {
        if (Drive.drive)
            Qt.callLater(drive);
        console.log("state " + report);
    }
}
