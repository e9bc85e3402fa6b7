import QtQuick
import Look

// One choice of a single-choice list: a bordered row with the round marker (dotted when chosen),
// a title and a subtitle. The caller adds the focus ring and may set base_background.
Rectangle {
    id: row

    // The element id: name with the row's index.
    property string name
    property int element_index: 0
    property string title
    property string subtitle
    property bool selected: false
    // The text colour the row's title inherits from the element it is drawn in.
    property color text_color: Colors.text
    readonly property var look: Styles.option_row(selected)
    property color base_background: look.background
    readonly property alias hovered: interaction.hovered
    readonly property alias pressed: interaction.pressed
    signal clicked()

    implicitWidth: look.padding * 2 + marker.width + look.gap + Math.max(title_text.implicitWidth, subtitle_text.implicitWidth)
    implicitHeight: Math.max(marker.y + marker.height, column.y + column.height) + look.padding
    radius: look.radius
    border.width: look.border_width
    border.color: look.border_color
    color: interaction.resolved_background
    opacity: interaction.resolved_opacity

    Interaction {
        id: interaction
        anchors.fill: parent
        base_background: row.base_background
        hover_style: Interaction.HoverFill
        pressed_style: Interaction.PressTint
        element_id: Focus.id_text(row.name, row.element_index)
        pointing_hand: row.look.pointing_hand
        onClicked: row.clicked()
    }

    // Shown only in a chosen row's marker; otherwise the marker has no child.
    property Rectangle dot: Rectangle {
        objectName: "dot"
        anchors.centerIn: parent
        width: row.look.dot_size
        height: row.look.dot_size
        radius: row.look.dot_radius
        color: row.look.dot_color
    }

    Rectangle {
        id: marker
        objectName: "marker"
        // The row lines its children up at the top; the margin puts the marker 2 px lower.
        x: row.look.padding
        y: row.look.padding + row.look.marker_margin_top
        width: row.look.marker_size
        height: row.look.marker_size
        radius: row.look.marker_radius
        color: "transparent"
        border.width: row.look.marker_border_width
        border.color: row.look.marker_border_color
        children: row.look.has_dot ? [row.dot] : []
    }

    Item {
        id: column
        objectName: "column"
        x: marker.x + marker.width + row.look.gap
        y: row.look.padding
        // Grows into the rest of the row and shrinks below its content, down to its 0 px minimum.
        width: Math.max(row.look.column_min_width, row.width - x - row.look.padding)
        height: title_text.height + row.look.column_gap + subtitle_text.height

        Text {
            id: title_text
            objectName: "title"
            width: column.width
            text: row.title
            wrapMode: Text.Wrap
            font.pixelSize: row.look.title_size
            font.weight: row.look.title_weight
            color: row.text_color
        }
        Text {
            id: subtitle_text
            objectName: "subtitle"
            y: title_text.height + row.look.column_gap
            width: column.width
            text: row.subtitle
            wrapMode: Text.Wrap
            font.pixelSize: row.look.subtitle_size
            color: row.look.subtitle_color
        }
    }
}
