import QtQuick
import Velmor.Style
import Velmor.Views

// A vertical scroll view with an upward arrow at its top edge while not at the start and a
// downward arrow at its bottom edge while not at the end. Its implicit height is what its
// content asks for; given less, it scrolls.
Item {
    id: view
    objectName: "edgeArrowScrollView"

    property real padding: 0
    property color arrowColor: Brand.accentColor
    default property alias content: column.data
    readonly property alias atStart: state.atStart
    readonly property alias atEnd: state.atEnd
    readonly property alias flickable: flick

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    // Given less height than the content asks for, the arrows get bands of their own above
    // and below the scrolling area, so they never cover the content.
    readonly property real arrowSize: 24
    readonly property bool scrolls: implicitHeight > height + 0.5

    EdgeArrowScrollState {
        id: state
    }

    function updateEdges() {
        state.update(flick.contentY, flick.originY, flick.originY + Math.max(0, flick.contentHeight - flick.height))
    }

    Flickable {
        id: flick
        objectName: "edgeArrowFlickable"
        anchors.fill: parent
        anchors.topMargin: view.scrolls ? view.arrowSize : 0
        anchors.bottomMargin: view.scrolls ? view.arrowSize : 0
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * view.padding
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        onContentYChanged: view.updateEdges()
        onContentHeightChanged: view.updateEdges()
        onHeightChanged: view.updateEdges()

        Column {
            id: column
            x: view.padding
            y: view.padding
            width: flick.width - 2 * view.padding
        }
    }

    MaterialIcon {
        objectName: "edgeArrowUp"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !state.atStart
        name: "keyboard_double_arrow_up"
        size: view.arrowSize
        color: view.arrowColor
    }

    MaterialIcon {
        objectName: "edgeArrowDown"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !state.atEnd
        name: "keyboard_double_arrow_down"
        size: view.arrowSize
        color: view.arrowColor
    }

    Component.onCompleted: updateEdges()
}
