import QtQuick
import Velmor.Style
import Velmor.Views

// A small tile: an icon (or a picture, or a spinner while busy) over a one-line label.
Item {
    id: tile
    objectName: "iconTile"

    property int icon: Brand.iconCodePoint("public")
    property string label: ""
    // Base64 of a picture shown instead of the icon.
    property string image: ""
    property bool busy: false
    // False: the tile is inert.
    property bool interactive: true
    readonly property url imageUrl: SharedViews.decodedImageUrl(image)
    signal pressed()

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    BrandButton {
        id: button
        objectName: "iconTileButton"
        anchors.fill: parent
        look: "tileFill"
        radiusOverride: 12
        enabled: tile.interactive
        implicitWidth: Math.max(60, implicitContentWidth + leftPadding + rightPadding)
        onClicked: tile.pressed()

        contentItem: Item {
            implicitWidth: 50
            implicitHeight: 60

            Column {
                anchors.centerIn: parent
                spacing: 3

                Item {
                    objectName: "iconTileTop"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 25
                    height: 25

                    ProgressRing {
                        objectName: "iconTileSpinner"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 2
                        width: 22
                        height: 22
                        visible: tile.busy
                        strokeWidth: 3
                    }
                    Image {
                        objectName: "iconTileImage"
                        anchors.fill: parent
                        visible: !tile.busy && tile.imageUrl.toString() !== ""
                        source: visible ? tile.imageUrl : ""
                        fillMode: Image.PreserveAspectFit
                    }
                    MaterialIcon {
                        objectName: "iconTileIcon"
                        anchors.centerIn: parent
                        visible: !tile.busy && tile.imageUrl.toString() === ""
                        codePoint: tile.icon
                        size: 25
                        color: Brand.foregroundColor
                    }
                }

                Text {
                    objectName: "iconTileLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 50
                    text: tile.label
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Brand.fontFamily
                    font.pixelSize: 9
                    color: button.resolved.foreground
                }
            }
        }
    }
}
