import QtQuick 2.12

// No width or height of its own: the implicit size is what it declares.
Item {
    id: root
    objectName: "implicit"
    implicitWidth: 200
    implicitHeight: 120
    SizeReport { item: root }
}
