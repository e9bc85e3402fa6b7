import QtQuick
import Look

Rectangle {
    id: row
    property string title
    property string subtitle
    property bool selected: false
    property color background: Colors.card
    property bool ringed: true
    signal clicked()
    height: column.implicitHeight + 24
    radius: 10
    border.width: 1
    border.color: selected ? Colors.text : Colors.border
    color: mouse.pressed ? Qt.rgba(Colors.text.r, Colors.text.g, Colors.text.b, 0x24 / 255)
        : mouse.containsMouse ? Colors.fill : background
    Rectangle {
        x: 12; y: 14; width: 16; height: 16; radius: 9999
        border.width: 1; border.color: row.selected ? Colors.text : Colors.text_faint; color: "transparent"
        Rectangle { visible: row.selected; anchors.centerIn: parent; width: 8; height: 8; radius: 9999; color: Colors.text }
    }
    Column {
        id: column
        x: 40; y: 12; width: row.width - 52; spacing: 2
        Text { text: row.title; font.family: "Geist"; font.pixelSize: 14; font.weight: 600; color: Colors.text; width: parent.width; elide: Text.ElideRight }
        Text { text: row.subtitle; font.family: "Geist"; font.pixelSize: 13; color: Colors.text_muted; width: parent.width; elide: Text.ElideRight }
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: row.clicked() }
    FocusRing { active: row.ringed }
}
