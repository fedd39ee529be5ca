import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Store
import Velmor.Style

// The daily check-in card: an icon and the label "check_in" over the status line (used of
// allowed), icon above the texts in the Brello style and beside them otherwise. The card
// style and the icon change from the first check-in on; a tap checks in.
AbstractButton {
    id: card
    objectName: "checkInCard"

    property QtObject cardState: CheckInCardState {}
    readonly property var look: cardState ? cardState.look : ({})
    readonly property color textColor: cardState ? cardState.textColor : "white"

    focusPolicy: Qt.StrongFocus
    onActiveFocusChanged: if (cardState) cardState.focused = activeFocus
    onClicked: if (cardState) cardState.onTap()

    implicitHeight: Math.max(look.minHeight || 42, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: look.paddingLeft || 0
    rightPadding: look.paddingRight || 0
    topPadding: look.paddingTop || 0
    bottomPadding: look.paddingBottom || 0

    background: Rectangle {
        objectName: "checkInCardBackground"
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
                objectName: "checkInIcon"
                Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
                name: card.cardState && card.cardState.checkedIn ? "event_available" : "calendar_today"
                size: 22
                color: card.textColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "checkInLabel"
                    Layout.fillWidth: true
                    horizontalAlignment: card.cardState && card.cardState.iconAbove ? Text.AlignHCenter : Text.AlignLeft
                    text: card.cardState ? card.cardState.label : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    font.bold: true
                    color: card.textColor
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    elide: Text.ElideRight
                }
                // Long counters (ten digits each) are set smaller and wrap before anything
                // is cut.
                Text {
                    objectName: "checkInStatus"
                    Layout.fillWidth: true
                    visible: text !== ""
                    horizontalAlignment: card.cardState && card.cardState.iconAbove ? Text.AlignHCenter : Text.AlignLeft
                    text: card.cardState ? card.cardState.statusLine : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: text.length > 12 ? 9 : 11
                    color: card.textColor
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
    }
}
