import QtQuick
import Look

// The window's rounded button, primary (filled) or secondary (outlined). The caller names it
// (objectName, the element id) and gives it its click and its focus ring. A disabled button is
// dimmed and has no pointing hand, no hover and no pressed look, and its clicks do nothing.
Rectangle {
    id: button

    property string label
    property bool primary: false
    property bool enabled_: true
    // The fill and the text colour; the pill button's are those of its look, the Erase button's its own.
    property color base_fill: primary ? Colors.primary : "transparent"
    property color text_color: primary ? Colors.on_primary : Colors.text
    property int hover_style: primary ? Interaction.HoverFade : Interaction.HoverFill
    property bool outlined: !primary
    readonly property alias hovered: interaction.hovered
    readonly property alias pressed: interaction.pressed
    signal clicked()

    // Whole pixels, so the outline's sides land on whole pixels in a right-aligned row.
    implicitWidth: Math.ceil(text.implicitWidth) + 36
    width: implicitWidth
    height: 36
    radius: 9999
    color: interaction.resolved_background
    opacity: interaction.resolved_opacity
    border.width: outlined ? 1 : 0
    border.color: Colors.border_strong

    Interaction {
        id: interaction
        anchors.fill: parent
        base_background: button.base_fill
        base_opacity: button.enabled_ ? 1 : 0.4
        hover_style: button.enabled_ ? button.hover_style : Interaction.NoHover
        pressed_style: button.enabled_ ? Interaction.PressFade : Interaction.NoPressed
        element_id: Focus.id_text(button.objectName)
        pointing_hand: button.enabled_
        onClicked: if (button.enabled_) button.clicked()
    }

    WindowText {
        id: text
        anchors.verticalCenter: parent.verticalCenter
        x: 18
        text: button.label
        font.pixelSize: 14
        font.weight: 500
        color: button.text_color
        wrapMode: Text.NoWrap
    }
}
