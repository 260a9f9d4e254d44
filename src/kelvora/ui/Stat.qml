// A caption over a small value.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    property alias caption: cap.text
    property alias value: val.text
    property alias valueColor: val.color
    property alias valueName: val.objectName

    spacing: 2
    Layout.fillWidth: true

    Caption {
        id: cap
        font.pixelSize: 10
    }
    Text {
        id: val
        color: Theme.text
        font.family: Theme.family
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
}
