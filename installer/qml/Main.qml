import QtQuick
import Look
import Installer

// The window's whole content, drawn from the view's state: the header, and the body of the screen that
// the state picks. The three key actions arrive here, wherever the focus is.
Rectangle {
    id: root

    color: Palette.background
    focus: true

    function on_action(name) {
        if (name === "installer::FocusNext" || name === "installer::FocusPrev") {
            let from = root.Window.activeFocusItem || root
            let next = from.nextItemInFocusChain(name === "installer::FocusNext")
            if (next)
                next.forceActiveFocus(name === "installer::FocusNext" ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        } else if (name === "installer::Back") {
            StickView.on_back()
        }
    }

    Column {
        id: content
        anchors.fill: parent
        anchors.margins: 28
        spacing: 20

        Header {
            id: header
            title: StickView.title
        }

        Item {
            id: body
            objectName: "body"
            width: content.width
            height: content.height - header.height - content.spacing
            clip: true

            WritingScreen {
                objectName: "writing"
                visible: StickView.screen === "writing"
                width: body.width
                step: StickView.step
                fraction: StickView.fraction
                amounts: StickView.amounts
                onStop: StickView.on_stop()
            }

            DoneScreen {
                objectName: "done"
                visible: StickView.screen === "done"
                width: body.width
                onMake_another: StickView.on_make_another()
            }

            ConfirmScreen {
                objectName: "confirm"
                visible: StickView.screen === "confirm"
                width: body.width
                label: StickView.confirm_label
                path: StickView.confirm_path
                onCancel: StickView.on_cancel_erase()
                onErase: StickView.on_erase()
            }

            ChooseScreen {
                objectName: "choose"
                visible: StickView.screen === "choose"
                width: body.width
                status: StickView.status
                download_text: StickView.download_text
                rows: StickView.rows
                failed: StickView.failed
                failure: StickView.failure
                make_enabled: StickView.make_enabled
                onFind_again: StickView.on_find_again()
                onSelect_disk: (path) => StickView.on_select_disk(path)
                onMake: StickView.on_make()
            }
        }
    }
}
