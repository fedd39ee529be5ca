import QtQuick
import Velmor.Store

// The bought plans inside another page, over a page state of its own made from the app's
// models.
MyPlansList {
    id: view
    objectName: "myPlansView"

    pageState: ownState

    readonly property MyPlansPageState ownState: MyPlansPageState {}
}
