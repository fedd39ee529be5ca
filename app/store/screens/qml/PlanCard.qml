import QtQuick

// One plan card in the design its values name ("standard", "picture" or "header"); a tap
// is reported as tapped().
Loader {
    id: holder

    property var card: ({})
    signal tapped()

    // The card's own size, for a grid that gives it no size of its own.
    readonly property real naturalWidth: item ? item.implicitWidth : 0
    readonly property real naturalHeight: item ? item.implicitHeight : 0
    sourceComponent: card.design === "picture" ? pictureCard : card.design === "header" ? headerCard : standardCard

    onLoaded: {
        item.card = Qt.binding(() => holder.card)
        item.tapped.connect(holder.tapped)
    }

    Component { id: standardCard; StandardPlanCard {} }
    Component { id: pictureCard; PicturePlanCard {} }
    Component { id: headerCard; HeaderPlanCard {} }
}
