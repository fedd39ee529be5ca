import QtQuick
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The rule section: a divider while the mode list shows, the header naming the split mode
// (a tap hides or shows the mode list), and the editor for the modes that filter by domain.
ColumnLayout {
    id: section
    objectName: "routingRulesSection"

    property QtObject sectionState: null
    // The page's scrolling area: the editor draws only the rows it shows.
    property Flickable viewport: null
    // The editor, for the page's control that brings its input into view.
    readonly property alias editor: editorView

    spacing: 8

    Rectangle {
        objectName: "routing_rules_divider"
        visible: section.sectionState !== null && section.sectionState.modeListVisible
        Layout.fillWidth: true
        implicitHeight: 1
        color: Brand.dividerColor
    }

    Item {
        objectName: "routing_rules_header"
        Layout.fillWidth: true
        implicitHeight: headerLines.implicitHeight + 12

        MouseArea {
            objectName: "routing_rules_header_tap"
            anchors.fill: parent
            onClicked: section.sectionState.toggleModeList()
        }
        ColumnLayout {
            id: headerLines
            anchors.left: parent.left
            anchors.right: toggleIcon.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: Brand.foregroundColor
                text: SharedViews.translate("routing_mode_rules_title")
            }
            Text {
                objectName: "routing_rules_mode_title"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 12
                font.bold: true
                color: Brand.accentTextColor
                text: section.sectionState ? section.sectionState.modeTitle : ""
            }
        }
        MaterialIcon {
            id: toggleIcon
            objectName: "routing_rules_toggle_icon"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: section.sectionState && section.sectionState.modeListVisible ? "expand_less" : "expand_more"
            size: 24
            color: Brand.secondaryColor
        }
    }

    SplitRoutingEditor {
        id: editorView
        objectName: "split_routing_editor"
        visible: section.sectionState !== null && section.sectionState.editor !== null
        Layout.fillWidth: true
        editorState: section.sectionState ? section.sectionState.editor : null
        viewport: section.viewport
    }
}
