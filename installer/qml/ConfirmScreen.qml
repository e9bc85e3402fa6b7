import QtQuick
import Look

// The last word before the drive is erased: Cancel, or Erase in the danger colours.
Column {
    id: screen

    property string heading
    property string warning

    signal cancel()
    signal erase()

    spacing: 14

    Heading {
        objectName: "heading"
        width: screen.width
        text: screen.heading
    }

    MutedText {
        objectName: "warning"
        width: screen.width
        text: screen.warning
    }

    ButtonRow {
        spacing: 8

        PillButton {
            objectName: "cancel-erase"
            label: "Cancel"
            onClicked: screen.cancel()
            FocusRing {}
        }

        // The geometry of a pill button in the danger colours; always enabled.
        Rectangle {
            id: erase
            objectName: "erase"
            readonly property string label: "Erase"
            readonly property bool hovered: mouse.containsMouse && !Interaction.keyboard
            implicitWidth: erase_text.implicitWidth + 36
            width: implicitWidth
            height: 36
            radius: 9999
            color: Colors.danger
            opacity: mouse.pressed ? 0.7 : (hovered ? 0.86 : 1)

            WindowText {
                id: erase_text
                anchors.verticalCenter: parent.verticalCenter
                x: 18
                text: erase.label
                font.pixelSize: 14
                font.weight: 500
                color: Colors.on_danger
                wrapMode: Text.NoWrap
            }

            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: screen.erase()
            }

            FocusRing {}
        }
    }
}
