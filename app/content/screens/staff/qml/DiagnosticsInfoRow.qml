import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// One information row of the diagnostics panel: the bold label, the value, and a small copy
// button that copies the value.
Item {
    id: row
    objectName: "diagnosticsInfoRow"

    property QtObject pageState: null
    property string label: ""
    property string value: ""

    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight, 28)

    Text {
        id: labelText
        objectName: "info_label"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, parent.width * 0.45)
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        font.bold: true
        color: Brand.foregroundColor
        text: row.label
    }
    Text {
        id: valueText
        objectName: "info_value"
        anchors.left: labelText.right
        anchors.leftMargin: 8
        anchors.right: copyButton.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        wrapMode: Text.WrapAnywhere
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: Brand.foregroundColor
        text: row.value
    }
    MaterialIcon {
        id: copyButton
        objectName: "info_copy"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: "content_copy"
        size: 18
        color: Brand.foregroundColor
        ToolTip.visible: copyTap.containsMouse
        ToolTip.text: row.pageState ? row.pageState.copyTooltip : ""
        MouseArea {
            id: copyTap
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (row.pageState) row.pageState.copy(row.value)
        }
    }
}
