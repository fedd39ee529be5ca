import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Store
import Velmor.Style

// The share home card: an icon and the label "share_home", centred, in the rewards cards'
// style; the icon above the label in the Brello style and before it otherwise. A press opens
// the share page.
AbstractButton {
    id: card
    objectName: "shareHomeCard"

    property QtObject cardState: ShareHomeCardState {}
    readonly property var look: cardState ? cardState.look : ({})
    readonly property color textColor: cardState ? cardState.textColor : "white"

    focusPolicy: Qt.StrongFocus
    onActiveFocusChanged: if (cardState) cardState.focused = activeFocus
    onClicked: if (cardState) cardState.press()

    implicitHeight: Math.max(look.minHeight || 42, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: look.paddingLeft || 0
    rightPadding: look.paddingRight || 0
    topPadding: look.paddingTop || 0
    bottomPadding: look.paddingBottom || 0

    background: Rectangle {
        objectName: "shareHomeCardBackground"
        color: card.look.fill || "transparent"
        radius: card.look.stadium ? height / 2 : (card.look.radius || 0)
        border.width: card.look.borderWidth || 0
        border.color: card.look.borderColor || "transparent"
    }

    contentItem: Item {
        implicitWidth: layout.implicitWidth
        implicitHeight: layout.implicitHeight
        GridLayout {
            id: layout
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            columns: card.cardState && card.cardState.iconAbove ? 1 : 2
            columnSpacing: 6
            rowSpacing: 2
            MaterialIcon {
                objectName: "shareHomeIcon"
                Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
                name: "share"
                size: 22
                color: card.textColor
            }
            Text {
                objectName: "shareHomeLabel"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: card.cardState ? card.cardState.label : ""
                font.family: Brand.fontFamily
                font.pixelSize: 13
                font.bold: true
                color: card.textColor
                elide: Text.ElideRight
            }
        }
    }
}
