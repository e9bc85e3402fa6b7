import QtQuick
import Look

// Text as the window's root sets it for everything inside: the Geist family in the window's text colour.
// Qt Quick's Text does not inherit from its parent, so every text of the window starts from this one.
Text {
    font.family: "Geist"
    color: Colors.text
    wrapMode: Text.Wrap
}
