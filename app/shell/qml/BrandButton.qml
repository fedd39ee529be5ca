import QtQuick
import QtQuick.Controls
import Velmor.Style

// A filled button in one of the brand's button looks: "plain" (every filled button of the
// app), "brand" (promotional actions), "tile" (compact tile buttons), "accent" or
// "tileFill" (outlined style with the accent or the tile fill). Keyboard focus turns it
// white with the accent outline.
Button {
    id: button
    objectName: "brandButton"

    property string look: "plain"
    property real labelSize: 20
    property bool bold: true
    // A label wider than the button wraps onto more lines (dialogs), else it is cut.
    property bool wrapLabel: false
    // Corner radius for the looks whose shape is a plain rounded rectangle; -1: the look's.
    property real radiusOverride: -1
    readonly property var resolved: {
        Brand.isBrello // follow style changes
        return Brand.buttonLook(look, visualFocus, !enabled, down)
    }

    implicitHeight: Math.max(resolved.minHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: resolved.padding >= 0 ? resolved.padding : 20
    rightPadding: resolved.padding >= 0 ? resolved.padding : 20
    topPadding: resolved.padding >= 0 ? resolved.padding : 6
    bottomPadding: resolved.padding >= 0 ? resolved.padding : 6

    background: Rectangle {
        objectName: "brandButtonBackground"
        color: button.resolved.fill
        radius: button.resolved.stadium ? height / 2 : (button.radiusOverride >= 0 ? button.radiusOverride : button.resolved.radius)
        border.width: button.resolved.borderWidth
        border.color: button.resolved.borderColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.resolved.overlay
            visible: button.down
        }
    }

    contentItem: Text {
        objectName: "brandButtonLabel"
        text: button.text
        font.family: Brand.fontFamily
        font.pixelSize: button.labelSize
        font.weight: button.bold ? Font.Bold : Font.Normal
        color: button.resolved.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: button.wrapLabel ? Text.Wrap : Text.NoWrap
        // A label too long for a one-line button is drawn smaller before any of it is cut.
        fontSizeMode: button.wrapLabel ? Text.FixedSize : Text.HorizontalFit
        minimumPixelSize: Math.min(12, button.labelSize)
        elide: button.wrapLabel ? Text.ElideNone : Text.ElideRight
    }
}
