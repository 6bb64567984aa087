import QtQuick 2.12

Rectangle {
    width: 100.6
    height: 50.4
    color: "steelblue"
}
