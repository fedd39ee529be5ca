import QtQuick
import QtQuick.Controls
import Velmor.Menus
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

    // One delegate per plan on screen: a user's plans have no length limit.
    ListView {
        id: flick
        objectName: "myPlansList"
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: page.pageState ? page.pageState.items : []

        header: Column {
            width: flick.width
            spacing: 8
            bottomPadding: 8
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
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
                Text {
                    width: parent.width / 2
                    horizontalAlignment: Text.AlignRight
                    text: page.pageState ? page.pageState.headerPayTime : ""
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
            }
        }
        delegate: MyPlanRow {
            required property var modelData
            width: flick.width
            plan: modelData
            pageState: page.pageState
        }
    }
}
