pragma Singleton
import QtQuick 2.12

QtObject {
    property color color: "green"
}
