import QtQuick
import QtQuick.Controls
import Velmor.App
import Velmor.Style
import Velmor.Views

// The bought plans over a page state: a header row, the enabled plans (the one in use
// marked in the accent colour, with the upgrade row under it, the others choosable), then
// the disabled ones in red.
Column {
    id: list

    property QtObject pageState: null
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
        visible: list.pageState !== null && list.pageState.loading
        indeterminate: true
    }
    Row {
        width: parent.width
        Text {
            width: parent.width / 2
            text: list.pageState ? list.pageState.headerPlan : ""
            font.family: Brand.fontFamily
            color: Brand.foregroundColor
        }
        Text {
            width: parent.width / 2
            horizontalAlignment: Text.AlignRight
            text: list.pageState ? list.pageState.headerPayTime : ""
            font.family: Brand.fontFamily
            color: Brand.foregroundColor
        }
    }
    Repeater {
        model: list.pageState ? list.pageState.enabledItems : []
        delegate: planRow
    }
    Repeater {
        model: list.pageState ? list.pageState.disabledItems : []
        delegate: planRow
    }

    Component {
        id: planRow

        Column {
            id: entry
            required property var modelData
            readonly property var plan: modelData
            readonly property color tint: plan.color !== undefined ? plan.color
                                          : (plan.current ? Brand.accentColor : Brand.foregroundColor)
            width: list.width

            Item {
                id: row
                objectName: "plan_" + entry.plan.oid
                width: entry.width
                implicitHeight: Math.max(texts.implicitHeight, 48) + 16

                RadioButton {
                    id: radio
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    checked: entry.plan.checked
                    enabled: entry.plan.choosable
                    onClicked: {
                        checked = Qt.binding(function() { return entry.plan.checked })
                        if (list.pageState)
                            list.pageState.choosePlan(entry.plan.oid)
                    }
                }
                Column {
                    id: texts
                    anchors.left: radio.right
                    anchors.leftMargin: 8
                    width: (row.width - radio.width - 8) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: entry.plan.name; font.bold: true; font.family: Brand.fontFamily; color: entry.tint }
                    Text { text: entry.plan.days; font.family: Brand.fontFamily; color: entry.tint }
                    Text { text: entry.plan.devices; font.family: Brand.fontFamily; color: entry.tint }
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.plan.payTime
                    font.bold: true
                    font.family: Brand.fontFamily
                    color: entry.tint
                }
            }
            // The ways to add a device or upgrade, under the plan in use only.
            Loader {
                active: entry.plan.current === true
                width: entry.width
                sourceComponent: PlanUpgradeStatusView {
                    viewState: list.pageState ? list.pageState.upgradeStatusState(entry.plan.oid) : null
                    indent: radio.width + 8
                }
            }
        }
    }
}
