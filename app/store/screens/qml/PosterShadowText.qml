import QtQuick

// A poster text with its shadow: the same text in the shadow's colour, one unit right and
// one down, under it. Drawn as two texts, not as an effect, so that a captured poster
// looks the same whatever renders the window.
Item {
    id: shadowed

    property alias text: face.text
    property alias color: face.color
    property alias horizontalAlignment: face.horizontalAlignment
    property alias pixelSize: face.font.pixelSize
    property color shadowColor: "#FF000000"
    readonly property alias face: face

    implicitWidth: face.implicitWidth + 1
    implicitHeight: face.implicitHeight + 1

    Text {
        // Drawn for depth, not read: readers of the screen's texts pass it by.
        readonly property bool decorative: true
        x: 1
        y: 1
        width: face.width
        text: face.text
        wrapMode: face.wrapMode
        horizontalAlignment: face.horizontalAlignment
        font: face.font
        color: shadowed.shadowColor
        opacity: 0.6
    }
    Text {
        id: face
        width: shadowed.width - 1
        wrapMode: Text.Wrap
    }
}
