import QtQuick

// A row of buttons placed at the end of the line.
Item {
    default property alias buttons: row.data
    property alias spacing: row.spacing

    width: parent ? parent.width : implicitWidth
    implicitHeight: row.implicitHeight
    implicitWidth: row.implicitWidth

    // At the end of the line, on a whole pixel.
    Row {
        id: row
        x: Math.round(parent.width - width)
    }
}
