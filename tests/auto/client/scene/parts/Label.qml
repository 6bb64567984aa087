import QtQuick 2.12

Text {
    property string tag: "p0"
    text: tag
}
