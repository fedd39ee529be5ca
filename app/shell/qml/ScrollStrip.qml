import QtQuick
import Velmor.Style
import Velmor.Views

// A horizontal strip of items that scrolls sideways when they are wider than the strip,
// with an arrow at the left end while not at the start and one at the right end while not
// at the end. Its implicit size is what its content asks for.
Item {
    id: strip
    objectName: "scrollStrip"

    property real spacing: 8
    property color arrowColor: Brand.accentColor
    default property alias content: row.data
    readonly property alias atStart: state.atStart
    readonly property alias atEnd: state.atEnd
    readonly property alias flickable: flick
    readonly property real arrowSize: 20

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    ScrollStripState {
        id: state
    }

    function updateEdges() {
        state.update(flick.contentX, flick.originX, flick.originX + Math.max(0, flick.contentWidth - flick.width))
    }

    Flickable {
        id: flick
        objectName: "scrollStripFlickable"
        anchors.fill: parent
        contentWidth: row.implicitWidth
        contentHeight: height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick

        onContentXChanged: strip.updateEdges()
        onContentWidthChanged: strip.updateEdges()
        onWidthChanged: strip.updateEdges()

        Row {
            id: row
            height: parent.height
            spacing: strip.spacing
        }
    }

    MaterialIcon {
        objectName: "scrollStripStartArrow"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: !state.atStart
        name: "chevron_left"
        size: strip.arrowSize
        color: strip.arrowColor
    }

    MaterialIcon {
        objectName: "scrollStripEndArrow"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !state.atEnd
        name: "chevron_right"
        size: strip.arrowSize
        color: strip.arrowColor
    }

    Component.onCompleted: updateEdges()
}
