// A push button in the theme's look (the widgets' QPushButton rule, drawn in QML).
import QtQuick
import QtQuick.Controls.Basic

Button {
    id: btn

    property color accentColor: Theme.accent

    implicitHeight: 32
    hoverEnabled: true
    font.family: Theme.family
    font.pixelSize: 13
    font.weight: Font.DemiBold

    contentItem: Text {
        text: btn.text
        font: btn.font
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        color: btn.checked ? Theme.alpha(btn.accentColor, 0.2)
             : btn.down ? Theme.controlPressed : Theme.control
        border.width: 1
        border.color: btn.hovered || btn.checked || btn.visualFocus ? btn.accentColor : Theme.line
    }
}
