import QtQuick
import Look

// The logo, the title with the release's name once it is known, and the subtitle.
Row {
    property string title: "veruzIR"

    spacing: 12

    Logo {
        anchors.verticalCenter: parent.verticalCenter
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        TextPx {
            objectName: "title"
            size: 20
            text: parent.parent.title
            font.family: "Geist"
            font.weight: 700
            color: Colors.text
        }

        MutedText {
            objectName: "subtitle"
            text: "Make a USB drive to try and install veruzIR"
            wrapMode: Text.NoWrap
        }
    }
}
