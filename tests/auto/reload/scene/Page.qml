import QtQuick 2.15
import "parts"

Text {
    text: "page 1, " + common.value

    Shared {
        id: common
    }
}
