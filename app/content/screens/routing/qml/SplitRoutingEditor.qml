import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.App
import Velmor.Style
import Velmor.Views

// The rule editor of one split mode: the mode's sites, the input for a new one with its
// match type, the input error, and the popular sites not yet in the list.
ColumnLayout {
    id: editor
    objectName: "splitRoutingEditor"

    property QtObject editorState: null

    spacing: 8

    Text {
        objectName: "split_routing_selected_domain_rules"
        visible: editor.editorState !== null && editor.editorState.ruleRows.length > 0
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        font.bold: true
        color: Brand.foregroundColor
        text: SharedViews.translate("split_routing_selected_domain_rules")
    }

    Repeater {
        model: editor.editorState ? editor.editorState.ruleRows : []
        delegate: Rectangle {
            id: ruleRow
            required property var modelData
            objectName: modelData.objectName
            Layout.fillWidth: true
            implicitHeight: 52
            radius: Brand.cornerRadius
            color: Brand.cardFillColor

            MouseArea {
                objectName: "split_rule_tap"
                anchors.fill: parent
                onClicked: editor.editorState.openRuleDescription(ruleRow.modelData.position)
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 4
                spacing: 10

                SiteLogoImage {
                    loading: ruleRow.modelData.loading
                    image: ruleRow.modelData.image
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
                        text: ruleRow.modelData.title
                    }
                    Text {
                        objectName: "split_rule_match_type"
                        visible: ruleRow.modelData.showMatchType
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        font.family: Brand.fontFamily
                        font.pixelSize: 11
                        color: Brand.secondaryColor
                        text: ruleRow.modelData.matchTypeText
                    }
                }
                ToolButton {
                    objectName: "split_rule_delete"
                    implicitWidth: 40
                    implicitHeight: 40
                    contentItem: MaterialIcon { name: "delete_outline"; size: 20; color: Brand.secondaryColor }
                    onClicked: editor.editorState.removeRule(ruleRow.modelData.position)
                }
            }
        }
    }

    Text {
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
