import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style

// The contact page: the contact menu as large buttons that flow left to right, wrap onto
// further rows and spread over the width, with four empty boxes after them so that a short
// last row lines up with the rows above.
ScreenAppBar {
    id: page
    objectName: "contactPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null
    readonly property real itemWidth: hasState ? pageState.itemWidth : 120
    readonly property int itemCount: hasState ? pageState.items.length : 0
    // Items per row, and the width each item's cell takes so that the rows spread evenly.
    readonly property int perRow: itemWidth > 0 ? Math.max(1, Math.floor(flick.width / itemWidth))
                                                : Math.max(1, itemCount)
    readonly property real cellWidth: flick.width / perRow

    titleText: hasState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        objectName: "contactGrid"
        anchors.fill: parent
        anchors.topMargin: 20
        contentWidth: width
        contentHeight: flow.implicitHeight
        clip: true

        Flow {
            id: flow
            width: flick.width

            Repeater {
                model: page.hasState ? page.pageState.items : []
                delegate: Item {
                    id: cell
                    required property var modelData
                    required property int index
                    width: Math.max(page.cellWidth, page.itemWidth)
                    height: entry.implicitHeight + (page.hasState ? page.pageState.rowSpacing : 30)

                    Column {
                        id: entry
                        objectName: "contact_item_" + cell.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: page.itemWidth
                        spacing: 5

                        AbstractButton {
                            id: button
                            objectName: "contact_" + cell.modelData.route
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 75
                            height: 75
                            enabled: cell.modelData.enabled
                            opacity: enabled ? 1 : 0.4
                            onClicked: page.pageState.tap(cell.index)
                            background: Rectangle {
                                objectName: "contact_frame_" + cell.index
                                color: "transparent"
                                radius: page.hasState && page.pageState.buttonStyle === "roundedSquare" ? 16 : width / 2
                                border.width: 2
                                border.color: cell.modelData.color
                            }
                            contentItem: MaterialIcon {
                                codePoint: cell.modelData.icon
                                size: 40
                                mirrorInRtl: cell.modelData.iconMirrored
                                color: cell.modelData.color
                            }
                        }
                        Text {
                            objectName: "contact_title_" + cell.index
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.modelData.title
                            font.family: Brand.fontFamily
                            font.bold: true
                            font.pixelSize: cell.modelData.fontSize
                            color: Brand.foregroundColor
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            Repeater {
                model: page.hasState ? page.pageState.fillerCount : 0
                delegate: Item {
                    required property int index
                    objectName: "contact_filler_" + index
                    width: page.hasState ? page.pageState.fillerWidth : 150
                    height: 0
                }
            }
        }
    }
}
