import QtQuick
import QtTest
import Look
import LookTest

Rectangle {
    id: scene
    width: 400
    height: 300
    color: "white"

    Rectangle {
        id: make
        objectName: "make"
        x: 20; y: 40; width: 100; height: 36
        radius: 9999
        color: "white"
        FocusRing { id: make_ring; name: "make"; radius_px: 9999 }
    }

    Rectangle {
        id: disk
        objectName: "disk"
        x: 20; y: 120; width: 200; height: 50
        radius: 10
        color: "white"
        FocusRing { id: disk_ring; name: "disk"; element_index: 0; radius_px: 10 }
    }

    Component {
        id: later_component
        Rectangle {
            width: 50; height: 20
            FocusRing { name: "later" }
        }
    }

    TestCase {
        id: test
        name: "FocusRing"
        when: windowShown

        readonly property string ring_file: TestSupport.env("XDG_RUNTIME_DIR") + "/" + TestSupport.program_stem() + "-ring"

        // The ring file's content since the last call, and takes it away, so rewrites would show.
        function take_ring_file() {
            const text = TestSupport.read_file(ring_file)
            TestSupport.remove_file(ring_file)
            return text
        }

        function test_a_ring_per_handle() {
            compare(make_ring.id_text, 'Name("make")')
            compare(disk_ring.id_text, 'NamedInteger("disk", 0)')
            verify(Focus.handle_for("make") === Focus.handle_for("make"))
            verify(Focus.handle_for("make").item === make)
            verify(Focus.handle_for("disk", 0).item === disk)
            // Elements without an id would share the handle of the absent id.
            verify(Focus.handle_for("") === Focus.handle_for("", 5))
            verify(make.activeFocusOnTab && disk.activeFocusOnTab)
            // Ring boxes: the pill stays a pill; a 10 px radius gets 14 px.
            compare(make_ring.x, -4); compare(make_ring.y, -4)
            compare(make_ring.width, 108); compare(make_ring.height, 44)
            compare(make_ring.radius, 22)
            compare(disk_ring.radius, 14)
            compare(make_ring.border.width, 2)
            verify(Qt.colorEqual(make_ring.color, "transparent"))
        }

        function test_tab_moves_the_ring_and_writes_the_file_once_per_change() {
            take_ring_file()
            mouseClick(scene, 390, 290)
            Focus.focus_element("make")
            verify(make.activeFocus)
            // Focused, but the pointer was used last: no ring.
            verify(!make_ring.visible)
            compare(take_ring_file(), "")

            keyClick(Qt.Key_Tab)
            verify(disk.activeFocus)
            verify(disk_ring.visible && !make_ring.visible)
            compare(take_ring_file(), 'ring=NamedInteger("disk", 0)\n')
            keyClick(Qt.Key_Backtab)
            verify(make.activeFocus)
            verify(make_ring.visible && !disk_ring.visible)
            compare(take_ring_file(), 'ring=Name("make")\n')
            // More frames and keys with the same ring write nothing.
            wait(50)
            keyClick(Qt.Key_Shift)
            compare(take_ring_file(), "")

            // A pointer input hides the ring, even on the focused element.
            mouseMove(scene, 300, 250)
            mouseMove(scene, 301, 250)
            verify(make.activeFocus)
            verify(!make_ring.visible)
        }

        function test_ring_colour_in_a_grabbed_image() {
            Focus.focus_element("make")
            keyClick(Qt.Key_Shift)
            verify(make_ring.visible)
            waitForRendering(scene)
            const image = grabImage(scene)
            // The ring's top border runs along y = 36..37 above the button; sample its middle.
            const pixel = image.pixel(70, 37)
            const a = 0xB8 / 255
            const expected = Qt.rgba((0x14 / 255) * a + (1 - a), (0x17 / 255) * a + (1 - a), (0x1E / 255) * a + (1 - a), 1)
            fuzzyCompare(pixel.r, expected.r, 0.02)
            fuzzyCompare(pixel.g, expected.g, 0.02)
            fuzzyCompare(pixel.b, expected.b, 0.02)
            // Away from the ring the scene is untouched.
            const clear = image.pixel(70, 30)
            fuzzyCompare(clear.r, 1, 0.01)
        }

        function test_focus_before_the_element_exists() {
            Focus.focus_element("later")
            const handle = Focus.handle_for("later")
            verify(handle.item === null)
            const later = createTemporaryObject(later_component, scene)
            verify(handle.item === later)
            tryVerify(() => later.activeFocus, 1000)
        }
    }
}
