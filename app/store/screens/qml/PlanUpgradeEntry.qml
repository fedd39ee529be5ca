import QtQuick
import Velmor.Shell
import Velmor.Style

// One plan of the upgrade dropdown: its badge (a small icon while the picture is pending
// or missing) and its label on at most two lines. Highlighted, a vip plan shows in orange
// and any other in the brand colour.
Item {
    id: row
    objectName: "planUpgradeEntry"

    // {"label", "vip", "badge"} of the page's plan entries; null draws nothing.
    property var entry: null
    property bool highlighted: false
    property real leftPadding: 0
    property real rightPadding: 0
    readonly property bool vip: entry !== null && entry.vip === true

    implicitHeight: Math.max(40, label.implicitHeight + 12)
    implicitWidth: 200

    Item {
        id: badge
        x: row.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24

        Image {
            id: picture
            objectName: "planUpgradeEntryBadge"
            anchors.fill: parent
            source: row.entry !== null && row.entry.badge ? row.entry.badge : ""
            fillMode: Image.PreserveAspectFit
            visible: status === Image.Ready
        }
        ThemedIconSmall {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready && !row.vip
        }
        AccentIconSmall {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready && row.vip
        }
    }

    Text {
        id: label
        objectName: "planUpgradeEntryLabel"
        anchors.left: badge.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: row.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        text: row.entry !== null ? row.entry.label : ""
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.family: Brand.fontFamily
        font.pixelSize: 14
        // On the dropdown's light field and list in both looks.
        color: !row.highlighted ? Brand.surfaceTextColor : (row.vip ? Brand.surfaceWarningTextColor : Brand.readableOn(Brand.accentTextColor, Brand.surfaceColor))
    }
}
