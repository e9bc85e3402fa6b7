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
            FocusRing { name: "cancel-erase"; radius_px: 9999 }
        }

        // Not a pill button of either look: its geometry, the danger colours, and always enabled.
        PillButton {
            objectName: "erase"
            label: "Erase"
            base_fill: Colors.danger
            text_color: Colors.on_danger
            hover_style: Interaction.HoverFade
            outlined: false
            onClicked: screen.erase()
            FocusRing { name: "erase"; radius_px: 9999 }
        }
    }
}
