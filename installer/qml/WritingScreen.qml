import QtQuick
import Look

// While the writer works: what it is doing, the bar, the amounts with the time left, and Stop.
Column {
    id: screen
    property string step: "start"
    property real fraction: 0
    property string amounts: ""

    signal stop()

    spacing: 14

    Heading {
        objectName: "heading"
        width: parent.width
        text: screen.step === "prepare" ? "Preparing the USB drive\u2026"
            : screen.step === "write" ? "Downloading veruzIR\u2026"
            : screen.step === "check" ? "Verifying the USB drive\u2026"
            : "Waiting for permission\u2026"
    }

    ProgressBar {
        objectName: "bar"
        width: parent.width
        determinate: screen.step === "write" || screen.step === "check"
        fraction: screen.fraction
        height: 6
        fill: Palette.primary
    }

    MutedText {
        objectName: "amounts"
        width: parent.width
        text: screen.amounts
    }

    MutedText {
        width: parent.width
        text: "Don't remove the USB drive until it's finished."
    }

    ButtonRow {
        PillButton {
            objectName: "stop"
            label: "Stop"
            onClicked: screen.stop()
            FocusRing {}
        }
    }
}
