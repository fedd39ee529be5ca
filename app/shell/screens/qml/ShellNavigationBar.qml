import QtQuick
import Velmor.Style
import Velmor.Shell

// The bottom navigation bar: one entry per configured item, the current one in the
// brand's accent. Nothing is shown for fewer than two entries.
Item {
    id: bar
    objectName: "shellNavigationBar"

    property var entries: []
    property int currentIndex: 0
    property color selectedColor: Brand.accentColor
    property color unselectedColor: "#FF757575"
    signal entryTapped(int index)

    implicitHeight: entries.length < 2 ? 0 : 64
    visible: entries.length >= 2

    // The soft shadow above the bar, black at 26 % fading out over 6 px; drawn as a plain
    // gradient, the same by every renderer.
    Rectangle {
        objectName: "shellBarShadow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: background.top
        height: 6
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#00000000" }
            GradientStop { position: 1.0; color: "#42000000" }
        }
    }
    Rectangle {
        id: background
        anchors.fill: parent
        color: Brand.backgroundColor
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: bar.entries
            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                objectName: "bar_" + modelData.route
                width: bar.width / Math.max(1, bar.entries.length)
                height: bar.height
                readonly property color tint: index === bar.currentIndex ? bar.selectedColor : bar.unselectedColor

                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 25
                        height: 25
                        Image {
                            anchors.fill: parent
                            visible: entry.modelData.image.toString() !== ""
                            source: entry.modelData.image
                            fillMode: Image.PreserveAspectFit
                        }
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: entry.modelData.image.toString() === ""
                            codePoint: entry.modelData.icon
                            mirrorInRtl: entry.modelData.mirrored
                            color: entry.tint
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        font.family: Brand.fontFamily
                        font.pixelSize: 12
                        color: entry.tint
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: bar.entryTapped(entry.index)
                }
            }
        }
    }
}
