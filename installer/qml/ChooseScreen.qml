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

    // The rings reach this far beyond their rows.
    readonly property real ring_room: Styles.ring_outset
    // The height left for the drive list by the status line, the failure box and the main button.
    readonly property real list_room: height - (status === "cant-connect" ? cant_connect.height : status_line.height)
        - buttons.height - 2 * spacing - (failed ? failure_box.height + spacing : 0)

    MutedText {
        id: status_line
        objectName: "status"
        visible: screen.status !== "cant-connect"
        width: screen.width
        text: screen.status_text
    }

    Item {
        id: cant_connect
        objectName: "cant-connect"
        visible: screen.status === "cant-connect"
        width: screen.width
        height: Math.max(message.implicitHeight, find_again.height)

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
            FocusRing { name: "find-again"; radius_px: 9999 }
        }
    }

    // The drive rows, or the empty box, in an area of their own that scrolls when they don't fit:
    // the status line above and the main button below stay in the window. The area reaches the
    // rings' width beyond the rows on every side, so a ring is never cut off at its edge.
    Item {
        id: list_area
        objectName: "drive-list"
        width: screen.width
        height: Math.min(rows.height, Math.max(0, screen.list_room))
        readonly property bool scrolls: rows.height > height

        Flickable {
            id: list
            objectName: "drive-list-view"
            x: -screen.ring_room
            y: -screen.ring_room
            width: parent.width + 2 * screen.ring_room
            height: parent.height + 2 * screen.ring_room
            contentWidth: width
            contentHeight: rows.height + 2 * screen.ring_room
            clip: true
            interactive: list_area.scrolls
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: rows
                x: screen.ring_room
                y: screen.ring_room
                width: list_area.width
                spacing: 14

                // Counted rather than listed, so a redraw with as many drives keeps the rows, and the focus on them.
                Repeater {
                    model: screen.rows.length

                    Loader {
                        id: slot
                        required property int index
                        readonly property var drive: screen.rows[index] || ({})
                        width: rows.width
                        // A drive too small for the release is dimmed and can't be chosen: no ring, no tab stop.
                        sourceComponent: drive.too_small ? small_row : ringed_row
                    }
                }

                Rectangle {
                    objectName: "empty"
                    visible: screen.rows.length === 0
                    width: rows.width
                    height: empty_text.implicitHeight + 32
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
            }
        }

        // Where the list stands when it scrolls: a thin bar beside the rows.
        Rectangle {
            objectName: "drive-list-bar"
            visible: list_area.scrolls
            x: list_area.width + screen.ring_room + 2
            y: list.visibleArea.yPosition * list.height - screen.ring_room
            width: 3
            height: list.visibleArea.heightRatio * list.height
            radius: 9999
            color: Colors.text_faint
        }
    }

    // Brings a focused row, with its ring, into the list's view.
    function keep_in_view(row) {
        const top = row.mapToItem(list.contentItem, 0, 0).y - ring_room
        const bottom = top + row.height + 2 * ring_room
        if (top < list.contentY)
            list.contentY = top
        else if (bottom > list.contentY + list.height)
            list.contentY = bottom - list.height
    }

    Component {
        id: ringed_row

        OptionRow {
            readonly property var drive: parent.drive
            objectName: "disk" + parent.index
            name: "disk"
            element_index: parent.index
            title: drive.title || ""
            subtitle: drive.subtitle || ""
            selected: drive.selected || false
            base_background: Colors.card
            onClicked: screen.select_disk(drive.path)
            onActiveFocusChanged: if (activeFocus) screen.keep_in_view(this)
            FocusRing { name: "disk"; element_index: parent.element_index; radius_px: 10 }
        }
    }

    Component {
        id: small_row

        OptionRow {
            readonly property var drive: parent.drive
            objectName: "disk" + parent.index
            name: "disk"
            element_index: parent.index
            title: drive.title || ""
            subtitle: drive.subtitle || ""
            selected: drive.selected || false
            base_background: Colors.card
            opacity: 0.5
        }
    }

    Rectangle {
        id: failure_box
        objectName: "failure"
        visible: screen.failed
        width: screen.width
        height: failure_text.implicitHeight + 24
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
        id: buttons
        spacing: 8

        // Disabled, the main button has no ring and is no tab stop.
        Loader {
            sourceComponent: screen.make_enabled ? enabled_make : disabled_make
        }
    }

    Component {
        id: enabled_make

        PillButton {
            objectName: "make"
            primary: true
            label: screen.make_label
            onClicked: screen.make()
            FocusRing { name: "make"; radius_px: 9999 }
        }
    }

    Component {
        id: disabled_make

        PillButton {
            objectName: "make"
            primary: true
            label: screen.make_label
            enabled_: false
        }
    }
}
