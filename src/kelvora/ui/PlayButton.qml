// Play/pause: a checkable button with a drawn play triangle or pause bars.
import QtQuick

PanelButton {
    id: play

    checkable: true
    text: checked ? "Pause" : "Play"

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 8
            Item {
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                Canvas {
                    anchors.fill: parent
                    visible: !play.checked
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.fillStyle = Theme.text
                        ctx.beginPath()
                        ctx.moveTo(1, 0)
                        ctx.lineTo(11, 6)
                        ctx.lineTo(1, 12)
                        ctx.closePath()
                        ctx.fill()
                    }
                }
                Row {
                    visible: play.checked
                    anchors.centerIn: parent
                    spacing: 3
                    Rectangle { width: 3.5; height: 12; radius: 1; color: Theme.text }
                    Rectangle { width: 3.5; height: 12; radius: 1; color: Theme.text }
                }
            }
            Text {
                text: play.text
                font: play.font
                color: Theme.text
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
