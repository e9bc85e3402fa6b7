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
        for (let i = 0; i < 10; ++i) {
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

    function test_colours_follow_the_theme() {
        arrive([big], { name: "2.0", size: 2e9 })
        // The logo's faint ring is drawn in the dark theme only.
        compare(find("logo-ring").visible, Colors.dark)
        let make = find("make")
        compare(make.color, Colors.primary)
        compare(make.text_color, Colors.on_primary)
        compare(make.border.width, 0)
        compare(make.height, 36)
        compare(make.radius, 9999)
        compare(main.color, Colors.background)
        compare(find("disk0").color, Colors.card)
        arrive([big])
        let again = find("find-again")
        compare(again.border.width, 1)
        compare(again.border.color, Colors.border_strong)
        compare(again.text_color, Colors.text)
        compare(find("cant-connect-text").color, Colors.danger)
        arrive([big], { name: "2.0", size: 2e9 })
        mouseClick(find("make"))
        tryCompare(StickScreen, "kind", "confirm")
        let erase = find("erase")
        compare(erase.color, Colors.danger)
        compare(erase.text_color, Colors.on_danger)
        compare(erase.border.width, 0)
    }

    Component {
        id: pill_component
        PillButton { x: 40; y: 40; objectName: "pill"; label: "Pill" }
    }

    // Hovered, then pressed as well: each slot overrides only what it sets, and a disabled button has neither.
    function test_pill_button_hover_and_press_data() {
        return [
            { tag: "primary", props: { primary: true }, base: Colors.primary, opacity: 1,
              hover: Colors.primary, hover_opacity: 0.86, press: Colors.primary, press_opacity: 0.7, hand: true },
            { tag: "secondary", props: {}, base: "transparent", opacity: 1,
              hover: Colors.fill, hover_opacity: 1, press: Colors.fill, press_opacity: 0.7, hand: true },
            { tag: "erase", props: { base_fill: Colors.danger, text_color: Colors.on_danger,
              hover_style: Interaction.HoverFade, outlined: false }, base: Colors.danger, opacity: 1,
              hover: Colors.danger, hover_opacity: 0.86, press: Colors.danger, press_opacity: 0.7, hand: true },
            { tag: "disabled primary", props: { primary: true, enabled_: false }, base: Colors.primary, opacity: 0.4,
              hover: Colors.primary, hover_opacity: 0.4, press: Colors.primary, press_opacity: 0.4, hand: false },
        ]
    }

    function test_pill_button_hover_and_press(data) {
        let pill = createTemporaryObject(pill_component, main, data.props)
        let interaction = null
        for (let i = 0; i < pill.children.length; ++i)
            if (pill.children[i].pointing_hand !== undefined)
                interaction = pill.children[i]
        compare(interaction.pointing_hand, data.hand)
        mouseMove(main, 1, 1)
        verify(Qt.colorEqual(pill.color, data.base), "base " + pill.color)
        compare(pill.opacity, data.opacity)
        mouseMove(pill, 10, 10)
        tryVerify(() => Qt.colorEqual(pill.color, data.hover), 1000, "hovered " + pill.color)
        tryCompare(pill, "opacity", data.hover_opacity)
        mousePress(pill, 10, 10)
        verify(Qt.colorEqual(pill.color, data.press), "pressed " + pill.color)
        compare(pill.opacity, data.press_opacity)
        mouseRelease(pill, 10, 10)
        tryCompare(pill, "opacity", data.hover_opacity)
    }

    function test_escape_while_choosing_changes_nothing() {
        arrive([big], { name: "2.0", size: 2e9 })
        keyClick(Qt.Key_Escape)
        wait(30)
        compare(StickView.phase, "idle")
        compare(StickScreen.kind, "choose")
    }
}
