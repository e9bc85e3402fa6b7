import QtQuick
import Look

// The mark: a dark tile holding an outlined square and a small solid one. In the dark theme a faint
// 1 px ring sets the tile off from the equally dark background.
Rectangle {
    width: 40
    height: 40
    radius: 55 / 6
    color: "#14171e"
    border.width: 0

    // The ring shadow: white at alpha 0x24, no offset, no blur, spread 1 px.
    Rectangle {
        objectName: "logo-ring"
        visible: Colors.dark
        x: -1
        y: -1
        width: parent.width + 2
        height: parent.height + 2
        radius: parent.radius + 1
        color: "transparent"
        border.width: 1
        border.color: "#24ffffff"
        z: -1
    }

    Rectangle {
        x: 20 / 3
        y: 20 / 3
        width: 80 / 3
        height: 80 / 3
        radius: 7.5
        color: "transparent"
        border.width: 10 / 3
        border.color: "#ffffff"
    }

    Rectangle {
        x: 56 / 3
        y: 56 / 3
        width: 25 / 3
        height: 25 / 3
        radius: 7 / 3
        color: "#ffffff"
    }
}
