// A big number with its unit and a thin gauge underneath.
import QtQuick
import QtQuick.Layouts

Card {
    id: ro

    property string caption
    property string value
    property string unit
    property string valueName  // objectName of the number, for tests and tools
    property color tint: Theme.accent
    property real fraction: 0  // 0..1 filled from the left, or -1..1 from the centre
    property bool centred: false

    Layout.fillWidth: true
    Layout.preferredHeight: 58

    Caption {
        text: ro.caption
        anchors { left: parent.left; top: parent.top; leftMargin: 12; topMargin: 8 }
    }

    Row {
        anchors { left: parent.left; leftMargin: 12; top: parent.top; topMargin: 18 }
        spacing: 4
        Text {
            id: valueText
            objectName: ro.valueName
            text: ro.value
            color: Theme.text
            font.family: Theme.family
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }
        Text {
            text: ro.unit
            visible: ro.unit !== ""
            color: Theme.muted
            font.family: Theme.family
            font.pixelSize: 13
            anchors.baseline: valueText.baseline
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                  leftMargin: 12; rightMargin: 12; bottomMargin: 8 }
        height: 3
        radius: 2
        color: Theme.groove

        Rectangle {
            readonly property real f: Math.max(-1, Math.min(1, isFinite(ro.fraction) ? ro.fraction : 0))
            height: parent.height
            radius: 2
            color: ro.tint
            width: ro.centred ? Math.abs(f) * parent.width / 2 : Math.max(0, f) * parent.width
            x: ro.centred ? (f >= 0 ? parent.width / 2 : parent.width / 2 - width) : 0
        }
        Rectangle {  // the zero mark of a centred gauge
            visible: ro.centred
            width: 1
            height: 7
            anchors.centerIn: parent
            color: Theme.faint
        }
    }
}
