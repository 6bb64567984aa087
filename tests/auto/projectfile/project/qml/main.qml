import QtQuick 2.12
import Widgets 1.0
import "../shared/util.js" as Util

Widget {
    id: widget
    width: 80
    height: 40
    Image { source: "picture.png" }
    Component.onCompleted: console.log("project marker w=" + widget.tag + " u=" + Util.tag())
}
