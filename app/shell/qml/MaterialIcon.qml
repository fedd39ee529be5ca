import QtQuick
import Velmor.Style

// A Material icon by the toolkit's code point, drawn through the icon font's ligature.
Text {
    id: icon
    objectName: "materialIcon"

    property int codePoint: 0
    property real size: 24
    // Mirrored for right-to-left text (forward chevrons and the like).
    property bool mirrorInRtl: false

    text: Brand.icon(codePoint)
    font.family: Brand.iconFontFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: "#FF000000"
    // An icon the font lacks, from its own picture.
    Image {
        objectName: "materialIconImage"
        anchors.fill: parent
        visible: source != ""
        source: Brand.iconImage(icon.codePoint, icon.color)
        sourceSize.width: icon.size
        sourceSize.height: icon.size
    }

    transform: Scale {
        origin.x: icon.width / 2
        xScale: icon.mirrorInRtl && Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
    }
}
