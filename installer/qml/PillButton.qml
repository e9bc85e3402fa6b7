import QtQuick
import Look

// The window's rounded button, primary (filled) or secondary (outlined). The caller gives it its id
// (objectName), the click and the focus ring; a disabled button is dimmed and takes no pointer.
Rectangle {
    id: button

    property string label
    property bool primary: false
    property bool enabled_: true
    signal clicked()

    enabled: enabled_
    implicitWidth: text.implicitWidth + 36
    implicitHeight: 36
    height: 36
    radius: 9999
    color: primary ? Colors.primary : (hover_fill_on ? Colors.fill : "transparent")
    border.width: primary ? 0 : 1
    border.color: Colors.border_strong
    opacity: !enabled_ ? 0.4 : (mouse.pressed ? 0.7 : (hovered && primary ? 0.86 : 1))

    readonly property bool hovered: enabled_ && mouse.containsMouse && !Interaction.keyboard
    readonly property bool hover_fill_on: hovered && !primary

    WindowText {
        id: text
        anchors.verticalCenter: parent.verticalCenter
        x: 18
        text: button.label
        font.pixelSize: 14
        font.weight: 500
        color: button.primary ? Colors.on_primary : Colors.text
        wrapMode: Text.NoWrap
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: button.enabled_
        hoverEnabled: true
        cursorShape: button.enabled_ ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
