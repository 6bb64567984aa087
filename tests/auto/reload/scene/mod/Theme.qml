pragma Singleton
import QtQuick 2.15

QtObject {
    property string value: "theme 1"
}
