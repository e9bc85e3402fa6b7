import QtQuick
import QtTest
import Installer
import Look
import Installer.Screen
import Installer.View
import Test.Fixture

// Every screen of the window, reached through the view's own handlers and jobs, checked for its texts,
// its buttons and its tab stops.
TestCase {
    id: test
    name: "Screens"
    when: windowShown
    visible: true
    width: 560
    height: 480

    readonly property var big: ({ path: "/dev/big", name: "Big Stick", size: 16e9 })
    readonly property var small: ({ path: "/dev/small", name: "  ", size: 2e9 })
    readonly property var other: ({ path: "/dev/other", name: "Other", size: 8e9 })

    property var main: null

    Component {
        id: main_component
        Main { width: 560; height: 480 }
    }

    // Searches the live item tree only: items of a screen just left may linger until they are deleted.
    function find(name, from) {
        let item = from || main
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            let found = find(name, item.children[i])
            if (found)
                return found
        }
        return null
    }

    function shown(name) {
        let item = find(name)
        return item !== null && item.visible
    }

    function ring_of(item) {
        for (let i = 0; i < item.children.length; ++i)
            if (item.children[i].shown !== undefined && item.children[i].id_text !== undefined)
                return item.children[i]
        return null
    }

    function text_of(name) {
        let item = find(name)
        return item ? item.text : undefined
    }

    // The drive list and the lookup's result, stored through the view's tasks.
    function arrive(disks, release) {
        Fixture.set_disks(disks)
        if (release === undefined)
            Fixture.set_release_error("connection refused")
        else
            Fixture.set_release(release.name, release.size)
        StickView.on_find_again()
        tryCompare(StickScreen, "status", release === undefined ? "cant-connect" : "found")
        tryCompare(StickView.disks, "length", disks.length)
        // Rows are placed in the frame after they are made; click only what the user could see.
        tryVerify(() => {
            for (let i = 1; i < disks.length; ++i)
                if (!find("disk" + i) || find("disk" + i).mapToItem(main, 0, 0).y <= find("disk" + (i - 1)).mapToItem(main, 0, 0).y)
                    return false
            return true
        })
    }

    // The names of the tab stops, in order, from the root around once.
    function tab_stops() {
        main.forceActiveFocus()
        let names = []
        for (let i = 0; i < 20; ++i) {
            keyClick(Qt.Key_Tab)
            let item = main.Window.activeFocusItem
            if (!item || item === main || names.indexOf(item.objectName) >= 0)
                break
            names.push(item.objectName)
        }
        return names
    }

    function init() {
        Fixture.hold_release(false)
        Fixture.set_start_error("")
        main = createTemporaryObject(main_component, test)
        Fixture.attach(main)
        // Back to choosing, from wherever the last case left the view.
        if (StickView.phase === "writing") {
            Fixture.write_record('{"step":"error","message":"stopped"}')
            tryCompare(StickView, "phase", "failed")
        }
        if (StickView.confirm_open)
            StickView.on_cancel_erase()
        if (StickView.phase !== "idle")
            StickView.on_back()
        compare(StickView.phase, "idle")
    }

    function test_finding() {
        Fixture.set_disks([big])
        Fixture.hold_release(true)
        StickView.on_find_again()
        tryCompare(StickView.disks, "length", 1)
        tryCompare(StickView, "has_selected", true)
        compare(text_of("title"), "veruzIR")
        compare(text_of("subtitle"), "Make a USB drive to try and install veruzIR")
        compare(text_of("status"), "Finding the latest veruzIR\u2026")
        verify(!find("cant-connect").visible)
        let make = find("make")
        compare(make.label, "Make USB Drive")
        verify(!make.enabled_)
        compare(make.opacity, 0.4)
        compare(tab_stops(), ["disk0"])
        Fixture.hold_release(false)
    }

    function test_cant_connect() {
        arrive([big])
        verify(find("cant-connect").visible)
        compare(text_of("cant-connect-text"),
                "Can't connect to the veruzIR website. Check your internet connection, then try again.")
        verify(!find("status").visible)
        compare(find("find-again").label, "Try Again")
        compare(text_of("title"), "veruzIR")
        verify(!find("make").enabled_)
        compare(tab_stops(), ["find-again", "disk0"])
        // Try Again looks the release up anew.
        Fixture.hold_release(true)
        mouseClick(find("find-again"))
        tryCompare(StickScreen, "status", "finding")
        Fixture.set_release("1.4", 3e9)
        Fixture.hold_release(false)
        tryCompare(StickScreen, "status", "found")
        compare(text_of("title"), "veruzIR 1.4")
    }

    function test_drive_choice_with_a_too_small_drive() {
        arrive([small, big, other], { name: "2.0", size: 5.5e9 })
        compare(text_of("title"), "veruzIR 2.0")
        compare(text_of("status"),
                "Download size: 5.5 GB. You need a USB drive of 8 GB or more. All data on it will be erased.")
        let small_row = find("disk0")
        compare(small_row.title, "USB drive \u00b7 2 GB")
        compare(small_row.subtitle, "/dev/small (too small, needs 8 GB or more)")
        compare(small_row.opacity, 0.5)
        let big_row = find("disk1")
        compare(big_row.title, "Big Stick \u00b7 16 GB")
        compare(big_row.subtitle, "/dev/big")
        verify(big_row.selected)
        compare(big_row.opacity, 1)
        compare(find("disk2").subtitle, "/dev/other")
        verify(!find("empty").visible)
        verify(!find("failure").visible)
        let make = find("make")
        verify(make.enabled_)
        compare(make.opacity, 1)
        compare(tab_stops(), ["disk1", "disk2", "make"])
        // A click on a too-small row chooses nothing; on another row it moves the choice.
        mouseClick(small_row)
        wait(20)
        compare(StickView.selected, "/dev/big")
        mouseClick(find("disk2"))
        tryCompare(StickView, "selected", "/dev/other")
        verify(find("disk2").selected)
        verify(!find("disk1").selected)
    }

    function test_empty_list() {
        arrive([], { name: "2.0", size: 1e9 })
        verify(find("empty").visible)
        compare(text_of("empty-text"), "Plug in a USB drive.")
        verify(!shown("disk0"))
        verify(!find("make").enabled_)
        compare(tab_stops(), [])
    }

    function test_confirmation() {
        arrive([big], { name: "2.0", size: 1e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        compare(text_of("heading"), "Erase Big Stick (16 GB)?")
        compare(text_of("warning"), "All data on this USB drive (/dev/big) will be permanently erased.")
        verify(find("cancel-erase"))
        compare(find("erase").label, "Erase")
        verify(!shown("make"))
        verify(!shown("status"))
        verify(!shown("disk0"))
        tryVerify(() => find("cancel-erase").activeFocus)
        compare(tab_stops(), ["cancel-erase", "erase"])
        // Moved by the keyboard, the focus shows its ring; the pointer hides it again.
        verify(find("cancel-erase").activeFocus)
        tryVerify(() => ring_of(find("cancel-erase")).shown)
        keyClick(Qt.Key_Tab)
        tryVerify(() => ring_of(find("erase")).shown)
        verify(!ring_of(find("cancel-erase")).shown)
        mouseMove(find("erase"), 1, 1)
        tryVerify(() => !ring_of(find("erase")).shown)
        // Escape closes it and gives the focus to the main button.
        find("cancel-erase").forceActiveFocus()
        keyClick(Qt.Key_Escape)
        tryCompare(StickScreen, "kind", "choose")
        tryVerify(() => find("make") && find("make").activeFocus)
        // Cancel does the same.
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("cancel-erase"))
        tryCompare(StickScreen, "kind", "choose")
    }

    function test_writing_steps_data() {
        return [
            { tag: "start", record: '{"step":"start"}', heading: "Waiting for permission\u2026",
              determinate: false, amounts: "" },
            { tag: "prepare", record: '{"step":"prepare"}', heading: "Preparing the USB drive\u2026",
              determinate: false, amounts: "" },
            { tag: "write", record: '{"step":"write","done":1000000000,"total":2000000000,"written":1000000000}',
              heading: "Downloading veruzIR\u2026", determinate: true, amounts: "1.0 GB of 2.0 GB" },
            { tag: "check", record: '{"step":"check","done":1500000000,"total":2000000000}',
              heading: "Verifying the USB drive\u2026", determinate: true, amounts: "1.5 GB of 2.0 GB" },
        ]
    }

    function test_writing_steps(data) {
        arrive([big], { name: "2.0", size: 2e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        tryCompare(StickScreen, "kind", "writing")
        Fixture.write_record(data.record)
        tryCompare(StickView, "step", data.tag)
        tryCompare(find("heading"), "text", data.heading)
        compare(find("bar").determinate, data.determinate)
        // The time left follows the amounts; the amounts themselves are exact.
        compare(text_of("amounts").substring(0, data.amounts.length), data.amounts)
        if (!data.determinate)
            compare(text_of("amounts"), "")
        compare(find("stop").label, "Stop")
        verify(!shown("make"))
        compare(tab_stops(), ["stop"])
        // Escape changes nothing while writing.
        keyClick(Qt.Key_Escape)
        wait(30)
        compare(StickScreen.kind, "writing")
        // Stop leaves the stop file beside the progress file and waits for the writer's answer.
        let stop_file = Fixture.progress.replace(/\.json$/, ".stop")
        Fixture.remove(stop_file)
        mouseClick(find("stop"))
        verify(Fixture.exists(stop_file))
        compare(StickScreen.kind, "writing")
        Fixture.write_record('{"step":"error","message":"stopped"}')
        tryCompare(StickScreen, "kind", "choose")
        compare(text_of("failure-text"), "Stopped. The USB drive is incomplete. Make it again before you use it.")
        Fixture.remove(stop_file)
    }

    function test_finished() {
        arrive([big], { name: "2.0", size: 2e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        tryCompare(StickScreen, "kind", "writing")
        Fixture.write_record('{"step":"done"}')
        tryCompare(StickScreen, "kind", "done")
        compare(text_of("heading"), "Your USB drive is ready")
        compare(text_of("step1"), "1. Leave the USB drive plugged in and restart the computer. As it starts, press F12, F9 or Esc (depending on the computer), then choose the USB drive.")
        compare(text_of("step2"), "2. If Secure Boot is on, a blue screen appears once to enroll veruzIR's key. Choose Enroll key from disk, the USB drive, orvel-key.cer, then Continue and Yes.")
        compare(text_of("step3"), "3. Click Try veruzIR to look around, or Install veruzIR to put it on the computer's disk, next to Windows or instead of it. While you try it, nothing is saved and the disk isn't changed.")
        compare(find("again").label, "Make Another")
        compare(tab_stops(), ["again"])
        mouseClick(find("again"))
        tryCompare(StickScreen, "kind", "choose")
        // Escape from the finished screen goes back to choosing too.
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        Fixture.write_record('{"step":"done"}')
        tryCompare(StickScreen, "kind", "done")
        keyClick(Qt.Key_Escape)
        tryCompare(StickScreen, "kind", "choose")
        compare(StickView.selected, "/dev/big")
    }

    function test_failed() {
        arrive([big], { name: "2.0", size: 2e9 })
        Fixture.set_start_error("The USB drive couldn't be prepared.\nAccess is denied.")
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        tryCompare(StickView, "phase", "failed")
        verify(find("failure").visible)
        compare(text_of("failure-text"), "The USB drive couldn't be prepared.\nAccess is denied.")
        compare(find("make").label, "Try Again")
        verify(find("make").enabled_)
        compare(tab_stops(), ["disk0", "make"])
        // Try Again opens the confirmation, which hides the failure and the main button.
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        verify(!shown("failure"))
        verify(!shown("make"))
        // Escape closes the confirmation and leaves the failure; a second one clears it.
        keyClick(Qt.Key_Escape)
        tryCompare(StickScreen, "kind", "choose")
        compare(StickView.phase, "failed")
        verify(find("failure").visible)
        tryVerify(() => find("make").activeFocus)
        keyClick(Qt.Key_Escape)
        tryCompare(StickView, "phase", "idle")
        verify(!find("failure").visible)
        compare(find("make").label, "Make USB Drive")
    }

    // The colours the screens draw, written out for each theme: a role read in place of another, or
    // a palette that maps a name to the wrong value, shows here.
    readonly property var colours: Fixture.env("ORVEL_THEME") === "dark" ? {
        text: "#f5f5f7", text_muted: "#a1a1a6", border_strong: "#3a3a3c", fill: "#2c2c2e", background: "#111113",
        card: "#1c1c1e", primary: "#f3f4f7", on_primary: "#0c0e13", danger: "#e08a8a", on_danger: "#13161d",
        error_fill: "#3a2427", success: "#9cc4a4",
    } : {
        text: "#18181b", text_muted: "#52525b", border_strong: "#dcdce0", fill: "#e8e8ed", background: "#f5f5f7",
        card: "#ffffff", primary: "#14171e", on_primary: "#ffffff", danger: "#b3443c", on_danger: "#ffffff",
        error_fill: "#f8eeec", success: "#4f7a5a",
    }

    function same_colour(actual, expected, what) {
        verify(Qt.colorEqual(actual, expected), what + " is " + actual + ", not " + expected)
    }

    function test_colours_follow_the_theme() {
        compare(Colors.dark, Fixture.env("ORVEL_THEME") === "dark")
        arrive([big], { name: "2.0", size: 2e9 })
        // The logo's faint ring is drawn in the dark theme only.
        compare(find("logo-ring").visible, Colors.dark)
        same_colour(main.color, colours.background, "the window")
        same_colour(find("title").color, colours.text, "the title")
        same_colour(find("status").color, colours.text_muted, "the status line")
        let make = find("make")
        same_colour(make.color, colours.primary, "make")
        same_colour(make.text_color, colours.on_primary, "make's text")
        compare(make.border.width, 0)
        compare(make.height, 36)
        compare(make.radius, 9999)
        same_colour(find("disk0").color, colours.card, "a drive row")
        arrive([big])
        let again = find("find-again")
        compare(again.border.width, 1)
        same_colour(again.border.color, colours.border_strong, "try again's border")
        same_colour(again.text_color, colours.text, "try again's text")
        same_colour(find("cant-connect-text").color, colours.danger, "the can't-connect text")
        arrive([big], { name: "2.0", size: 2e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        let erase = find("erase")
        same_colour(erase.color, colours.danger, "erase")
        same_colour(erase.text_color, colours.on_danger, "erase's text")
        compare(erase.border.width, 0)
        mouseClick(erase)
        tryCompare(StickScreen, "kind", "writing")
        Fixture.write_record('{"step":"done"}')
        tryCompare(StickScreen, "kind", "done")
        same_colour(find("success-dot").color, colours.success, "the ready dot")
        mouseClick(find("again"))
        Fixture.set_start_error("It broke.")
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        tryCompare(StickView, "phase", "failed")
        same_colour(find("failure").color, colours.error_fill, "the failure box")
        same_colour(find("failure-text").color, colours.danger, "the failure text")
    }

    Component {
        id: pill_component
        PillButton { x: 40; y: 40; objectName: "pill"; label: "Pill" }
    }

    // Hovered, then pressed as well: each slot overrides only what it sets, and a disabled button has neither.
    function hover_and_press(pill, data) {
        let interaction = null
        for (let i = 0; i < pill.children.length; ++i)
            if (pill.children[i].pointing_hand !== undefined)
                interaction = pill.children[i]
        compare(interaction.pointing_hand, data.hand)
        mouseMove(main, 1, 1)
        same_colour(pill.color, data.base, "at rest")
        compare(pill.opacity, data.opacity)
        mouseMove(pill, 10, 10)
        tryVerify(() => Qt.colorEqual(pill.color, data.hover), 1000, "hovered " + pill.color)
        tryCompare(pill, "opacity", data.hover_opacity)
        mousePress(pill, 10, 10)
        same_colour(pill.color, data.press, "pressed")
        compare(pill.opacity, data.press_opacity)
        mouseRelease(pill, 10, 10)
        tryCompare(pill, "opacity", data.hover_opacity)
    }

    function test_pill_button_hover_and_press_data() {
        return [
            { tag: "primary", props: { primary: true }, base: colours.primary, opacity: 1,
              hover: colours.primary, hover_opacity: 0.86, press: colours.primary, press_opacity: 0.7, hand: true },
            { tag: "secondary", props: {}, base: "transparent", opacity: 1,
              hover: colours.fill, hover_opacity: 1, press: colours.fill, press_opacity: 0.7, hand: true },
            { tag: "disabled primary", props: { primary: true, enabled_: false }, base: colours.primary, opacity: 0.4,
              hover: colours.primary, hover_opacity: 0.4, press: colours.primary, press_opacity: 0.4, hand: false },
        ]
    }

    function test_pill_button_hover_and_press(data) {
        hover_and_press(createTemporaryObject(pill_component, main, data.props), data)
    }

    // The confirmation's own Erase button: the pill's geometry, the danger colours, fading like a primary.
    function test_the_erase_button_hover_and_press() {
        arrive([big], { name: "2.0", size: 2e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        let erase = find("erase")
        compare(erase.height, 36)
        compare(erase.radius, 9999)
        hover_and_press(erase, { base: colours.danger, opacity: 1, hover: colours.danger, hover_opacity: 0.86,
                                 press: colours.danger, press_opacity: 0.7, hand: true })
        // The release was a click: the writer starts.
        tryCompare(StickScreen, "kind", "writing")
    }

    function test_escape_while_choosing_changes_nothing() {
        arrive([big], { name: "2.0", size: 2e9 })
        keyClick(Qt.Key_Escape)
        wait(30)
        compare(StickView.phase, "idle")
        compare(StickScreen.kind, "choose")
    }

    function focused() {
        let item = main.Window.activeFocusItem
        return item ? item.objectName : ""
    }

    // Tab until the named element holds the focus.
    function tab_to(name) {
        for (let i = 0; i < 20 && focused() !== name; ++i)
            keyClick(Qt.Key_Tab)
        compare(focused(), name)
    }

    // A keyboard user makes a drive: every row and button pressed with the key, as a click would.
    function test_keys_press_the_focused_element_data() {
        return [
            { tag: "return", key: Qt.Key_Return },
            { tag: "enter", key: Qt.Key_Enter },
            { tag: "space", key: Qt.Key_Space },
        ]
    }

    function test_keys_press_the_focused_element(data) {
        arrive([big, other], { name: "2.0", size: 2e9 })
        compare(StickView.selected, "/dev/big")
        main.forceActiveFocus()
        tab_to("disk1")
        keyClick(data.key)
        tryCompare(StickView, "selected", "/dev/other")
        keyClick(Qt.Key_Backtab)
        compare(focused(), "disk0")
        keyClick(data.key)
        tryCompare(StickView, "selected", "/dev/big")

        tab_to("make")
        keyClick(data.key)
        tryCompare(StickScreen, "kind", "confirm")
        tryCompare(main.Window.activeFocusItem, "objectName", "cancel-erase")
        keyClick(data.key)
        tryCompare(StickScreen, "kind", "choose")
        tryCompare(main.Window.activeFocusItem, "objectName", "make")
        keyClick(data.key)
        tryCompare(StickScreen, "kind", "confirm")
        tab_to("erase")
        keyClick(data.key)
        tryCompare(StickScreen, "kind", "writing")

        let stop_file = Fixture.progress.replace(/\.json$/, ".stop")
        Fixture.remove(stop_file)
        main.forceActiveFocus()
        tab_to("stop")
        keyClick(data.key)
        verify(Fixture.exists(stop_file))
        Fixture.remove(stop_file)
        Fixture.write_record('{"step":"done"}')
        tryCompare(StickScreen, "kind", "done")
        main.forceActiveFocus()
        tab_to("again")
        keyClick(data.key)
        tryCompare(StickScreen, "kind", "choose")

        arrive([big])
        main.forceActiveFocus()
        tab_to("find-again")
        Fixture.hold_release(true)
        keyClick(data.key)
        tryCompare(StickScreen, "status", "finding")
        Fixture.hold_release(false)
    }

    // What can't be clicked can't be pressed either, though it holds the focus.
    function test_keys_do_nothing_on_what_is_disabled() {
        arrive([small, big], { name: "2.0", size: 5.5e9 })
        let too_small = find("disk0")
        verify(!too_small.activeFocusOnTab)
        too_small.forceActiveFocus()
        for (let key of [Qt.Key_Return, Qt.Key_Space]) {
            keyClick(key)
            wait(20)
            compare(StickView.selected, "/dev/big")
        }
        arrive([small], { name: "2.0", size: 5.5e9 })
        let make = find("make")
        verify(!make.enabled_)
        make.forceActiveFocus()
        for (let key of [Qt.Key_Return, Qt.Key_Space]) {
            keyClick(key)
            wait(20)
            compare(StickScreen.kind, "choose")
        }
    }

    function drive_list(count) {
        let list = []
        for (let i = 0; i < count; ++i)
            list.push({ path: "/dev/sd" + String.fromCharCode(98 + i), name: "Stick " + i, size: 16e9 })
        return list
    }

    function scene_box(item) {
        let p = item.mapToItem(main, 0, 0)
        return { top: p.y, bottom: p.y + item.height }
    }

    // Rows that don't fit scroll in their own area: the status line and the main button stay in
    // the window, Tab reaches every row and the button and keeps the focused row in view, and the
    // wheel and the pointer reach the last row.
    function test_rows_that_dont_fit_data() {
        return [
            { tag: "five", count: 5, failed: false },
            { tag: "eight", count: 8, failed: false },
            { tag: "eight after a failure", count: 8, failed: true },
        ]
    }

    function test_rows_that_dont_fit(data) {
        let list = drive_list(data.count)
        arrive(list, { name: "2.0", size: 2e9 })
        if (data.failed) {
            Fixture.set_start_error("It broke.")
            mouseClick(find("make"))
            tryCompare(StickScreen, "kind", "confirm")
            mouseClick(find("erase"))
            tryCompare(StickView, "phase", "failed")
            verify(find("failure").visible)
        }
        let make = find("make")
        // Everything but the list inside the root's padding.
        verify(scene_box(make).bottom <= main.height - 28, "make ends at " + scene_box(make).bottom)
        verify(scene_box(find("status")).top >= 28 + 40)
        let area = find("drive-list")
        let view = find("drive-list-view")
        verify(area.scrolls)
        verify(find("drive-list-bar").visible)
        if (data.failed)
            verify(scene_box(find("failure")).bottom <= scene_box(make).top)
        verify(scene_box(area).bottom <= scene_box(make).top)

        let names = []
        for (let i = 0; i < data.count; ++i)
            names.push("disk" + i)
        names.push("make")
        compare(tab_stops(), names)
        // Tabbing through, each focused row is in view with its ring; shift-tab back up, too.
        let order = []
        main.forceActiveFocus()
        for (let step = 0; step < 2 * data.count - 1; ++step) {
            let index = step < data.count ? step : 2 * data.count - 2 - step
            keyClick(step < data.count ? Qt.Key_Tab : Qt.Key_Backtab)
            let row = find("disk" + index)
            compare(focused(), "disk" + index)
            let ring = ring_of(row)
            verify(scene_box(ring).top >= scene_box(area).top - 4 - 0.5, "ring of disk" + index + " cut at the top")
            verify(scene_box(ring).bottom <= scene_box(area).bottom + 4 + 0.5, "ring of disk" + index + " cut at the bottom")
        }
        compare(view.contentY, 0)

        // The pointer: the wheel scrolls to the end, where the last row can be clicked.
        mouseMove(main, 1, 1)
        for (let i = 0; i < 20; ++i)
            mouseWheel(area, 10, 10, 0, -120)
        tryVerify(() => view.atYEnd)
        let last = find("disk" + (data.count - 1))
        verify(scene_box(last).bottom <= scene_box(area).bottom + 0.5)
        mouseClick(last)
        tryCompare(StickView, "selected", list[data.count - 1].path)
        mouseClick(make)
        tryCompare(StickScreen, "kind", "confirm")
    }

    function test_rows_that_fit_dont_scroll() {
        arrive([big, other], { name: "2.0", size: 2e9 })
        verify(!find("drive-list").scrolls)
        verify(!find("drive-list-bar").visible)
        verify(!find("drive-list-view").interactive)
    }

    // The bar's first determinate frame shows the fraction: the fill doesn't slide in from nothing.
    function test_the_fill_appears_at_once() {
        arrive([big], { name: "2.0", size: 2e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        tryCompare(StickScreen, "kind", "writing")
        Fixture.write_record('{"step":"prepare"}')
        tryCompare(StickView, "step", "prepare")
        let bar = find("bar")
        verify(!bar.determinate)
        Fixture.write_record('{"step":"write","done":1500000000,"total":2000000000,"written":1500000000}')
        tryVerify(() => bar.determinate, 2000)
        compare(bar.bar.objectName, "bar-fill")
        compare(bar.bar.width, bar.width * 0.75)
        verify(!bar.bar.spring.running)
    }

    // An outline drawn from a fractional position blurs across two pixels: every button of every
    // screen lies on whole pixels of the window.
    function test_buttons_lie_on_whole_pixels() {
        function whole(name) {
            let item = find(name)
            verify(item && item.visible, name)
            let p = item.mapToItem(null, 0, 0)
            for (let [what, value] of [["x", p.x], ["y", p.y], ["width", item.width], ["height", item.height]])
                verify(value === Math.round(value), name + " " + what + " " + value)
        }
        arrive([big])
        whole("find-again")
        arrive([big], { name: "2.0", size: 2e9 })
        whole("make")
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        whole("cancel-erase")
        whole("erase")
        mouseClick(find("erase"))
        tryCompare(StickScreen, "kind", "writing")
        whole("stop")
        Fixture.write_record('{"step":"done"}')
        tryCompare(StickScreen, "kind", "done")
        whole("again")
        mouseClick(find("again"))
        Fixture.set_start_error("It broke.")
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        mouseClick(find("erase"))
        tryCompare(StickView, "phase", "failed")
        whole("make")
    }
}
