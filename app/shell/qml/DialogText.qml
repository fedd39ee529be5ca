import QtQuick
import Velmor.Style

// A block of text in a dialog's content.
Text {
    objectName: "dialogText"
    property real size: 16
    property bool bold: false
    // Text.PlainText or Text.RichText when the caller decided; the toolkit guesses otherwise.
    property int format: Text.AutoText
    // Takes the width of the place it is shown in, and wraps.
    readonly property bool fillsWidth: true

    wrapMode: Text.Wrap
    textFormat: format
    horizontalAlignment: Text.AlignHCenter
    font.family: Brand.fontFamily
    font.pixelSize: size
    font.weight: bold ? Font.Bold : Font.Normal
    color: "#FF000000"
}
