// The tracker's status: a coloured dot and the word, pulsing while the marker is sought.
import QtQuick

Rectangle {
    id: pill

    property string status: "init"
    readonly property color tint: Theme.statusColor(status)
    readonly property bool seeking: status === "searching" || status === "reacquiring"

    implicitWidth: row.implicitWidth + 22
    implicitHeight: 28
    radius: 14
    color: Theme.alpha(tint, 0.14)
    border.width: 1
    border.color: Theme.alpha(tint, 0.45)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 7

        Rectangle {
            id: dot
            objectName: "statusDot"
            width: 9
            height: 9
            radius: 4.5
            anchors.verticalCenter: parent.verticalCenter
            color: pill.tint
        }
        Text {
            objectName: "statusText"
            text: pill.status
            color: pill.tint
            font.family: Theme.family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            font.capitalization: Font.Capitalize
        }
    }

    SequentialAnimation {
        running: pill.seeking
        loops: Animation.Infinite
        onRunningChanged: if (!running) dot.opacity = 1
        NumberAnimation { target: dot; property: "opacity"; to: 0.35; duration: 500; easing.type: Easing.InOutSine }
        NumberAnimation { target: dot; property: "opacity"; to: 1.0; duration: 500; easing.type: Easing.InOutSine }
    }
}
