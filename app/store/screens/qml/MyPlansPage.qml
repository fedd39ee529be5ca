import QtQuick
import QtQuick.Controls
import Velmor.App
import Velmor.Style
import Velmor.Views

// The bought plans: a header row, the enabled plans (the one in use marked in the accent
// colour, the others choosable), then the disabled ones in red.
ScreenAppBar {
    id: page
    objectName: "myPlansPage"

    property QtObject pageState: null

    titleText: SharedViews.translate("my_plan")
    hideAppBar: !Brand.isBrello
    scrollTarget: flick

    component PlanRow: Item {
        id: row
        required property var modelData
        readonly property var plan: modelData
        readonly property color tint: plan.color !== undefined ? plan.color
                                      : (plan.current ? Brand.accentColor : Brand.foregroundColor)
        width: parent ? parent.width : 0
        implicitHeight: Math.max(texts.implicitHeight, 48) + 16
        objectName: "plan_" + plan.oid

        RadioButton {
            id: radio
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            checked: row.plan.checked
            enabled: row.plan.choosable
            onClicked: {
                checked = Qt.binding(function() { return row.plan.checked })
                if (page.pageState)
                    page.pageState.choosePlan(row.plan.oid)
            }
        }
        Column {
            id: texts
            anchors.left: radio.right
            anchors.leftMargin: 8
            width: (row.width - radio.width - 8) / 2
            anchors.verticalCenter: parent.verticalCenter
            Text { text: row.plan.name; font.bold: true; font.family: Brand.fontFamily; color: row.tint }
            Text { text: row.plan.days; font.family: Brand.fontFamily; color: row.tint }
            Text { text: row.plan.devices; font.family: Brand.fontFamily; color: row.tint }
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.plan.payTime
            font.bold: true
            font.family: Brand.fontFamily
            color: row.tint
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true

        Column {
            id: content
            width: flick.width
            spacing: 8

            Text {
                visible: !Brand.isBrello
                text: SharedViews.translate("my_plan")
                font.bold: true
                font.pixelSize: 20
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
            }
            ProgressBar {
                width: parent.width
                visible: page.pageState !== null && page.pageState.loading
                indeterminate: true
            }
            Row {
                width: parent.width
                Text {
                    width: parent.width / 2
                    text: page.pageState ? page.pageState.headerPlan : ""
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
                Text {
                    width: parent.width / 2
                    horizontalAlignment: Text.AlignRight
                    text: page.pageState ? page.pageState.headerPayTime : ""
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
            }
            Repeater {
                model: page.pageState ? page.pageState.enabledItems : []
                delegate: PlanRow {}
            }
            Repeater {
                model: page.pageState ? page.pageState.disabledItems : []
                delegate: PlanRow {}
            }
        }
    }
}
