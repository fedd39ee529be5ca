import QtQuick
import Velmor.Style

// The categories on the left of the top-sites page: a scrolling column aligned to the right
// edge with a thin divider along it. The chosen one has a right border and the accent
// colour; a tap chooses a category. The bar reports its width once after its first frame.
Item {
    id: bar
    objectName: "topSiteCategoryBar"

    property QtObject pageState: null
    property real maxWidth: 105
    readonly property real measured: pageState ? pageState.categoryBarWidth : -1
    readonly property string alignName: pageState ? pageState.categoryAlignment : "right"
    readonly property int textAlign: alignName === "left" || alignName === "start" ? Text.AlignLeft
                                   : alignName === "center" ? Text.AlignHCenter
                                   : alignName === "justify" ? Text.AlignJustify
                                   : alignName === "right" || alignName === "end" ? Text.AlignRight
                                   : Text.AlignLeft

    implicitWidth: Math.min(maxWidth, Math.max(items.widest + 1, 40))

    onVisibleChanged: measureLater()
    onWidthChanged: measureLater()
    Component.onCompleted: measureLater()

    function measureLater() {
        if (measured < 0 && visible && width > 0)
            Qt.callLater(function() { if (bar.pageState && bar.visible) bar.pageState.categoryBarMeasured(bar.width) })
    }

    Flickable {
        anchors.fill: parent
        anchors.rightMargin: 1
        clip: true
        contentHeight: items.implicitHeight

        Column {
            id: items
            anchors.right: parent.right
            property real widest: 0

            Repeater {
                model: bar.pageState ? bar.pageState.categories : []
                delegate: Item {
                    id: item
                    required property var modelData
                    objectName: modelData.objectName
                    width: bar.measured > 0 ? bar.measured - 1 : label.implicitWidth + 24
                    height: label.implicitHeight + 20
                    Component.onCompleted: items.widest = Math.max(items.widest, label.implicitWidth + 24)

                    Text {
                        id: label
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: bar.textAlign
                        text: item.modelData.label
                        elide: Text.ElideRight
                        font.family: Brand.fontFamily
                        font.pixelSize: 12
                        color: item.modelData.selected ? Brand.accentColor : Brand.foregroundColor
                    }
                    Rectangle {
                        objectName: "top_sites_category_marker"
                        visible: item.modelData.selected
                        anchors.right: parent.right
                        width: 2
                        height: parent.height
                        color: Brand.accentColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: bar.pageState.selectCategory(item.modelData.name)
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "top_sites_category_divider"
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Brand.dividerColor
    }
}
