import QtQuick
import Velmor.Style

// The caption of a gallery sheet.
Text {
    font.family: Brand.fontFamily
    font.pixelSize: 13
    color: Brand.secondaryTextColor
}
