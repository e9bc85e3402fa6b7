import QtQuick
import QtTest
import Installer
import Installer.Screen
import Installer.View
import Test.Fixture

// Not a test: scripts/screens runs it in a real window to save a picture of every screen.
TestCase {
    id: test
    name: "Pictures"
    when: windowShown
    visible: true
    width: 560
    height: 480

    readonly property string theme: Fixture.env("ORVEL_THEME")
    readonly property string out: Fixture.env("SCREENS_DIR")
    readonly property var disks: [
        { path: "\\\\.\\PhysicalDrive2", name: "SanDisk Ultra", size: 32e9 },
        { path: "\\\\.\\PhysicalDrive3", name: "Kingston DataTraveler", size: 4e9 },
    ]
    readonly property var more_disks: [
        { path: "\\\\.\\PhysicalDrive4", name: "Flash Drive", size: 64e9 },
        { path: "\\\\.\\PhysicalDrive5", name: "Mass Storage Device", size: 16e9 },
        { path: "\\\\.\\PhysicalDrive6", name: "", size: 8e9 },
    ]
    property var main: null

    Component {
        id: main_component
        Main { width: 560; height: 480 }
    }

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

    function save(name) {
        // Let the bar's motion settle and the frame be drawn.
        wait(1600)
        grabImage(main).save(out + "/" + name + "-" + theme + ".png")
    }

    function arrive(list, release) {
        Fixture.set_disks(list)
        if (release)
            Fixture.set_release(release.name, release.size)
        else
            Fixture.set_release_error("couldn't connect to 127.0.0.1")
        StickView.on_find_again()
        tryCompare(StickScreen, "status", release ? "found" : "cant-connect")
        tryCompare(StickView.disks, "length", list.length)
    }

    function test_pictures() {
        if (out === "")
            skip("SCREENS_DIR names no folder for the pictures")
        main = createTemporaryObject(main_component, test)
        Fixture.attach(main)

        Fixture.set_disks(disks)
        Fixture.hold_release(true)
        StickView.on_find_again()
        tryCompare(StickView.disks, "length", 2)
        save("finding")
        Fixture.hold_release(false)

        arrive(disks)
        save("cant-connect")

        arrive(disks, { name: "2.1", size: 5.8e9 })
        save("drives")

        arrive([], { name: "2.1", size: 5.8e9 })
        save("no-drives")

        arrive(disks.concat(more_disks), { name: "2.1", size: 5.8e9 })
        save("many-drives")

        arrive(disks, { name: "2.1", size: 5.8e9 })
        StickView.on_make()
        tryCompare(StickScreen, "kind", "confirm")
        save("confirm")

        StickView.on_erase()
        tryCompare(StickScreen, "kind", "writing")
        save("waiting")
        Fixture.write_record('{"step":"prepare"}')
        tryCompare(StickView, "step", "prepare")
        save("preparing")
        Fixture.write_record('{"step":"write","done":2400000000,"total":5800000000,"written":2400000000}')
        tryCompare(StickView, "step", "write")
        save("downloading")
        Fixture.write_record('{"step":"check","done":4350000000,"total":5800000000}')
        tryCompare(StickView, "step", "check")
        save("verifying")
        Fixture.write_record('{"step":"done"}')
        tryCompare(StickScreen, "kind", "done")
        save("finished")

        StickView.on_make_another()
        Fixture.set_start_error("The USB drive couldn't be prepared: Access is denied. (os error 5)")
        StickView.on_make()
        StickView.on_erase()
        tryCompare(StickView, "phase", "failed")
        save("failed")
    }
}
