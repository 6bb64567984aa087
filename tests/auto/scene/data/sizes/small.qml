import QtQuick 2.12

Rectangle {
    id: root
    objectName: "small"
    width: 64
    height: 64
    color: "tomato"
    SizeReport { item: root }
}
