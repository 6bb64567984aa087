import QtQuick 2.15

Text {
    property string shared: common.value
    text: "leaf 1"

    Shared {
        id: common
    }
}
