import QtQuick
import QtQuick.Layouts
import Velmor.Content
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// One in-app message: the title and the body (through the HTML view when they hold HTML),
// the date, a divider and, for a message with a route, the "more" row. With a route a tap
// anywhere on the content opens it; links inside the HTML open as the HTML view opens them.
ScreenAppBar {
    id: page
    objectName: "inAppMessageDetailView"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null

    titleText: SharedViews.translate("in_app_message_title")
    scrollTarget: scroller

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        onContentYChanged: page.verticalScrolled(contentY)

        MouseArea {
            objectName: "in_app_message_content_tap"
            width: scroller.width
            height: Math.max(scroller.height, scroller.contentHeight)
            enabled: page.hasState && page.pageState.hasRoute
            onClicked: page.pageState.openMessageRoute()
        }

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            spacing: 12

            HtmlContentView {
                objectName: "in_app_message_title_html"
                Layout.fillWidth: true
                visible: page.hasState && page.pageState.titleIsHtml
                html: visible ? page.pageState.title : ""
                styleOverrides: page.hasState ? page.pageState.titleStyle : ({})
            }
            Text {
                objectName: "in_app_message_title_text"
                Layout.fillWidth: true
                visible: page.hasState && !page.pageState.titleIsHtml
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 20
                color: Brand.foregroundColor
                text: page.hasState ? page.pageState.title : ""
            }
            Text {
                objectName: "in_app_message_date"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 13
                color: Brand.secondaryTextColor
                text: page.hasState ? page.pageState.date : ""
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Brand.dividerColor
            }
            HtmlContentView {
                objectName: "in_app_message_body_html"
                Layout.fillWidth: true
                visible: page.hasState && page.pageState.bodyIsHtml
                html: visible ? page.pageState.body : ""
                styleOverrides: page.hasState ? page.pageState.bodyStyle : ({})
            }
            PlainTextView {
                objectName: "in_app_message_body_text"
                Layout.fillWidth: true
                visible: page.hasState && !page.pageState.bodyIsHtml
                font.family: Brand.fontFamily
                font.pixelSize: 15
                lineHeight: 1.5
                color: Brand.foregroundColor
                text: page.hasState ? page.pageState.body : ""
            }
            RowLayout {
                objectName: "more_label"
                visible: page.hasState && page.pageState.hasRoute
                spacing: 6

                MaterialIcon {
                    name: "link"
                    size: 18
                    color: Brand.accentColor
                }
                Text {
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: Brand.accentTextColor
                    text: SharedViews.translate("more_label")
                }
            }
        }
    }
}
