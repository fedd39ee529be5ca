import QtQuick
import QtQuick.Layouts
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The in-app message list: one card a message (unread mark, one-line title, date, arrow,
// two-line preview of the body), or a centred text when there are none. A tap opens the
// message.
ScreenAppBar {
    id: page
    objectName: "inAppMessagePage"

    property QtObject pageState: null

    titleText: SharedViews.translate("in_app_message_title")
    scrollTarget: list

    Text {
        objectName: "in_app_message_no_msg_label"
        anchors.centerIn: parent
        visible: page.pageState !== null && page.pageState.empty
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 15
        color: Brand.secondaryTextColor
        text: SharedViews.translate("in_app_message_no_msg_label")
    }

    ListView {
        id: list
        objectName: "in_app_message_list"
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        topMargin: 10
        bottomMargin: 10
        spacing: 5
        clip: true
        visible: page.pageState !== null && !page.pageState.empty
        model: page.pageState ? page.pageState.cards : []
        onContentYChanged: page.verticalScrolled(contentY + topMargin)

        delegate: Rectangle {
            id: card
            required property var modelData
            required property int index
            objectName: modelData.objectName
            width: ListView.view.width
            implicitHeight: lines.implicitHeight + 24
            radius: Brand.cornerRadius
            color: Brand.cardFillColor

            MouseArea {
                objectName: "in_app_message_card_tap"
                anchors.fill: parent
                onClicked: page.pageState.open(card.index)
            }

            ColumnLayout {
                id: lines
                x: 12
                y: 12
                width: card.width - 24
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        objectName: "in_app_message_unread_mark"
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: card.modelData.unread ? Brand.accentColor : "transparent"
                    }
                    Text {
                        objectName: "in_app_message_card_title"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.family: Brand.fontFamily
                        font.pixelSize: 15
                        font.weight: card.modelData.unread ? Font.Bold : Font.DemiBold
                        color: Brand.foregroundColor
                        text: card.modelData.title
                    }
                    Text {
                        objectName: "in_app_message_card_date"
                        textFormat: Text.PlainText
                        font.family: Brand.fontFamily
                        font.pixelSize: 12
                        color: Brand.secondaryTextColor
                        text: card.modelData.date
                    }
                    MaterialIcon {
                        name: "arrow_forward_ios"
                        size: 14
                        mirrorInRtl: true
                        color: Brand.secondaryColor
                    }
                }
                Text {
                    objectName: "in_app_message_card_preview"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    color: Brand.secondaryTextColor
                    text: card.modelData.preview
                }
            }
        }
    }
}
