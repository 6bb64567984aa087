import QtQuick 2.12

Rectangle {
    property string tag: "w0"
    color: "plum"
}
