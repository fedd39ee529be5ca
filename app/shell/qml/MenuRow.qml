import QtQuick
import Velmor.Style

// One row of a menu: a leading icon, the title, and at its end an optional text and a
// trailing icon (the forward chevron unless given).
Item {
    id: row
    objectName: "menuRow"

    property string title: ""
    property string trailingText: ""
    property int leadingIcon: 0
    property int trailingIcon: Brand.iconCodePoint("chevron_right")
    // Undefined: the look's colours.
    property var color: undefined
    // 0: 14 x the font scale.
    property real titleSize: 0
    property real fontScale: 1
    property bool enabled: true
    signal tapped()

    readonly property color iconColor: color !== undefined ? color : Brand.secondaryColor
    readonly property color titleColor: color !== undefined ? color : Brand.foregroundColor
    readonly property real iconSize: 24 * fontScale

    implicitWidth: 300
    implicitHeight: 56
    opacity: enabled ? 1 : 0.38

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: tap.pressed ? Brand.dividerColor : "transparent"
    }

    MaterialIcon {
        id: leading
        objectName: "menuRowLeading"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        codePoint: row.leadingIcon
        size: row.iconSize
        color: row.iconColor
    }

    Text {
        objectName: "menuRowTitle"
        anchors.left: leading.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        elide: Text.ElideRight
        font.family: Brand.fontFamily
        font.pixelSize: row.titleSize > 0 ? row.titleSize : 14 * row.fontScale
        color: row.titleColor
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            objectName: "menuRowTrailingText"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.trailingText !== ""
            text: row.trailingText
            font.family: Brand.fontFamily
            font.pixelSize: 14 * row.fontScale
            color: row.color !== undefined ? row.color : Brand.secondaryTextColor
        }
        MaterialIcon {
            objectName: "menuRowTrailing"
            anchors.verticalCenter: parent.verticalCenter
            codePoint: row.trailingIcon
            size: row.iconSize
            color: row.iconColor
            mirrorInRtl: true
        }
    }

    MouseArea {
        id: tap
        anchors.fill: parent
        enabled: row.enabled
        onClicked: row.tapped()
    }
}
