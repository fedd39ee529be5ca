// The circular progress of an image being loaded: an arc of `value` (0..1), or a turning
// quarter arc while the share is unknown (value below 0).
import QtQuick

Canvas {
    id: ring

    property real value: -1
    property color color: "black"
    readonly property bool indeterminate: value < 0
    property real turn: 0

    implicitWidth: 24
    implicitHeight: 24
    width: implicitWidth
    height: implicitHeight

    onValueChanged: requestPaint()
    onTurnChanged: requestPaint()
    onColorChanged: requestPaint()

    NumberAnimation on turn {
        running: ring.visible && ring.indeterminate
        from: 0
        to: 2 * Math.PI
        duration: 1000
        loops: Animation.Infinite
    }

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        ctx.lineWidth = 3
        ctx.strokeStyle = ring.color
        ctx.beginPath()
        var start = ring.indeterminate ? ring.turn : -Math.PI / 2
        var sweep = ring.indeterminate ? Math.PI / 2 : 2 * Math.PI * Math.min(1, ring.value)
        ctx.arc(width / 2, height / 2, width / 2 - 2, start, start + sweep)
        ctx.stroke()
    }
}
