// The camera selector: a drop-down list in the theme's look. Its entries are named
// "camItem<position>" so that tools can find them.
import QtQuick
import QtQuick.Controls.Basic

ComboBox {
    id: combo

    implicitHeight: 34
    hoverEnabled: true
    font.family: Theme.family
    font.pixelSize: 13

    contentItem: Text {
        leftPadding: 10
        rightPadding: combo.indicator.width + 10
        text: combo.displayText
        font: combo.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Canvas {
        x: combo.width - width - 10
        y: (combo.height - height) / 2
        width: 10
        height: 6
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Theme.muted
            ctx.lineWidth = 1.6
            ctx.beginPath()
            ctx.moveTo(1, 1)
            ctx.lineTo(5, 5)
            ctx.lineTo(9, 1)
            ctx.stroke()
        }
    }
    background: Rectangle {
        radius: 8
        color: Theme.base
        border.width: 1
        border.color: combo.hovered || combo.popup.visible ? Theme.accent : Theme.line
    }
    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        objectName: "camItem" + index
        width: combo.width - 8
        height: 32
        hoverEnabled: true
        highlighted: combo.highlightedIndex === entry.index
        contentItem: Text {
            text: entry.modelData
            font: combo.font
            color: entry.index === combo.currentIndex ? Theme.accent : Theme.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted || entry.hovered ? Theme.alpha(Theme.accent, 0.16) : "transparent"
        }
    }
    popup: Popup {
        y: combo.height + 4
        width: combo.width
        implicitHeight: contentItem.implicitHeight + 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: combo.popup.visible ? combo.delegateModel : null
            currentIndex: combo.highlightedIndex
        }
        background: Rectangle {
            radius: 8
            color: Theme.card
            border.color: Theme.line
        }
    }
}
