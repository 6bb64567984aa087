import QtQuick 2.0

Rectangle {
    width: 8
    height: 8
    color: "gold"
}
