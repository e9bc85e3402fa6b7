import QtQuick
import Look

// The secondary line of text: 13 px in the muted colour.
WindowText {
    font.pixelSize: 13
    color: Colors.text_muted
}
