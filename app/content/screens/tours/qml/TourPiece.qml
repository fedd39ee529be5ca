import QtQuick

// A piece of a tour step, placed by its edge offsets in the overlay: an edge that is set
// holds the piece at that distance from the overlay's edge; a side without either edge
// spans the overlay. `padding` keeps the content off the piece's sides.
Item {
    id: piece

    property var edges: ({})
    property real padding: 0
    readonly property bool hasTop: edges.top !== undefined
    readonly property bool hasBottom: edges.bottom !== undefined
    readonly property bool hasLeft: edges.left !== undefined
    readonly property bool hasRight: edges.right !== undefined
    default property alias content: inner.data

    anchors.top: hasTop ? parent.top : undefined
    anchors.topMargin: hasTop ? edges.top : 0
    anchors.bottom: hasBottom ? parent.bottom : undefined
    anchors.bottomMargin: hasBottom ? edges.bottom : 0
    anchors.left: hasLeft ? parent.left : undefined
    anchors.leftMargin: hasLeft ? edges.left : 0
    anchors.right: hasRight ? parent.right : undefined
    anchors.rightMargin: hasRight ? edges.right : 0
    width: hasLeft && hasRight ? undefined : parent.width - (hasLeft ? edges.left : 0) - (hasRight ? edges.right : 0)

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: piece.padding
    }
}
