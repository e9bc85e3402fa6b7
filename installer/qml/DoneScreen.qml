import QtQuick
import Look

// The drive is made: how to start a computer from it, and Make Another.
Column {
    id: screen

    signal make_another()

    spacing: 14

    Row {
        spacing: 10

        Rectangle {
            objectName: "success-dot"
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 9999
            color: Colors.success
        }

        Heading {
            objectName: "heading"
            text: "Your USB drive is ready"
            wrapMode: Text.NoWrap
        }
    }

    MutedText {
        objectName: "step1"
        width: screen.width
        text: "1. Leave the USB drive plugged in and restart the computer. As it starts, press F12, F9 or Esc (depending on the computer), then choose the USB drive."
    }

    MutedText {
        objectName: "step2"
        width: screen.width
        text: "2. If Secure Boot is on, a blue screen appears once to enroll veruzIR's key. Choose Enroll key from disk, the USB drive, orvel-key.cer, then Continue and Yes."
    }

    MutedText {
        objectName: "step3"
        width: screen.width
        text: "3. Click Try veruzIR to look around, or Install veruzIR to put it on the computer's disk, next to Windows or instead of it. While you try it, nothing is saved and the disk isn't changed."
    }

    ButtonRow {
        PillButton {
            objectName: "again"
            label: "Make Another"
            onClicked: screen.make_another()
            FocusRing { name: "again"; radius_px: 9999 }
        }
    }
}
