import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The location card under the connect button: the selected location's flag, name and
// class, or an invitation to choose one; a tap opens the nodes page. The home page hands
// over the card's state; everything shown comes from it.
Column {
    id: card
    objectName: "locationCard"

    property QtObject cardState: null
    readonly property bool focusedLook: cardState ? cardState.focused : false
    readonly property color nameColor: focusedLook || (cardState && cardState.brello) ? "#FF000000" : "#FFFFFFFF"

    width: 230
    spacing: 4

    Button {
        id: button
        objectName: "location_card_button"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(200, Math.min(card.width, implicitContentWidth + leftPadding + rightPadding))
        height: Math.max(56, implicitContentHeight + topPadding + bottomPadding)
        padding: 5
        focusPolicy: Qt.StrongFocus
        onActiveFocusChanged: if (card.cardState) card.cardState.focused = activeFocus
        onClicked: if (card.cardState) card.cardState.tap()

        background: Rectangle {
            objectName: "location_card_face"
            radius: 8
            color: card.cardState && !card.cardState.brello ? "#FF1F3044" : "#FFFFFFFF"
            border.width: card.cardState && !card.cardState.brello ? 1 : 0
            border.color: "#FF0EBA6C"
        }

        contentItem: Row {
            spacing: 8

            // The leading circle: the flag, a spinner while a choice runs, or the nodes icon.
            Item {
                id: leading
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter

                Image {
                    id: flag
                    objectName: "location_flag"
                    anchors.fill: parent
                    visible: card.cardState && card.cardState.hasRegion
                    fillMode: Image.PreserveAspectCrop
                    // The flag seen through a circle, made as a picture so that every renderer
                    // draws it. A flag that fails to load is remembered as missing; the next
                    // build gives the alias flag's path.
                    source: card.cardState && card.cardState.hasRegion ? SharedViews.roundPictureUrl(card.cardState.flagSource) : ""
                    onStatusChanged: if (status === Image.Error && card.cardState) Qt.callLater(card.cardState.flagFailed)
                }
                ProgressRing {
                    objectName: "location_spinner"
                    anchors.fill: parent
                    visible: card.cardState && !card.cardState.hasRegion && card.cardState.spinner
                }
                Rectangle {
                    objectName: "location_nodes_icon"
                    anchors.fill: parent
                    radius: 20
                    color: "#FFE6E5E0"
                    visible: card.cardState && !card.cardState.hasRegion && !card.cardState.spinner
                    MaterialIcon {
                        anchors.centerIn: parent
                        codePoint: card.cardState ? card.cardState.nodesIcon : 0
                        size: 24
                        color: card.focusedLook ? "#FF000000" : Brand.primaryColor
                    }
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: 130
                spacing: 2

                Text {
                    objectName: "location_text"
                    width: parent.width
                    text: card.cardState ? card.cardState.text : ""
                    font.bold: true
                    font.pixelSize: !card.cardState || card.cardState.hasRegion ? 11
                                    : (card.cardState.choosingText ? 12 : 14)
                    maximumLineCount: card.cardState && !card.cardState.hasRegion && card.cardState.choosingText ? 4 : 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: card.nameColor
                }
                Row {
                    objectName: "location_type"
                    visible: card.cardState && card.cardState.hasType
                    spacing: 2
                    Item {
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        Image {
                            id: badge
                            objectName: "location_badge"
                            anchors.fill: parent
                            fillMode: Image.PreserveAspectFit
                            source: card.cardState ? card.cardState.badgeSource : ""
                        }
                        // The class's small icon when the badge picture is missing.
                        Loader {
                            anchors.centerIn: parent
                            active: badge.status !== Image.Ready
                            sourceComponent: !card.cardState ? null
                                             : card.cardState.badgeKind === "vip" ? accentIcon
                                             : card.cardState.badgeKind === "regular" ? themedIconSmall : themedIcon
                        }
                    }
                    Text {
                        objectName: "location_type_label"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.cardState ? card.cardState.typeLabel : ""
                        font.pixelSize: 11
                        font.bold: true
                        font.family: Brand.fontFamily
                        // The accent colour cannot be read on the white face of this brand.
                        color: card.focusedLook || (card.cardState && card.cardState.brello) ? "#FF000000"
                                                                                              : Brand.primaryColor
                    }
                }
            }

            MaterialIcon {
                objectName: "location_trailing"
                anchors.verticalCenter: parent.verticalCenter
                visible: card.cardState && card.cardState.hasRegion
                name: "arrow_forward"
                size: 24
                // A light grey on the white face could hardly be seen.
                color: card.cardState && card.cardState.brello ? "#8A000000" : "#FF0EBA6C"
            }
        }
    }

    Text {
        objectName: "location_admin_detail"
        width: card.width
        visible: text !== ""
        text: card.cardState ? card.cardState.adminDetail : ""
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 12
        color: card.cardState && card.cardState.adminDetailRed ? "#FFF44336" : card.nameColor
    }

    Component { id: accentIcon; AccentIconSmall { size: 16 } }
    Component { id: themedIconSmall; ThemedIconSmall { size: 16 } }
    Component { id: themedIcon; ThemedIcon { size: 16 } }
}
