import QtQuick 2.15

Rectangle {
    property string label: "badge from components"
    width: 20
    height: 20
    color: "teal"
}
