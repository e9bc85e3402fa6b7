import QtQuick

// A screen's heading: 15 px, weight 600, in the window's text colour.
WindowText {
    font.pixelSize: 15
    font.weight: 600
}
