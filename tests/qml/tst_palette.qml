import QtQuick
import QtTest
import Look

// Every colour that QML reads from the palette, against the value written out: a name bound to
// another role or fixed colour shows here, as would a wrong value in either set.
TestCase {
    name: "Palette"

    function cleanup() { Colors.fill_palette(false) }

    function test_colours_data() {
        return [
            { tag: "light", dark: false, colours: {
                text: "#18181b", text_muted: "#52525b", text_faint: "#8e8e93", border: "#ebebee",
                border_strong: "#dcdce0", fill: "#e8e8ed", surface: "#ffffff", background: "#f5f5f7",
                card: "#ffffff", accent: "#14171e", on_accent: "#ffffff", ring: "#14171e",
                primary: "#14171e", on_primary: "#ffffff", danger: "#b3443c", on_danger: "#ffffff",
                error_fill: "#f8eeec", success: "#4f7a5a",
                press_tint: "#2418181b", ring_color: "#b814171e" } },
            { tag: "dark", dark: true, colours: {
                text: "#f5f5f7", text_muted: "#a1a1a6", text_faint: "#6e6e73", border: "#2c2c2e",
                border_strong: "#3a3a3c", fill: "#2c2c2e", surface: "#1c1c1e", background: "#111113",
                card: "#1c1c1e", accent: "#f3f4f7", on_accent: "#0c0e13", ring: "#f3f4f7",
                primary: "#f3f4f7", on_primary: "#0c0e13", danger: "#e08a8a", on_danger: "#13161d",
                error_fill: "#3a2427", success: "#9cc4a4",
                press_tint: "#24f5f5f7", ring_color: "#b8f3f4f7" } },
        ]
    }

    function test_colours(data) {
        Colors.fill_palette(data.dark)
        compare(Colors.dark, data.dark)
        for (const name in data.colours)
            verify(Qt.colorEqual(Colors[name], data.colours[name]), name + " is " + Colors[name] + ", not " + data.colours[name])
    }
}
