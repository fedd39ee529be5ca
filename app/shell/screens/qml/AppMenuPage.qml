import QtQuick
import Velmor.Style
import Velmor.Shell

// The app menu: the configured sections of menu rows and, pinned to the bottom, a divider
// and the log-in or log-out row.
ScreenAppBar {
    id: page
    objectName: "appMenuPage"

    property QtObject pageState: null

    backgroundImage: pageState ? pageState.background : ""
    scrollTarget: list
    leading: Component {
        MaterialIcon {
            objectName: "app_menu_back"
            name: "arrow_back"
            mirrorInRtl: true
            color: Brand.foregroundColor
            MouseArea {
                anchors.fill: parent
                anchors.margins: -12
                onClicked: page.barState.goBack()
            }
        }
    }
    titleView: Component {
        Item {
            implicitWidth: 200
            implicitHeight: 30
            Image {
                objectName: "app_menu_brand"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: page.pageState ? page.pageState.brandImage : ""
                visible: source.toString() !== ""
            }
        }
    }

    Item {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10

        ListView {
            id: list
            objectName: "appMenuList"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            clip: true
            model: page.pageState ? page.pageState.rows : []
            delegate: Item {
                id: line
                required property var modelData
                required property int index
                objectName: modelData.gap ? "menu_gap" : modelData.objectName
                width: ListView.view.width
                height: modelData.gap ? modelData.gapHeight
                        : Math.max(title.implicitHeight, modelData.iconSize) + 2 * (page.pageState ? page.pageState.rowSpacing : 6)

                readonly property color tint: modelData.hasColor ? modelData.color : Brand.foregroundColor

                MaterialIcon {
                    visible: !line.modelData.gap
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: line.modelData.icon
                    size: line.modelData.iconSize
                    mirrorInRtl: line.modelData.mirrored
                    color: line.tint
                }
                Text {
                    id: title
                    visible: !line.modelData.gap
                    anchors.left: parent.left
                    anchors.leftMargin: 16 + line.modelData.iconSize + 16
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.modelData.title
                    elide: Text.ElideRight
                    font.family: Brand.fontFamily
                    font.pixelSize: line.modelData.fontSize
                    color: line.tint
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !line.modelData.gap && line.modelData.tappable
                    onClicked: page.pageState.tapRow(line.index)
                }
            }
        }

        Column {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Rectangle {
                objectName: "appMenuDivider"
                width: parent.width
                height: 1
                color: page.pageState ? page.pageState.dividerColor : "black"
            }
            Item {
                objectName: "route_action"
                width: parent.width
                height: 24 * fontScale + 2 * (page.pageState ? page.pageState.rowSpacing : 6) + 8
                readonly property real fontScale: page.pageState ? page.pageState.fontScale : 1

                MaterialIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: page.pageState ? page.pageState.actionIcon : 0
                    mirrorInRtl: page.pageState ? page.pageState.actionIconMirrored : false
                    size: 24 * parent.fontScale
                    color: Brand.foregroundColor
                }
                Text {
                    objectName: "route_action_title"
                    anchors.left: parent.left
                    anchors.leftMargin: 16 + 24 * parent.fontScale + 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pageState ? page.pageState.actionTitle : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 20 * parent.fontScale
                    color: Brand.foregroundColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.pageState.tapAction()
                }
            }
        }
    }
}
