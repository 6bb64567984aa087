import QtQuick 2.12

Text {
    property string label: "badge=b0"
    text: label
}
