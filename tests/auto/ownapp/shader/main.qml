import QtQuick 2.12
import QtQuick.Window 2.12

// A shader of the scene's own file, as it renders: once on screen, each scene grabs the effect
// into a picture in the folder named after the scene's file on the app's command line, and says
// where.
Window {
    width: 64
    height: 64
    visible: true
    ShaderEffect {
        id: effect
        width: 64
        height: 64
        fragmentShader: Qt.resolvedUrl("color.frag")
    }
    Component.onCompleted: {
        const folder = Qt.application.arguments[Qt.application.arguments.length - 1];
        const picture = folder + "/grab-" + Date.now() + "-" + Math.floor(Math.random() * 1e9)
                      + ".png";
        effect.grabToImage(function(result) {
            result.saveToFile(picture);
            console.log("marker grab=" + picture);
        });
    }
}
