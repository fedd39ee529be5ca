import QtQuick
import QtQuick.Controls
import Velmor.Style
import Velmor.Views

// The bought plans over a page state, inside another page's scrolling: a header row, the
// enabled plans (the one in use marked in the accent colour, with the upgrade row under it,
// the others choosable), then the disabled ones in red. The plans page of its own draws
// them in a list view (MyPlansPage).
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
        model: list.pageState ? list.pageState.enabledItems.concat(list.pageState.disabledItems) : []
        delegate: MyPlanRow {
            required property var modelData
            width: list.width
            plan: modelData
            pageState: list.pageState
        }
    }
}
