import QtQuick
import Velmor.Style

// A Material icon, drawn through the icon font's ligature: named by its toolkit name
// (`name: "content_copy"`), or given by the toolkit code point a value carries (the
// service's menus).
Text {
    id: icon
    objectName: "materialIcon"

    property string name: ""
    property int codePoint: name !== "" ? Brand.iconCodePoint(name) : 0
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
