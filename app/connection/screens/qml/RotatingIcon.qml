import QtQuick

// The dashed ring of the connect button around its child: n round-capped dashes on the
// circle, each sweeping pi/n - n/100 radians from 2*pi*i/n plus the rotation. While it
// turns, the rotation runs linearly over 3 s from -pi to +pi (the other way round when
// reversed), without end; stopping keeps the angle. Nothing animates while it stands.
Item {
    id: ring
    objectName: "rotatingIcon"

    property color ringColor: "white"
    property real size: 140
    property real strokeWidth: 10
    property int dashCount: 12
    property real dashSweep: Math.PI / dashCount - dashCount / 100
    property bool turning: false
    property bool reversed: false
    property real childPadding: 0
    default property alias content: holder.data

    // Where in the 3 s period the ring is; its fraction gives the angle.
    property real progress: 0
    property bool turningBackwards: false
    readonly property real phase: progress - Math.floor(progress)
    readonly property real rotationAngle: turningBackwards ? Math.PI - 2 * Math.PI * phase
                                                           : -Math.PI + 2 * Math.PI * phase

    width: size
    height: size

    function rebuild() {
        if (!turning) {
            spin.stop()
            return
        }
        turningBackwards = reversed
        spin.from = phase
        spin.to = phase + 1
        spin.restart()
    }
    onTurningChanged: rebuild()
    onReversedChanged: if (turning) rebuild()
    Component.onCompleted: rebuild()

    NumberAnimation {
        id: spin
        objectName: "ringAnimation"
        target: ring
        property: "progress"
        duration: 3000
        loops: Animation.Infinite
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: ring.childPadding
    }

    // Larger than the ring by the stroke, so that the outer half of the stroke is not cut.
    Canvas {
        id: canvas
        anchors.fill: parent
        anchors.margins: -ring.strokeWidth
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const radius = Math.min(ring.width, ring.height) / 2
            ctx.lineWidth = ring.strokeWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = ring.ringColor
            for (let i = 0; i < ring.dashCount; ++i) {
                const start = 2 * Math.PI * i / ring.dashCount + ring.rotationAngle
                const end = start + ring.dashSweep
                // A negative sweep runs backwards from its start: the same arc drawn forwards.
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, radius, Math.min(start, end), Math.max(start, end), false)
                ctx.stroke()
            }
        }
    }
    onRotationAngleChanged: canvas.requestPaint()
    onDashCountChanged: canvas.requestPaint()
    onRingColorChanged: canvas.requestPaint()
    onStrokeWidthChanged: canvas.requestPaint()
}
