import QtQuick
import QtTest
import Look

Item {
    id: scene
    width: 400
    height: 100

    Item { id: holder; width: 200; height: 6 }

    Component {
        id: bar_component
        ProgressBar { element_id: "bar"; bar_height: 6 }
    }

    TestCase {
        name: "ProgressBar"
        when: windowShown

        function cleanup() { Motion.hold_clock(false) }

        function test_track() {
            const track = createTemporaryObject(bar_component, holder, { determinate: true, fraction: 0.5 })
            compare(track.width, 200)
            compare(track.height, 6)
            compare(track.radius, 9999)
            verify(track.clip)
            verify(Qt.colorEqual(track.color, Colors.fill))
            verify(Qt.colorEqual(track.bar.color, Colors.primary))
        }

        function test_determinate_at_once_then_springs_to_a_new_fraction() {
            const track = createTemporaryObject(bar_component, holder, { determinate: true, fraction: 0.4 })
            compare(track.bar.objectName, "bar-fill")
            // First shown: at the target width with no motion.
            compare(track.bar.width, 80)
            verify(!track.bar.spring.running)

            track.fraction = 0.9
            verify(track.bar.spring.running)
            compare(track.bar.width, 80)
            tryVerify(() => track.bar.width > 90 && track.bar.width < 170, 2000, "moving " + track.bar.width)
            tryCompare(track.bar, "width", 180, 3000)
            verify(!track.bar.spring.running)

            // Beyond the ends the target is clamped.
            track.fraction = 1.7
            tryCompare(track.bar, "width", 200, 3000)
            compare(track.bar.spring.target, 1)
        }

        function test_looping_offset_at_half_the_period() {
            // A loop shown by an earlier test may still hold its first instant for a moment.
            tryVerify(() => !Motion.has_state("bar-wait"), 1000)
            Motion.hold_clock(true)
            const track = createTemporaryObject(bar_component, holder, { determinate: false })
            compare(track.bar.objectName, "bar-wait")
            compare(track.bar.width, 60)
            compare(track.bar.x, -60)
            compare(Motion.wait_duration, 1.4)
            Motion.step_clock(0.7)
            compare(track.bar.loop.t, 0.5)
            fuzzyCompare(track.bar.x, 200 * 0.35, 1e-4)
            Motion.step_clock(1.4) // A period later: the same place.
            fuzzyCompare(track.bar.x, 200 * 0.35, 1e-4)
        }

        function test_fill_and_loop_keep_apart() {
            const track = createTemporaryObject(bar_component, holder, { determinate: true, fraction: 0.2 })
            verify(Motion.has_state("bar-fill"))
            verify(!Motion.has_state("bar-wait"))
            track.determinate = false
            verify(Motion.has_state("bar-wait"))
            // The fill's state goes once its element is no longer shown.
            tryVerify(() => !Motion.has_state("bar-fill"), 1000)
            track.fraction = 0.6
            track.determinate = true
            compare(track.bar.width, 120)
        }
    }
}
