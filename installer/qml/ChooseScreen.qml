import QtQuick
import Look

// Choosing the drive: the release's status line, one row per drive (or the empty box), the failure of
// the last attempt and the main button.
Column {
    id: screen

    // "finding", "failed" (the lookup) or "found".
    property string status: "finding"
    property string download_text
    // One entry per drive: title, subtitle, selected, too_small, path.
    property var rows: []
    property bool failed: false
    property string failure
    property bool make_enabled: false

    signal find_again()
    signal select_disk(string path)
    signal make()

    spacing: 14

    MutedText {
        objectName: "status"
        visible: screen.status !== "failed"
        width: screen.width
        text: screen.status === "found" ? screen.download_text : "Finding the latest veruzIR\u2026"
    }

    Item {
        objectName: "cant-connect"
        visible: screen.status === "failed"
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
            color: Palette.danger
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

    Repeater {
        model: screen.rows

        OptionRow {
            required property var modelData
            required property int index
            objectName: "disk" + index
            width: screen.width
            title: modelData.title
            subtitle: modelData.subtitle
            selected: modelData.selected
            background: Palette.card
            opacity: modelData.too_small ? 0.5 : 1
            ringed: !modelData.too_small
            onClicked: if (!modelData.too_small) screen.select_disk(modelData.path)
        }
    }

    Rectangle {
        objectName: "empty"
        visible: screen.rows.length === 0
        width: screen.width
        height: visible ? empty_text.implicitHeight + 32 : 0
        radius: 10
        border.width: 1
        border.color: Palette.border
        color: Palette.card

        WindowText {
            id: empty_text
            x: 16
            y: 16
            width: parent.width - 32
            font.pixelSize: 14
            color: Palette.text_muted
            text: "Plug in a USB drive."
        }
    }

    Rectangle {
        objectName: "failure"
        visible: screen.failed
        width: screen.width
        height: visible ? failure_text.implicitHeight + 24 : 0
        radius: 10
        color: Palette.error_fill

        WindowText {
            id: failure_text
            x: 12
            y: 12
            width: parent.width - 24
            font.pixelSize: 13
            color: Palette.danger
            text: screen.failure
        }
    }

    ButtonRow {
        spacing: 8

        PillButton {
            objectName: "make"
            primary: true
            label: screen.failed ? "Try Again" : "Make USB Drive"
            enabled_: screen.make_enabled
            onClicked: screen.make()
            FocusRing { active: screen.make_enabled }
        }
    }
}
