import QtQuick 2.12
import QtQuick.Window 2.12

// A text in a font of the scene's own: each scene says which font it got and how wide the word
// is in it, once the font is there.
Window {
    width: 200
    height: 60
    visible: true
    FontLoader {
        id: loader
        source: "font.ttf"
    }
    TextMetrics {
        id: metrics
        font.family: loader.name
        font.pixelSize: 20
        text: "Lumarin"
    }
    Text {
        text: metrics.text
        font: metrics.font
    }
    Component.onCompleted: console.log("marker font=" + loader.name + " width="
                                       + metrics.advanceWidth.toFixed(2))
}
