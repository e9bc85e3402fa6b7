import QtQuick
import Look

// While the writer works: what it is doing, the bar, the amounts with the time left, and Stop.
Column {
    id: screen

    property string heading
    property bool determinate: false
    property real fraction: 0
    property string amounts

    signal stop()

    spacing: 14

    Heading {
        objectName: "heading"
        width: screen.width
        text: screen.heading
    }

    ProgressBar {
        objectName: "bar"
        element_id: "bar"
        width: screen.width
        bar_height: 6
        determinate: screen.determinate
        fraction: screen.fraction
        fill_color: Colors.primary
    }

    // There while the step has no amounts too, empty.
    MutedText {
        objectName: "amounts"
        width: screen.width
        text: screen.amounts
    }

    MutedText {
        width: screen.width
        text: "Don't remove the USB drive until it's finished."
    }

    ButtonRow {
        PillButton {
            objectName: "stop"
            label: "Stop"
            onClicked: screen.stop()
            FocusRing { name: "stop"; radius_px: 9999 }
        }
    }
}
