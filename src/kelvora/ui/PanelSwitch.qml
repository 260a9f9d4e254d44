// An on/off switch: label on the left, the track on the right, the accent when on.
import QtQuick
import QtQuick.Controls.Basic

Switch {
    id: sw

    hoverEnabled: true
    padding: 0
    spacing: 10
    font.family: Theme.family
    font.pixelSize: 13

    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 22
        x: sw.width - width
        anchors.verticalCenter: parent.verticalCenter
        radius: 11
        color: sw.checked ? Theme.alpha(Theme.accent, 0.55) : Theme.groove
        border.width: 1
        border.color: sw.checked || sw.hovered ? Theme.accent : Theme.line
        Behavior on color { ColorAnimation { duration: 120 } }

        Rectangle {
            width: 16
            height: 16
            radius: 8
            anchors.verticalCenter: parent.verticalCenter
            x: sw.checked ? parent.width - width - 3 : 3
            color: sw.checked ? Theme.accent : Theme.muted
            border.width: 2
            border.color: "#0f1318"
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
    contentItem: Text {
        text: sw.text
        font: sw.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        rightPadding: sw.indicator.width + sw.spacing
    }
}
