import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The points history: a thin progress bar while a load runs, then a table of date,
// activity and points, one row per event; a row with a gift code has a chip that opens it.
ScreenAppBar {
    id: page
    objectName: "shareHistoryPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null
    // Read through the views' translate function, so that every binding calling it follows
    // a language change.
    function pageText(keys) { return hasState && SharedViews.translate ? pageState.pageText(keys) : "" }

    titleText: pageText("history_title")
    scrollTarget: list

    // The date and points columns are as wide as their widest text (a date, the header, the
    // longest points text of the list); the activity takes the rest, and keeps at least half.
    TextMetrics { id: dateMetrics; font.family: Brand.fontFamily; font.bold: true; text: "8888-88-88" }
    TextMetrics { id: naMetrics; font.family: Brand.fontFamily; font.bold: true; text: page.pageText("not_applicable") }
    TextMetrics { id: dateHeadMetrics; font.family: Brand.fontFamily; font.bold: true; text: page.pageText("history_date") }
    TextMetrics { id: pointsMetrics; font.family: Brand.fontFamily; font.bold: true; text: page.hasState ? page.pageState.widestPoints : "" }
    TextMetrics { id: pointsHeadMetrics; font.family: Brand.fontFamily; font.bold: true; text: page.pageText("history_balance") }
    readonly property real dateColumn: Math.min(list.width / 4,
        Math.ceil(Math.max(dateMetrics.advanceWidth, naMetrics.advanceWidth, dateHeadMetrics.advanceWidth)) + 31)
    readonly property real pointsColumn: Math.min(list.width / 4,
        Math.ceil(Math.max(pointsMetrics.advanceWidth, naMetrics.advanceWidth, pointsHeadMetrics.advanceWidth)) + 31)
    readonly property real activityColumn: list.width - dateColumn - pointsColumn

    ProgressBar {
        id: progress
        objectName: "historyProgress"
        anchors.top: parent.top
        width: parent.width
        height: 3
        visible: page.hasState && page.pageState.loading
        indeterminate: true
        z: 1
    }

    // One delegate per row on screen: the history has no length limit.
    ListView {
        id: list
        objectName: "historyTable"
        // No row is chosen: without this the view grows an empty highlight to its first row
        // for a quarter of a second, drawing a frame each step.
        highlightFollowsCurrentItem: false
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.hasState ? page.pageState.rowModel : null

        header: Row {
            objectName: "historyHeader"
            width: list.width
            Repeater {
                model: [["history_date", Text.AlignLeft], ["history_activity", Text.AlignLeft],
                        ["history_balance", Text.AlignHCenter]]
                delegate: Text {
                    required property var modelData
                    required property int index
                    width: index === 0 ? page.dateColumn : index === 1 ? page.activityColumn : page.pointsColumn
                    leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
                    text: page.pageText(modelData[0])
                    horizontalAlignment: modelData[1]
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: Brand.foregroundColor
                }
            }
        }

        delegate: Item {
            id: rowItem
            required property int index
            required property string date
            required property string description
            required property string points
            required property string code
            required property string chip
            objectName: "historyRow_" + index
            width: list.width
            height: Math.max(dateText.implicitHeight, activity.implicitHeight, pointsText.implicitHeight)

            Text {
                id: dateText
                objectName: "historyDate"
                width: page.dateColumn
                leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
                text: rowItem.date
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.family: Brand.fontFamily
                font.bold: true
                color: Brand.foregroundColor
            }
            Column {
                id: activity
                x: page.dateColumn
                width: page.activityColumn
                leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
                spacing: 6

                Text {
                    objectName: "historyDescription"
                    width: activity.width - 30
                    text: rowItem.description
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: Brand.foregroundColor
                }
                Rectangle {
                    objectName: "historyChip"
                    visible: rowItem.code !== ""
                    width: Math.min(chipRow.implicitWidth + 12, activity.width - 30)
                    height: chipRow.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.12)

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "card_giftcard"
                            size: 14
                            color: Brand.foregroundColor
                        }
                        Text {
                            objectName: "historyChipText"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, activity.width - 60)
                            text: rowItem.chip
                            elide: Text.ElideMiddle
                            font.family: Brand.fontFamily
                            font.pixelSize: 12
                            color: Brand.foregroundColor
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.pageState.openGiftCode(rowItem.code)
                    }
                }
            }
            Text {
                id: pointsText
                objectName: "historyPoints"
                x: page.dateColumn + page.activityColumn
                width: page.pointsColumn
                leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
                text: rowItem.points
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WrapAnywhere
                font.family: Brand.fontFamily
                font.bold: true
                color: Brand.foregroundColor
            }
        }
    }
}
