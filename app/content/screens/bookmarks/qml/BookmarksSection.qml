import QtQuick
import Velmor.Shell
import Velmor.Style

// The bookmarks section: the header with the edit/save button, five slots (the sites as
// tiles with their logos, the add tile after them while there are fewer than five) and a
// grey divider. In edit mode each site carries a red delete badge, and only the badges react.
// The host hands over the section's state.
Column {
    id: section
    objectName: "bookmarksSection"

    property QtObject sectionState: null
    readonly property bool editing: sectionState ? sectionState.editMode : false

    spacing: 6

    Item {
        objectName: "bookmarks_header"
        width: section.width
        height: 32

        Text {
            objectName: "bookmarks_title"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: section.sectionState ? section.sectionState.title : ""
            font.family: Brand.fontFamily
            font.pixelSize: 14
            font.bold: true
            color: Brand.foregroundColor
        }

        Row {
            id: editButton
            objectName: "bookmarks_edit"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "edit"
                size: 15
                color: section.sectionState ? section.sectionState.editIconColor : "black"
            }
            Text {
                objectName: "bookmarks_edit_label"
                anchors.verticalCenter: parent.verticalCenter
                text: section.sectionState ? section.sectionState.editLabel : ""
                font.family: Brand.fontFamily
                font.pixelSize: 14
                font.bold: true
                color: Brand.foregroundColor
            }
        }
        MouseArea {
            objectName: "bookmarks_edit_tap"
            anchors.fill: editButton
            anchors.margins: -6
            onClicked: section.sectionState.toggleEditMode()
        }
    }

    Row {
        objectName: "bookmarks_slots"
        width: section.width

        Repeater {
            model: section.sectionState ? section.sectionState.tiles : []
            delegate: Item {
                id: cell
                required property var modelData
                objectName: "bookmark_slot_" + modelData.index
                width: section.width / 5
                height: 76

                IconTile {
                    id: tile
                    objectName: cell.modelData.kind === "add" ? "bookmark_add_tile" : "bookmark_tile"
                    visible: cell.modelData.kind !== "empty"
                    anchors.centerIn: parent
                    width: Math.min(64, cell.width - 8)
                    icon: cell.modelData.kind === "add" ? Brand.iconCodePoint("add") : Brand.iconCodePoint("public")
                    label: cell.modelData.label || ""
                    image: cell.modelData.logo || ""
                    busy: cell.modelData.busy || false
                    onPressed: section.sectionState.tapSlot(cell.modelData.index)
                }

                Rectangle {
                    objectName: "bookmark_delete_badge"
                    visible: section.editing && cell.modelData.kind === "bookmark"
                    x: tile.x + tile.width - width / 2 - 2
                    y: tile.y - height / 2 + 2
                    width: 18
                    height: 18
                    radius: 9
                    color: "#FFF44336"
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "remove"
                        size: 14
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        onClicked: section.sectionState.deleteBookmark(cell.modelData.index)
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "bookmarks_divider"
        width: section.width
        height: 1
        color: "#FFBDBDBD"
    }
}
