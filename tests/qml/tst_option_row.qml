import QtQuick
import QtTest
import Look

Item {
    id: scene
    width: 400
    height: 300

    Rectangle { anchors.fill: parent; color: Colors.background }

    Component {
        id: row_component
        OptionRow {
            width: 320
            name: "disk"
            element_index: 0
            title: "USB Stick"
            subtitle: "16 GB"
        }
    }

    TestCase {
        name: "OptionRow"
        when: windowShown

        function marker_of(row) { return findChild(row, "marker") }

        function test_selection_data() {
            return [
                { tag: "selected", selected: true, border: Colors.text, background: Colors.fill,
                  marker_border: Colors.text, dots: 1 },
                { tag: "not selected", selected: false, border: Colors.border, background: Colors.card,
                  marker_border: Colors.text_faint, dots: 0 },
            ]
        }

        function test_selection(data) {
            const row = createTemporaryObject(row_component, scene, { selected: data.selected })
            verify(Qt.colorEqual(row.border.color, data.border), "row border " + row.border.color)
            verify(Qt.colorEqual(row.color, data.background), "row background " + row.color)
            compare(row.radius, 10)
            compare(row.border.width, 1)
            const marker = marker_of(row)
            verify(Qt.colorEqual(marker.border.color, data.marker_border), "marker border " + marker.border.color)
            compare(marker.width, 16)
            compare(marker.height, 16)
            compare(marker.children.length, data.dots)
            if (data.dots === 1) {
                const dot = marker.children[0]
                compare(dot.width, 8)
                compare(dot.height, 8)
                verify(Qt.colorEqual(dot.color, Colors.text))
                compare(dot.x, 4)
                compare(dot.y, 4)
            }
            // Children line up at the top of the content box (padding 12); the marker sits 2 px lower.
            const column = findChild(row, "column")
            compare(column.y, 12)
            compare(marker.y, 12 + 2)
            compare(marker.x, 12)
            compare(column.x, 12 + 16 + 12)
            const subtitle = findChild(row, "subtitle")
            compare(subtitle.font.pixelSize, 13)
            verify(Qt.colorEqual(subtitle.color, Colors.text_muted))
            const title = findChild(row, "title")
            compare(title.font.pixelSize, 14)
            compare(title.font.weight, 600)
        }

        function test_long_title_shrinks_the_column_not_the_marker() {
            const row = createTemporaryObject(row_component, scene,
                { width: 200, title: "A very long drive name that is far wider than the row can ever be" })
            const column = findChild(row, "column")
            const title = findChild(row, "title")
            verify(title.implicitWidth > 200)
            compare(column.width, 200 - 12 - 16 - 12 - 12)
            compare(marker_of(row).width, 16)
        }

        function test_hover_fill_until_a_key_then_after_the_pointer_moves() {
            const row = createTemporaryObject(row_component, scene, { x: 10, y: 10, base_background: Colors.card })
            mouseMove(scene, 390, 290)
            verify(Qt.colorEqual(row.color, Colors.card))
            mouseMove(row, 50, 20)
            tryVerify(() => Qt.colorEqual(row.color, Colors.fill), 1000, "hovered " + row.color)
            keyClick(Qt.Key_Shift)
            tryVerify(() => Qt.colorEqual(row.color, Colors.card), 1000, "after a key " + row.color)
            mouseMove(row, 51, 20)
            tryVerify(() => Qt.colorEqual(row.color, Colors.fill), 1000, "pointer moved " + row.color)

            // Pressed: the tint replaces the background, hovered or not.
            mousePress(row, 51, 20)
            verify(Qt.colorEqual(row.color, Colors.press_tint), "pressed " + row.color)
            compare(row.color.a, 0x24 / 255)
            const clicks = createTemporaryObject(spy_component, scene, { target: row })
            mouseRelease(row, 51, 20)
            compare(clicks.count, 1)
            verify(Qt.colorEqual(row.color, Colors.fill))
        }

        Component { id: spy_component; SignalSpy { signalName: "clicked" } }
    }
}
