import QtQuick
import Velmor.Shell
import Velmor.Style

// One tab of the nodes page: the regions of one node type, grouped by country in tiles
// that open and close, the selection highlighted; for administrators, below a divider,
// every node with its test results. Everything comes from the view's state.
ListView {
    id: list
    objectName: "regionNodesView"

    property QtObject viewState: null

    clip: true
    model: viewState ? viewState.rows : []
    boundsBehavior: Flickable.StopAtBounds

    delegate: Item {
        id: line
        required property var modelData
        required property int index
        readonly property bool divider: modelData.kind === "divider"
        readonly property bool tile: modelData.kind === "tile"

        objectName: divider ? "region_divider"
                    : tile ? "region_tile_" + modelData.key
                    : modelData.kind === "region" ? "region_row_" + modelData.region
                    : "node_row_" + index
        width: ListView.view.width
        height: divider ? 17 : Math.max(48, content.implicitHeight + 12)

        Rectangle {
            visible: line.divider
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: "#FF9E9E9E"
        }

        Rectangle {
            objectName: "region_row_highlight"
            anchors.fill: parent
            visible: !line.divider && line.modelData.selected
            color: Brand.primaryColor
            opacity: 0.15
        }

        Row {
            id: content
            visible: !line.divider
            anchors.verticalCenter: parent.verticalCenter
            x: 16 + 16 * line.modelData.depth
            width: parent.width - x - 16
            spacing: 12

            Image {
                objectName: "region_flag"
                width: 30
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                fillMode: Image.PreserveAspectFit
                source: line.modelData.flag || ""
                onStatusChanged: if (status === Image.Error && list.viewState) Qt.callLater(list.viewState.flagFailed, line.index)
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 30 - 12 - (line.tile ? 36 : 0)
                spacing: 2
                Text {
                    objectName: "region_title"
                    width: parent.width
                    text: line.modelData.title
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    color: line.modelData.hasTitleColor ? line.modelData.titleColor : Brand.foregroundColor
                }
                Repeater {
                    model: line.modelData.subtitle || []
                    delegate: Text {
                        required property var modelData
                        width: parent ? parent.width : 0
                        text: modelData.text
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        color: modelData.red ? "#FFF44336"
                               : (list.viewState && list.viewState.brello ? Qt.rgba(0, 0, 0, 179 / 255) : Qt.rgba(1, 1, 1, 179 / 255))
                    }
                }
            }
            MaterialIcon {
                visible: line.tile
                anchors.verticalCenter: parent.verticalCenter
                name: line.modelData.expanded ? "expand_less" : "expand_more"
                size: 24
                color: Brand.foregroundColor
            }
        }

        MouseArea {
            objectName: "region_row_tap"
            anchors.fill: parent
            enabled: !line.divider
            onClicked: if (list.viewState) list.viewState.tapRow(line.index)
        }
    }
}
