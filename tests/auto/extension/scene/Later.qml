import QtQuick 2.12

Item {
    Component.onCompleted: console.info("the asynchronous loader is done")
}
