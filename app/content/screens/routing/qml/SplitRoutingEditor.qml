import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The rule editor of one split mode: the mode's sites, the input for a new one with its
// match type, the input error, and the popular sites not yet in the list.
ColumnLayout {
    id: editor
    objectName: "splitRoutingEditor"

    property QtObject editorState: null
    // The scrolling area the editor lies in; none: every row is made.
    property Flickable viewport: null

    // Whether the input row lies inside the viewport (always, without one); read again when
    // the viewport scrolls or its content moves.
    readonly property bool inputInView: {
        if (!editor.viewport)
            return true
        editor.viewport.contentY
        editor.viewport.contentHeight
        editor.viewport.height
        editor.y
        inputRow.y
        const top = inputRow.mapToItem(editor.viewport.contentItem, 0, 0).y
        return top >= editor.viewport.contentY && top + inputRow.height <= editor.viewport.contentY + editor.viewport.height
    }

    // Scrolls the viewport so that the heading of the input stands at its top (the input and
    // the popular sites below it), and gives the input the keyboard: however long the list,
    // a new site is one step away.
    function bringInputIntoView() {
        if (editor.viewport) {
            const top = addHeading.mapToItem(editor.viewport.contentItem, 0, 0).y - 8
            const end = editor.viewport.originY + Math.max(0, editor.viewport.contentHeight - editor.viewport.height)
            editor.viewport.cancelFlick()
            editor.viewport.contentY = Math.max(editor.viewport.originY, Math.min(end, top))
        }
        input.field.forceActiveFocus()
    }

    spacing: 8

    Text {
        objectName: "split_routing_selected_domain_rules"
        visible: editor.editorState !== null && editor.editorState.ruleCount > 0
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        font.bold: true
        color: Brand.foregroundColor
        text: SharedViews.translate("split_routing_selected_domain_rules")
    }

    // The mode's sites: an area as tall as all their rows, of which only the rows inside the
    // viewport (and a few around it) are made, so that a long list costs what the screen
    // shows. Each row stands at its place in the list; an edit redraws the rows shown.
    Item {
        id: ruleArea
        objectName: "split_rule_list"
        readonly property int rowHeight: 52
        readonly property int step: rowHeight + editor.spacing
        readonly property int total: editor.editorState ? editor.editorState.ruleCount : 0
        // Where this area starts in the viewport's content; read again when the viewport
        // scrolls or its content moves.
        readonly property real topInViewport: {
            if (!editor.viewport)
                return 0
            editor.viewport.contentY
            editor.viewport.contentHeight
            editor.y
            ruleArea.y
            return ruleArea.mapToItem(editor.viewport.contentItem, 0, 0).y
        }
        // The window of rows to make: all of them without a viewport.
        readonly property int windowFirst: editor.viewport
            ? Math.max(0, Math.floor((editor.viewport.contentY - topInViewport) / step) - 2) : 0
        readonly property int windowCount: editor.viewport ? Math.ceil(editor.viewport.height / step) + 4 : total

        visible: total > 0
        Layout.fillWidth: true
        implicitHeight: total > 0 ? total * step - editor.spacing : 0

        Binding {
            target: editor.editorState ? editor.editorState.ruleModel : null
            property: "first"
            value: ruleArea.windowFirst
        }
        Binding {
            target: editor.editorState ? editor.editorState.ruleModel : null
            property: "count"
            value: ruleArea.windowCount
        }

        Repeater {
            objectName: "split_rule_rows"
            model: editor.editorState ? editor.editorState.ruleModel : null
            delegate: Rectangle {
                id: ruleRow
                required property int position
                required property string title
                required property bool showMatchType
                required property string matchTypeText
                required property bool loading
                required property url image
                objectName: "split_rule_row_" + position
                y: position * ruleArea.step
                width: ruleArea.width
                height: ruleArea.rowHeight
                radius: Brand.cornerRadius
                color: Brand.cardFillColor

                MouseArea {
                    objectName: "split_rule_tap"
                    anchors.fill: parent
                    onClicked: editor.editorState.openRuleDescription(ruleRow.position)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 4
                    spacing: 10

                    SiteLogoImage {
                        loading: ruleRow.loading
                        image: ruleRow.image
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "split_rule_title"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Brand.fontFamily
                            font.pixelSize: 14
                            color: Brand.foregroundColor
                            text: ruleRow.title
                        }
                        Text {
                            objectName: "split_rule_match_type"
                            visible: ruleRow.showMatchType
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            font.family: Brand.fontFamily
                            font.pixelSize: 11
                            color: Brand.secondaryTextColor
                            text: ruleRow.matchTypeText
                        }
                    }
                    ToolButton {
                        objectName: "split_rule_delete"
                        implicitWidth: 40
                        implicitHeight: 40
                        contentItem: MaterialIcon { name: "delete_outline"; size: 20; color: Brand.secondaryColor }
                        onClicked: editor.editorState.removeRule(ruleRow.position)
                    }
                }
            }
        }
    }

    Text {
        id: addHeading
        objectName: "split_routing_add_rule_title"
        Layout.fillWidth: true
        Layout.topMargin: 6
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        font.bold: true
        color: Brand.foregroundColor
        text: SharedViews.translate("split_routing_add_rule_title")
    }

    RowLayout {
        id: inputRow
        objectName: "split_rule_input_row"
        Layout.fillWidth: true
        spacing: 6

        Button {
            id: matchTypeButton
            objectName: "split_rule_match_type_menu"
            flat: true
            implicitHeight: 40
            contentItem: RowLayout {
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    color: Brand.foregroundColor
                    text: editor.editorState ? editor.editorState.matchTypeLabel : ""
                }
                MaterialIcon { name: "arrow_drop_down"; size: 18; color: Brand.foregroundColor }
            }
            onClicked: matchTypeMenu.open()

            Menu {
                id: matchTypeMenu
                objectName: "split_rule_match_type_choices"
                y: matchTypeButton.height
                Repeater {
                    model: editor.editorState ? editor.editorState.matchTypes : []
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "match_type_" + modelData.type
                        text: modelData.label
                        onTriggered: editor.editorState.chooseMatchType(modelData.type)
                    }
                }
            }
        }
        InputField {
            id: input
            objectName: "split_rule_input"
            Layout.fillWidth: true
            hint: SharedViews.translate("split_routing_add_domain_rule_hint")
            text: editor.editorState ? editor.editorState.input : ""
            onTextChanged: if (editor.editorState) editor.editorState.input = text
            field.onAccepted: editor.editorState.addCustomRule()
        }
        ToolButton {
            objectName: "split_rule_add"
            implicitWidth: 40
            implicitHeight: 40
            ToolTip.visible: hovered
            ToolTip.text: SharedViews.translate("split_routing_add_rule_title")
            contentItem: MaterialIcon { name: "add"; size: 24; color: Brand.primaryColor }
            onClicked: editor.editorState.addCustomRule()
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: errorLine.visible ? errorLine.implicitHeight : 4
        RowLayout {
            id: errorLine
            objectName: "split_rule_error"
            visible: editor.editorState !== null && editor.editorState.errorShown
            spacing: 4
            MaterialIcon { name: "error_outline"; size: 16; color: "#FFE53935" }
            Text {
                objectName: "split_rule_error_text"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: "#FFE53935"
                text: editor.editorState ? editor.editorState.errorText : ""
            }
        }
    }

    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        font.bold: true
        color: Brand.foregroundColor
        text: SharedViews.translate("split_routing_popular_sites_title")
    }

    Repeater {
        model: editor.editorState ? editor.editorState.siteRows : []
        delegate: Rectangle {
            id: siteRow
            required property var modelData
            objectName: modelData.objectName
            Layout.fillWidth: true
            implicitHeight: 48
            radius: Brand.cornerRadius
            color: Brand.cardFillColor

            MouseArea {
                objectName: "popular_site_tap"
                anchors.fill: parent
                onClicked: editor.editorState.openSiteDescription(siteRow.modelData.index)
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 4
                spacing: 10
                SiteLogoImage {
                    loading: siteRow.modelData.loading
                    image: siteRow.modelData.image
                }
                Text {
                    objectName: "popular_site_title"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.foregroundColor
                    text: siteRow.modelData.title
                }
                ToolButton {
                    objectName: "popular_site_add"
                    implicitWidth: 40
                    implicitHeight: 40
                    contentItem: MaterialIcon { name: "add"; size: 22; color: Brand.primaryColor }
                    onClicked: editor.editorState.addPopularSite(siteRow.modelData.name)
                }
            }
        }
    }
}
