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

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: list.implicitHeight
        clip: true

        MyPlansList {
            id: list
            width: flick.width
            pageState: page.pageState
        }
    }
}
