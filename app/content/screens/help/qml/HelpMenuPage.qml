import QtQuick
import Velmor.Menus
import Velmor.Shell
import Velmor.Style

// The help menu: each section of the help menu that holds items as one card of rows, the
// cards 10 apart.
ScreenAppBar {
    id: page
    objectName: "helpMenuPage"

    property QtObject pageState: null

    titleText: pageState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        objectName: "helpMenuList"
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true

        Column {
            id: content
            width: flick.width

            Repeater {
                model: page.pageState ? page.pageState.groups : []
                delegate: Column {
                    id: group
                    required property var modelData
                    required property int index
                    width: content.width

                    Item { objectName: "help_gap_" + group.index; width: 1; height: group.modelData.spaceBefore }

                    MenuSectionCard {
                        objectName: "help_section_" + group.index
                        width: parent.width

                        Repeater {
                            model: group.modelData.rows
                            delegate: MenuRow {
                                id: row
                                required property var modelData
                                required property int index
                                objectName: "menu_" + modelData.route
                                width: parent ? parent.width : 0
                                title: modelData.title
                                leadingIcon: modelData.icon
                                trailingIcon: modelData.trailingIcon !== 0 ? modelData.trailingIcon : Brand.iconCodePoint("chevron_right")
                                color: modelData.hasColor ? modelData.color : undefined
                                titleSize: modelData.fontSize
                                fontScale: page.pageState ? page.pageState.fontScale : 1
                                enabled: modelData.enabled
                                onTapped: page.pageState.tapRow(group.index, row.index)
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 30 }
        }
    }
}
