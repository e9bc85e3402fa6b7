import QtQuick
import Look

// The track with either the fill, which follows the fraction on a spring, or the looping bar.
// Their motion is kept under "{element_id}-fill" and "{element_id}-wait".
Rectangle {
    id: track

    property string element_id
    property bool determinate: false
    property real fraction: 0
    property real bar_height: 6
    property color fill_color: Colors.primary
    readonly property Item bar: content.item

    width: parent ? parent.width : 0
    height: bar_height
    radius: 9999
    color: Colors.fill
    clip: true

    // Sized by its item, so the fill and the looping bar keep their own widths.
    Loader {
        id: content
        sourceComponent: track.determinate ? fill_component : wait_component
    }

    Component {
        id: fill_component
        Rectangle {
            objectName: "bar-fill"
            property alias spring: spring
            height: track.height
            radius: 9999
            color: track.fill_color
            width: track.width * Motion.fill_fraction(spring.value)
            Spring {
                id: spring
                element_id: Motion.fill_id(track.element_id)
                stiffness: Motion.fill_stiffness
                damping: Motion.fill_damping
                mass: 1
                rest_precision: 0.001
                target: Motion.fill_target(track.fraction)
            }
        }
    }

    Component {
        id: wait_component
        Rectangle {
            objectName: "bar-wait"
            property alias loop: loop
            y: 0
            height: track.height
            width: track.width * 0.3
            radius: 9999
            color: track.fill_color
            x: track.width * Motion.wait_offset(loop.t)
            RepeatingAnimation {
                id: loop
                element_id: Motion.wait_id(track.element_id)
                duration: Motion.wait_duration
            }
        }
    }
}
