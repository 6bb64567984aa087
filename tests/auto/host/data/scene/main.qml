import QtQuick 2.0
import LumarinTestModule 1.0

Rectangle {
    width: 64
    height: 48
    color: "steelblue"

    Badge {}
}
