import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The routing-mode page: the header with its read-more link, one radio row per mode (the
// current one highlighted), and the rule section below for a configurable split mode. The
// page scrolls by keyboard too (Page Up and Page Down by a screen, Home and End, with or
// without Ctrl, to its top and its end), and while the rule editor's input is out of view a
// button brings it back, however long the list of sites.
ScreenAppBar {
    id: page
    objectName: "routingModePage"

    property QtObject pageState: null

    titleText: page.pageState ? page.pageState.title : ""
    scrollTarget: flick

    // Moves the page by a key: Page Up and Page Down by a screen, Home and End to its top and
    // its end.
    function scrollByKey(key) {
        const top = flick.originY
        const end = flick.originY + Math.max(0, flick.contentHeight - flick.height)
        const screen = Math.max(40, flick.height - 40)
        let to = flick.contentY
        if (key === Qt.Key_PageDown)
            to = Math.min(end, flick.contentY + screen)
        else if (key === Qt.Key_PageUp)
            to = Math.max(top, flick.contentY - screen)
        else if (key === Qt.Key_Home)
            to = top
        else if (key === Qt.Key_End)
            to = end
        flick.cancelFlick()
        flick.contentY = to
    }

    // Window-wide, whatever has the keyboard (a tap on the list gives it to nothing): a text
    // field that has it keeps the keys it uses itself (Home and End move its cursor).
    Shortcut {
        sequences: ["PgDown"]
        enabled: page.visible
        onActivated: page.scrollByKey(Qt.Key_PageDown)
    }
    Shortcut {
        sequences: ["PgUp"]
        enabled: page.visible
        onActivated: page.scrollByKey(Qt.Key_PageUp)
    }
    Shortcut {
        sequences: ["Home", "Ctrl+Home"]
        enabled: page.visible
        onActivated: page.scrollByKey(Qt.Key_Home)
    }
    Shortcut {
        sequences: ["End", "Ctrl+End"]
        enabled: page.visible
        onActivated: page.scrollByKey(Qt.Key_End)
    }

    Flickable {
        id: flick
        objectName: "routing_mode_scroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 30
        clip: true
        onContentYChanged: page.verticalScrolled(contentY)

        ColumnLayout {
            id: column
            x: 15
            y: 15
            width: flick.width - 30
            spacing: 6

            RowLayout {
                objectName: "routing_mode_header"
                visible: page.pageState !== null && page.pageState.modeListVisible
                Layout.fillWidth: true
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    color: Brand.foregroundColor
                    text: SharedViews.translate("split_routing_mode_select_label")
                }
                ToolButton {
                    objectName: "routing_mode_read_more"
                    visible: page.pageState !== null && page.pageState.readMoreAvailable
                    implicitWidth: 26
                    implicitHeight: 26
                    contentItem: MaterialIcon { name: "help_outline"; size: 18; color: Brand.secondaryColor }
                    onClicked: page.pageState.openReadMore()
                }
                Item { Layout.fillWidth: true }
            }

            Repeater {
                model: page.pageState && page.pageState.modeListVisible ? page.pageState.modeRows : []
                delegate: Item {
                    id: modeRow
                    required property var modelData
                    objectName: modelData.objectName
                    Layout.fillWidth: true
                    implicitHeight: modeLines.implicitHeight + 16

                    MouseArea {
                        objectName: "routing_mode_row_tap"
                        anchors.fill: parent
                        onClicked: page.pageState.selectMode(modeRow.modelData.key)
                    }
                    Rectangle {
                        id: radio
                        objectName: "routing_mode_radio"
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        radius: 10
                        color: "transparent"
                        border.width: 2
                        border.color: modeRow.modelData.selected ? Brand.primaryColor : Brand.secondaryColor
                        Rectangle {
                            anchors.centerIn: parent
                            width: 10
                            height: 10
                            radius: 5
                            visible: modeRow.modelData.selected
                            color: Brand.primaryColor
                        }
                    }
                    ColumnLayout {
                        id: modeLines
                        anchors.left: radio.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "routing_mode_title"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            font.family: Brand.fontFamily
                            font.pixelSize: 14
                            font.bold: true
                            color: modeRow.modelData.selected ? Brand.primaryColor : Brand.foregroundColor
                            text: modeRow.modelData.title
                        }
                        Text {
                            objectName: "routing_mode_description"
                            visible: text !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            font.family: Brand.fontFamily
                            font.pixelSize: 12
                            color: Brand.secondaryTextColor
                            text: modeRow.modelData.description
                        }
                    }
                }
            }

            RoutingRulesSection {
                id: rulesSection
                objectName: "routing_rules_section"
                visible: page.pageState !== null && page.pageState.rulesSection !== null
                Layout.fillWidth: true
                sectionState: page.pageState ? page.pageState.rulesSection : null
                viewport: flick
            }
        }
    }

    RoundButton {
        id: jumpButton
        objectName: "split_rule_jump_to_input"
        // The look of the brand's own buttons, so its icon reads on its fill in either look.
        readonly property var look: Brand.buttonLook("brand", visualFocus, false, down)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 48
        height: 48
        visible: rulesSection.visible && rulesSection.editor.visible && !rulesSection.editor.inputInView
        ToolTip.visible: hovered
        ToolTip.text: SharedViews.translate("split_routing_add_rule_title")
        background: Rectangle {
            radius: 24
            color: jumpButton.look.fill
        }
        contentItem: MaterialIcon { name: "playlist_add"; size: 24; color: jumpButton.look.foreground }
        onClicked: rulesSection.editor.bringInputIntoView()
    }
}
