import QtQuick 2.15
import "parts"
import "mod"
import "logic.js" as Logic
import "library.js" as Library

// Prints what every part of it shows, once it is complete: a reload compared with a fresh
// start of the same files prints the same line.
Item {
    width: 200
    height: 100

    Leaf {
        id: leaf
    }
    Shared {
        id: shared
    }
    Loader {
        id: page
        source: "Page.qml"
    }
    Thing {
        id: thing
    }

    Component.onCompleted: console.log("state " + JSON.stringify({
        "leaf": leaf.text,
        "shared": shared.value + " " + leaf.shared,
        "page": page.item ? page.item.text : null,
        "thing": thing.text,
        "theme": Theme.value,
        "logic": Logic.value(),
        "library": Library.next()
    }))
}
