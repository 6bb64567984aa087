import QtQml 2.12

// The handler test holds on to the object through sceneProbe; elsewhere there is none.
QtObject {
    property int answer: 42
    Component.onCompleted: if (typeof sceneProbe !== "undefined") sceneProbe.created(this)
}
