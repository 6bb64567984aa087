import QtQuick 2.12
import Widgets 1.0

Widget {
    width: 80
    height: 40
    Component.onCompleted: console.log("project marker other " + tag)
}
