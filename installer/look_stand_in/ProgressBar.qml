import QtQuick
import Look

Rectangle {
    property bool determinate: false
    property real fraction: 0
    property color fill: "black"
    radius: 9999
    color: Colors.fill
    clip: true
    Rectangle {
        objectName: "fill"
        height: parent.height
        radius: 9999
        color: parent.fill
        width: parent.determinate ? parent.width * Math.max(0, Math.min(1, parent.fraction)) : parent.width * 0.3
    }
}
