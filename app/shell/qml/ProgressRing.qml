import QtQuick
import Velmor.Style

// An indeterminate circular progress indicator: a spinning three-quarter ring.
Item {
    id: ring
    objectName: "progressRing"

    property real strokeWidth: 4
    property color color: Brand.primaryColor
    property bool running: true

    implicitWidth: 36
    implicitHeight: 36

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = ring.strokeWidth
            ctx.strokeStyle = ring.color
            ctx.lineCap = "square"
            const r = Math.min(width, height) / 2 - ring.strokeWidth / 2
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, Math.max(r, 0), -Math.PI / 2, Math.PI, false)
            ctx.stroke()
        }
        Connections {
            target: ring
            function onColorChanged() { canvas.requestPaint() }
            function onStrokeWidthChanged() { canvas.requestPaint() }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1333
        loops: Animation.Infinite
        running: ring.running && ring.visible
    }
}
