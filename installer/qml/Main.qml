import QtQuick

Item {
    id: root
    focus: true

    function on_action(name) {
        if (name === "installer::FocusNext")
            root.Window.window.activeFocusItem.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle { anchors.fill: parent; color: "#F5F5F7" }
    Text { text: "veruzIR"; font.family: "Geist"; font.pixelSize: 20; font.weight: 700; x: 28; y: 28 }
}
