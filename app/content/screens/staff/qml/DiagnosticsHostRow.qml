import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// A host or fallback page of the diagnostics panel: its text, a copy button, and at the
// right a spinner while its probe or needle test runs, else its test button.
Item {
    id: row
    objectName: "diagnosticsHostRow"

    property QtObject pageState: null
    // {text, color, hasColor, needle}.
    property var entry: ({})
    readonly property string hostText: entry.text !== undefined ? entry.text : ""
    readonly property bool spinning: pageState !== null && pageState.revision >= 0 && pageState.spinning(hostText)

    // Inside a dialog the row takes the dialog's width.
    property bool fillsWidth: true

    implicitWidth: 300
    implicitHeight: Math.max(label.implicitHeight, 32)

    Text {
        id: label
        objectName: "host_text"
        anchors.left: parent.left
        anchors.right: copyButton.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        wrapMode: Text.WrapAnywhere
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: row.entry.hasColor ? row.entry.color : Brand.foregroundColor
        text: row.hostText
    }
    MaterialIcon {
        id: copyButton
        objectName: "host_copy"
        anchors.right: action.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        name: "content_copy"
        size: 18
        color: label.color
        ToolTip.visible: copyTap.containsMouse
        ToolTip.text: row.pageState ? row.pageState.copyTooltip : ""
        MouseArea {
            id: copyTap
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (row.pageState) row.pageState.copy(row.hostText)
        }
    }
    Item {
        id: action
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28

        ProgressRing {
            objectName: "host_spinner"
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: 2
            color: "#FFFFC107"
            visible: row.spinning
        }
        MaterialIcon {
            objectName: "host_test"
            anchors.centerIn: parent
            name: "play_arrow"
            size: 24
            color: Brand.accentColor
            visible: !row.spinning
            MouseArea {
                anchors.fill: parent
                enabled: !row.spinning
                onClicked: {
                    if (!row.pageState)
                        return
                    if (row.entry.needle)
                        row.pageState.runNeedleTestFor(row.hostText)
                    else
                        row.pageState.testHost(row.hostText)
                }
            }
        }
    }
}
