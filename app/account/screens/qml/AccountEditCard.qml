import QtQuick
import Velmor.Shell
import Velmor.Style

// The card of one account edit section: its title and the update / cancel button, the
// current value, the section's fields while it is open, and its description.
Rectangle {
    id: card

    property QtObject section: null
    default property alias fields: fieldColumn.data

    implicitHeight: content.implicitHeight + 32
    radius: 8
    color: "#FFFFFFFF"
    border.width: 1
    border.color: "#1F000000"

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, headerButton.height)
            Text {
                id: titleText
                objectName: "section_title"
                anchors.left: parent.left
                anchors.right: headerButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: card.section ? card.section.title : ""
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 18
                color: "#FF000000"
                elide: Text.ElideRight
            }
            BrandButton {
                id: headerButton
                objectName: "section_header_button"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(50, implicitWidth)
                height: Math.max(40, implicitHeight)
                labelSize: 14
                radiusOverride: Brand.isBrello ? 8 : -1
                text: card.section ? card.section.headerLabel : ""
                onClicked: card.section.toggleEditing()
            }
        }
        Item { width: 1; height: 5 }
        Text {
            objectName: "section_current_value"
            width: parent.width
            text: card.section ? card.section.currentValue : ""
            font.family: Brand.fontFamily
            font.pixelSize: 16
            color: "#DD000000"
            wrapMode: Text.WrapAnywhere
        }
        Item { width: 1; height: 20 }
        Column {
            id: fieldColumn
            objectName: "section_fields"
            width: parent.width
            spacing: 20
            visible: card.section !== null && card.section.editing
            height: visible ? implicitHeight : 0
        }
        Item { width: 1; height: fieldColumn.visible ? 20 : 0 }
        Text {
            objectName: "section_description"
            width: parent.width
            text: card.section ? card.section.description : ""
            font.family: Brand.fontFamily
            font.pixelSize: 12
            color: "#8A000000"
            wrapMode: Text.Wrap
        }
    }
}
