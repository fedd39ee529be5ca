import QtQuick
import Velmor.Style

// A section heading of the diagnostics panel: large, bold, centred, in the accent colour.
Text {
    width: parent ? parent.width : 300
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font.family: Brand.fontFamily
    font.pixelSize: 20
    font.bold: true
    color: Brand.accentTextColor
}
