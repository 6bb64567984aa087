import QtQuick 2.12
import QtQuick.Controls 2.12

Page {
    title: "first page"
    Label { text: title }
}
