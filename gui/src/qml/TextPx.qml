import QtQuick
import Look

// A text of the given size in px with the line height of its size tier.
Text {
    property real size: 14
    font.pixelSize: size
    lineHeightMode: Text.FixedHeight
    lineHeight: Styles.text_px_line_height(size)
}
