import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.App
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
    readonly property var rows: hasState ? pageState.rows : []

    titleText: pageText("history_title")
    scrollTarget: flick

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

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: table.implicitHeight
        clip: true

        GridLayout {
            id: table
            objectName: "historyTable"
            width: flick.width
            columns: 3
            columnSpacing: 0
            rowSpacing: 0

            Repeater {
                model: [["history_date", Text.AlignLeft], ["history_activity", Text.AlignLeft],
                        ["history_balance", Text.AlignHCenter]]
                delegate: Text {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: index === 1
                    leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
                    text: page.pageText(modelData[0])
                    horizontalAlignment: modelData[1]
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: Brand.foregroundColor
                }
            }

            Repeater {
                model: page.rows.length * 3
                delegate: Loader {
                    id: cell
                    required property int index
                    readonly property var row: page.rows[Math.floor(index / 3)]
                    readonly property int column: index % 3
                    objectName: "historyCell_" + Math.floor(index / 3) + "_" + column
                    Layout.fillWidth: column === 1
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: column === 1 ? activityCell : plainCell
                }
            }
        }
    }

    Component {
        id: plainCell
        Text {
            readonly property var row: parent ? parent.row : ({})
            readonly property int column: parent ? parent.column : 0
            objectName: column === 0 ? "historyDate" : "historyPoints"
            leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
            text: column === 0 ? row.date : row.points
            horizontalAlignment: column === 2 ? Text.AlignRight : Text.AlignLeft
            font.family: Brand.fontFamily
            font.bold: true
            color: Brand.foregroundColor
        }
    }

    Component {
        id: activityCell
        Column {
            readonly property var row: parent ? parent.row : ({})
            leftPadding: 15; rightPadding: 15; topPadding: 10; bottomPadding: 10
            spacing: 6
            width: parent ? parent.width : 0

            Text {
                objectName: "historyDescription"
                width: parent.width - 30
                text: parent.row.description
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.bold: true
                color: Brand.foregroundColor
            }
            Rectangle {
                objectName: "historyChip"
                visible: parent.row.code !== ""
                width: chipRow.implicitWidth + 12
                height: chipRow.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.12)
                property string code: parent.row.code

                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "card_giftcard"
                        size: 14
                        color: Brand.accentColor
                    }
                    Text {
                        objectName: "historyChipText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.parent.parent.row.chip
                        font.family: Brand.fontFamily
                        font.pixelSize: 12
                        color: Brand.accentColor
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.pageState.openGiftCode(parent.code)
                }
            }
        }
    }
}
