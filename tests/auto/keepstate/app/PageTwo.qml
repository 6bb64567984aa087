import QtQuick 2.12
import QtQuick.Controls 2.12

Page {
    title: "second page"
    Label { text: title }
}
