import QtQuick
import Look

// The keyboard focus ring, the last child of its element: the element becomes the tab stop of its
// id's focus handle, and the ring shows while it holds the focus and the keyboard was used last.
Rectangle {
    id: ring

    // The element id: name, with element_index when it has one (-1: none).
    property string name
    property int element_index: -1
    // The element's top-left corner radius, in px or in rem; both NaN: none set.
    property real radius_px: NaN
    property real radius_rem: NaN
    readonly property alias shown: state.shown
    readonly property alias id_text: state.id_text
    readonly property var geometry: Styles.ring_geometry(parent ? parent.width : 0, parent ? parent.height : 0,
        radius_px, radius_rem)

    FocusRingState {
        id: state
        element: ring.parent
        name: ring.name
        index: ring.element_index
    }

    x: geometry.x
    y: geometry.y
    width: geometry.width
    height: geometry.height
    radius: geometry.radius
    z: 1000
    color: "transparent"
    border.width: 2
    border.color: Colors.ring_color
    visible: state.shown
}
