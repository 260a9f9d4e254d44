// Small upper-case caption above a value or a group of controls.
import QtQuick

Text {
    color: Theme.muted
    font.family: Theme.family
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.letterSpacing: 0.8
    font.capitalization: Font.AllUppercase
}
