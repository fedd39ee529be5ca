import QtQuick
import Velmor.Style
import Velmor.Shell

// The account menu: the user's badge and greeting above the configured sections, each a
// card of rows with their trailing values.
ScreenAppBar {
    id: page
    objectName: "accountMenuPage"

    property QtObject pageState: null

    titleText: pageState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        objectName: "accountMenuList"
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true

        Column {
            id: content
            width: flick.width

            Item {
                width: parent.width
                height: badge.height
                FutureImage {
                    id: badge
                    objectName: "account_badge"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 50
                    height: 50
                    assetTemplate: page.pageState ? page.pageState.badgeTemplate : ""
                    fallback: !page.pageState || page.pageState.badgeKind === "free" ? freeFallback
                              : page.pageState.badgeKind === "vip" ? vipFallback : regularFallback
                }
            }
            Item { width: 1; height: 5 }
            Text {
                objectName: "account_greeting"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.pageState ? page.pageState.greeting : ""
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 16
                color: Brand.foregroundColor
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 5 }
            Item { width: 1; height: 30 }

            Repeater {
                model: page.pageState ? page.pageState.sections : []
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: content.width

                    Item { width: 1; height: section.modelData.spaceBefore }

                    MenuSectionCard {
                        objectName: "account_section_" + section.index
                        visible: section.modelData.rows.length > 0
                        width: parent.width
                        height: visible ? implicitHeight : 0

                        Repeater {
                            model: section.modelData.rows
                            delegate: MenuRow {
                                id: row
                                required property var modelData
                                required property int index
                                objectName: "menu_" + modelData.route
                                width: parent ? parent.width : 0
                                title: modelData.title
                                trailingText: modelData.trailingText
                                leadingIcon: modelData.icon
                                trailingIcon: modelData.trailingIcon !== 0 ? modelData.trailingIcon : Brand.iconCodePoint("chevron_right")
                                color: modelData.hasColor ? modelData.color : undefined
                                titleSize: modelData.fontSize
                                fontScale: page.pageState ? page.pageState.fontScale : 1
                                enabled: modelData.enabled
                                onTapped: page.pageState.tapRow(section.index, row.index)
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 30 }
        }
    }

    Component {
        id: vipFallback
        AccentIconSmall {}
    }
    Component {
        id: regularFallback
        ThemedIconSmall {}
    }
    Component {
        id: freeFallback
        ThemedIcon {}
    }
}
