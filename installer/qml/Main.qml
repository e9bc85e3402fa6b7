import QtQuick
import Look
import Installer.Screen
import Installer.View

// The window's whole content, drawn from the view's state: the header, and the body of the screen that
// the state picks. Only the picked screen exists, so only its buttons are there to press or tab to.
Rectangle {
    id: root

    color: Colors.background
    focus: true

    Column {
        id: content
        anchors.fill: parent
        anchors.margins: 28
        spacing: 20

        Header {
            id: header
            title: StickScreen.title
        }

        Loader {
            id: body
            objectName: "body"
            width: content.width
            height: content.height - header.height - content.spacing
            sourceComponent: StickScreen.kind === "writing" ? writing
                : StickScreen.kind === "done" ? done
                : StickScreen.kind === "confirm" ? confirm
                : choose
        }
    }

    Component {
        id: writing

        WritingScreen {
            objectName: "writing"
            heading: StickScreen.heading
            determinate: StickScreen.determinate
            fraction: StickScreen.fraction
            amounts: StickScreen.amounts
            onStop: StickView.on_stop()
        }
    }

    Component {
        id: done

        DoneScreen {
            objectName: "done"
            onMake_another: StickView.on_make_another()
        }
    }

    Component {
        id: confirm

        ConfirmScreen {
            objectName: "confirm"
            heading: StickScreen.heading
            warning: StickScreen.warning
            onCancel: StickView.on_cancel_erase()
            onErase: StickView.on_erase()
        }
    }

    Component {
        id: choose

        ChooseScreen {
            objectName: "choose"
            status: StickScreen.status
            status_text: StickScreen.status_text
            rows: StickScreen.rows
            failed: StickScreen.failed
            failure: StickScreen.failure
            make_label: StickScreen.make_label
            make_enabled: StickScreen.make_enabled
            onFind_again: StickView.on_find_again()
            onSelect_disk: (path) => StickView.on_select_disk(path)
            onMake: StickView.on_make()
        }
    }
}
