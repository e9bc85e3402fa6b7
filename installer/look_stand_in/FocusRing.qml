import QtQuick
import Look

// Makes its parent a tab stop and rings it while it has the keyboard focus.
Rectangle {
    property bool active: true
    Component.onCompleted: parent.activeFocusOnTab = Qt.binding(() => active)
    x: -4
    y: -4
    width: parent.width + 8
    height: parent.height + 8
    radius: Math.min(parent.radius + 4, height / 2)
    color: "transparent"
    border.width: 2
    border.color: Qt.rgba(Colors.ring.r, Colors.ring.g, Colors.ring.b, 0xb8 / 255)
    visible: active && parent.activeFocus
}
