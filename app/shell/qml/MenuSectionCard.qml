import QtQuick
import Qt5Compat.GraphicalEffects
import Velmor.Style

// One section of a menu page: its rows on a card of the theme's card colour and shape.
Item {
    id: section
    objectName: "menuSectionCard"

    default property alias rows: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    // Elevation 1: a soft shadow under the card.
    DropShadow {
        anchors.fill: card
        source: card
        verticalOffset: 1
        radius: 3
        samples: 7
        color: "#33000000"
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 12
        color: Brand.cardColor
    }

    // Rows take the card's width (width: parent.width).
    Column {
        id: column
        width: section.width
    }
}
