// A horizontal slider drawn like the theme's QSlider: an 8-px groove, the filled part in the
// accent, a round handle that lightens under the pointer.
import QtQuick
import QtQuick.Controls.Basic

Slider {
    id: slider

    hoverEnabled: true
    padding: 0
    implicitHeight: 24

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: slider.availableWidth
        height: 8
        radius: 4
        color: slider.hovered ? "#2a3038" : Theme.groove
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 4
            color: Theme.alpha(Theme.accent, slider.hovered ? 0.7 : 0.55)
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 18
        height: 18
        radius: 9
        color: slider.pressed || slider.hovered ? Qt.lighter(Theme.accent, 1.18) : Theme.accent
        border.width: 2
        border.color: "#0f1318"
    }
}
