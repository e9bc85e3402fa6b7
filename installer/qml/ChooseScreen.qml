import QtQuick
import Look

// Choosing the drive: the release's status line, one row per drive (or the empty box), the failure of
// the last attempt and the main button.
Column {
    id: screen

    // "finding", "cant-connect" or "found".
    property string status: "finding"
    property string status_text
    // One entry per drive: title, subtitle, path, selected, too_small.
    property var rows: []
    property bool failed: false
    property string failure
    property string make_label
    property bool make_enabled: false

    signal find_again()
    signal select_disk(string path)
    signal make()

    spacing: 14

    MutedText {
        objectName: "status"
        visible: screen.status !== "cant-connect"
        width: screen.width
        text: screen.status_text
    }

    Item {
        objectName: "cant-connect"
        visible: screen.status === "cant-connect"
        width: screen.width
        height: visible ? Math.max(message.implicitHeight, find_again.height) : 0

        WindowText {
            id: message
            objectName: "cant-connect-text"
            anchors.left: parent.left
            anchors.right: find_again.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 13
            color: Colors.danger
            text: "Can't connect to the veruzIR website. Check your internet connection, then try again."
        }

        PillButton {
            id: find_again
            objectName: "find-again"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            label: "Try Again"
            onClicked: screen.find_again()
            FocusRing {}
        }
    }

    // Counted rather than listed, so a redraw with as many drives keeps the rows, and the focus on them.
    Repeater {
        model: screen.rows.length

        OptionRow {
            required property int index
            readonly property var drive: screen.rows[index] || ({})
            objectName: "disk" + index
            width: screen.width
            title: drive.title || ""
            subtitle: drive.subtitle || ""
            selected: drive.selected || false
            background: Colors.card
            opacity: drive.too_small ? 0.5 : 1
            ringed: !drive.too_small
            onClicked: if (!drive.too_small) screen.select_disk(drive.path)
        }
    }

    Rectangle {
        objectName: "empty"
        visible: screen.rows.length === 0
        width: screen.width
        height: visible ? empty_text.implicitHeight + 32 : 0
        radius: 10
        border.width: 1
        border.color: Colors.border
        color: Colors.card

        WindowText {
            id: empty_text
            objectName: "empty-text"
            x: 16
            y: 16
            width: parent.width - 32
            font.pixelSize: 14
            color: Colors.text_muted
            text: "Plug in a USB drive."
        }
    }

    Rectangle {
        objectName: "failure"
        visible: screen.failed
        width: screen.width
        height: visible ? failure_text.implicitHeight + 24 : 0
        radius: 10
        color: Colors.error_fill

        WindowText {
            id: failure_text
            objectName: "failure-text"
            x: 12
            y: 12
            width: parent.width - 24
            font.pixelSize: 13
            color: Colors.danger
            text: screen.failure
        }
    }

    ButtonRow {
        spacing: 8

        PillButton {
            objectName: "make"
            primary: true
            label: screen.make_label
            enabled_: screen.make_enabled
            onClicked: screen.make()
            FocusRing { active: screen.make_enabled }
        }
    }
}
