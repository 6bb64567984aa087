import QtQuick 2.12
import QtQuick.Controls 2.12

Page {
    property alias field: field
    property alias box: box

    title: "third page"
    Column {
        Label { text: title }
        TextField { id: field; text: "" }
        CheckBox { id: box; text: "remember" }
    }
}
