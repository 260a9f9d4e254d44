// A rounded tile that groups related read-outs or controls.
import QtQuick

Rectangle {
    color: Theme.card
    radius: 10
    border.color: Theme.cardBorder
    border.width: 1
}
