import QtQuick 2.12

Rectangle {
    id: root
    objectName: "tall"
    width: 320
    height: 480
    color: "steelblue"
    SizeReport { item: root }
}
