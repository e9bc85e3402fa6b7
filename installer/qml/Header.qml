import QtQuick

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

        WindowText {
            objectName: "title"
            text: parent.parent.title
            font.pixelSize: 20
            lineHeightMode: Text.FixedHeight
            lineHeight: 24 // 1.2 times the size
            font.weight: 700
            wrapMode: Text.NoWrap
        }

        MutedText {
            objectName: "subtitle"
            text: "Make a USB drive to try and install veruzIR"
            wrapMode: Text.NoWrap
        }
    }
}
