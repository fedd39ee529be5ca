import QtQuick
import QtQuick.Controls
import Velmor.Style

// One bought plan: its choice, name, days and devices, the pay time at the end; the one in
// use marked in the accent colour (a tinted band, its texts in the look's own colour, which
// reads on it) with the upgrade row under it, a disabled one in red.
Column {
    id: entry
    property var plan: ({})
    property QtObject pageState: null
    // The state's red for a disabled plan is drawn in the look's readable red.
    readonly property color tint: plan.color !== undefined ? Brand.errorTextColor : Brand.foregroundColor

    Item {
        id: row
        objectName: "plan_" + entry.plan.oid
        width: entry.width
        implicitHeight: Math.max(texts.implicitHeight, payTime.implicitHeight, 48) + 16

        Rectangle {
            objectName: "currentPlanMark"
            anchors.fill: parent
            visible: entry.plan.current === true
            radius: 8
            color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.15)
            border.width: 1
            border.color: Brand.accentColor
        }

        RadioButton {
            id: radio
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            checked: entry.plan.checked === true
            enabled: entry.plan.choosable === true
            onClicked: {
                checked = Qt.binding(function() { return entry.plan.checked === true })
                if (entry.pageState)
                    entry.pageState.choosePlan(entry.plan.oid)
            }
        }
        Column {
            id: texts
            anchors.left: radio.right
            anchors.leftMargin: 8
            width: (row.width - radio.width - 8) / 2
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width; text: entry.plan.name || ""; wrapMode: Text.Wrap; font.bold: true; font.family: Brand.fontFamily; color: entry.tint }
            Text { width: parent.width; text: entry.plan.days || ""; wrapMode: Text.Wrap; font.family: Brand.fontFamily; color: entry.tint }
            Text { width: parent.width; text: entry.plan.devices || ""; wrapMode: Text.Wrap; font.family: Brand.fontFamily; color: entry.tint }
        }
        Text {
            id: payTime
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.width - texts.x - texts.width - 8)
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            text: entry.plan.payTime || ""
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
            viewState: entry.pageState ? entry.pageState.upgradeStatusState(entry.plan.oid) : null
            indent: radio.width + 8
        }
    }
}
