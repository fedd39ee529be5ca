import QtQuick
import Velmor.Style
import Velmor.Views

// One section of a menu page: its rows on a card of the theme's card colour and shape.
Item {
    id: section
    objectName: "menuSectionCard"

    default property alias rows: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    // Elevation 1: a soft shadow under the card, one pixel down.
    CardShadow {
        x: -blurRadius
        y: -blurRadius + 1
        width: section.width + 2 * blurRadius
        height: section.height + 2 * blurRadius
        cornerRadius: card.radius
        blurRadius: 3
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
