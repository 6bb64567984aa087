import QtQuick 2.15

Text {
    text: "thing 1"
}
