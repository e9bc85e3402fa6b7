pragma Singleton
import QtQuick

QtObject {
    property bool keyboard: false
}
