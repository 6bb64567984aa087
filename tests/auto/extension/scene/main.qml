import QtQuick 2.12

// Messages from the GUI thread, a worker thread (WorkerScript) and, with QML_IMPORT_TRACE set,
// the QML loader thread, which compiles what the asynchronous Loader loads.
Rectangle {
    width: 80; height: 60
    color: "teal"
    Component.onCompleted: {
        console.log("from the gui thread");
        worker.sendMessage({});
    }
    WorkerScript {
        id: worker
        source: "worker.js"
    }
    Loader {
        asynchronous: true
        source: "Later.qml"
    }
}
