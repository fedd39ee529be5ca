import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// The administrators' diagnostics panel in the about page's column: the information rows,
// the install parameters and device information, the brain settings form, the probes and
// host lists with their rows, and the needle test form.
Column {
    id: panel
    objectName: "diagnosticsPanel"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    spacing: 8

    component SubHeading: Text {
        width: panel.width
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 16
        font.bold: true
        color: Brand.foregroundColor
    }
    component FieldLabel: Text {
        width: panel.width
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: Brand.foregroundColor
    }
    component HostRows: Column {
        property var rows: []
        width: panel.width
        spacing: 2
        Repeater {
            model: parent.rows
            DiagnosticsHostRow {
                required property var modelData
                width: panel.width
                pageState: panel.pageState
                entry: modelData
            }
        }
    }

    // ---- 1. information rows
    Column {
        objectName: "diagnostics_info"
        width: panel.width
        Repeater {
            model: panel.ready ? panel.pageState.infoRows : []
            DiagnosticsInfoRow {
                required property var modelData
                objectName: "info_" + modelData.label
                width: panel.width
                pageState: panel.pageState
                label: modelData.label
                value: modelData.value
            }
        }
        Item { width: 1; height: 12 }
        Repeater {
            model: panel.ready ? panel.pageState.networkRows : []
            DiagnosticsInfoRow {
                required property var modelData
                objectName: "info_" + modelData.label
                width: panel.width
                pageState: panel.pageState
                label: modelData.label
                value: modelData.value
            }
        }
    }

    // ---- 2. install parameters
    Item { width: 1; height: 8 }
    SubHeading {
        objectName: "diagnostics_clipboard_heading"
        text: panel.ready ? panel.pageState.clipboardHeading : ""
    }
    Text {
        objectName: "diagnostics_clipboard_empty"
        width: panel.width
        visible: text !== ""
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: Brand.foregroundColor
        text: panel.ready ? panel.pageState.clipboardEmptyText : ""
    }
    Column {
        objectName: "diagnostics_clipboard_rows"
        width: panel.width
        Repeater {
            model: panel.ready ? panel.pageState.clipboardRows : []
            DiagnosticsInfoRow {
                required property var modelData
                width: panel.width
                pageState: panel.pageState
                label: modelData.label
                value: modelData.value
            }
        }
    }

    // ---- 3. device information
    Item { width: 1; height: 8 }
    SubHeading {
        objectName: "diagnostics_device_heading"
        text: panel.ready ? panel.pageState.deviceInfoHeading : ""
    }
    Column {
        objectName: "diagnostics_device_rows"
        width: panel.width
        Repeater {
            model: panel.ready ? panel.pageState.deviceInfoRows : []
            DiagnosticsInfoRow {
                required property var modelData
                width: panel.width
                pageState: panel.pageState
                label: modelData.label
                value: modelData.value
            }
        }
    }

    // ---- 4. the brain settings: the two fields form one group
    DiagnosticsHeading {
        objectName: "diagnostics_brain_title"
        text: panel.ready ? panel.pageState.brainTitle : ""
    }
    FocusScope {
        id: brainGroup
        objectName: "brain_form"
        width: panel.width
        height: brainColumn.height

        Column {
            id: brainColumn
            width: parent.width
            spacing: 6

            FieldLabel { text: panel.ready ? panel.pageState.brainUrlLabel : "" }
            TextField {
                id: brainUrlField
                objectName: "brain_url_field"
                width: parent.width
                font.family: Brand.fontFamily
                placeholderText: panel.ready ? panel.pageState.brainUrlHint : ""
                // Offered as an address to the input method.
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                EnterKey.type: Qt.EnterKeyNext
                text: panel.ready ? panel.pageState.brainUrl : ""
                onTextEdited: panel.pageState.brainUrl = text
                onAccepted: brainAppField.forceActiveFocus()
            }
            FieldLabel { text: panel.ready ? panel.pageState.brainAppLabel : "" }
            TextField {
                id: brainAppField
                objectName: "brain_app_field"
                width: parent.width
                font.family: Brand.fontFamily
                placeholderText: panel.ready ? panel.pageState.brainAppHint : ""
                inputMethodHints: Qt.ImhNoAutoUppercase
                EnterKey.type: Qt.EnterKeyDone
                text: panel.ready ? panel.pageState.brainApp : ""
                onTextEdited: panel.pageState.brainApp = text
                onAccepted: panel.pageState.changeBrainSettingsNow()
            }
            LoadingButton {
                objectName: "change_brain_settings"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(currentWidth, parent.width)
                label: panel.ready ? panel.pageState.brainButtonLabel : ""
                progress: panel.ready ? panel.pageState.brainButton.value : 0
                onPressed: panel.pageState.changeBrainSettingsNow()
            }
        }
    }

    // ---- 5. the probes
    DiagnosticsHeading {
        objectName: "diagnostics_probe_heading"
        text: panel.ready ? panel.pageState.probeHeading : ""
    }
    Column {
        objectName: "diagnostics_probe_rows"
        width: panel.width
        spacing: 2
        Repeater {
            model: panel.ready ? panel.pageState.probeRows : []
            Item {
                id: probeRow
                required property var modelData
                objectName: "probe_row"
                width: panel.width
                height: Math.max(probeHost.implicitHeight, 28)
                readonly property int status: modelData.status

                Text {
                    id: probeHost
                    objectName: "probe_host"
                    anchors.left: parent.left
                    anchors.right: probeTimes.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.foregroundColor
                    text: probeRow.modelData.host
                }
                Column {
                    id: probeTimes
                    anchors.right: probeMark.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "probe_start"
                        anchors.right: parent.right
                        textFormat: Text.PlainText
                        font.family: Brand.fontFamily
                        font.pixelSize: 12
                        color: Brand.foregroundColor
                        text: probeRow.modelData.start
                    }
                    Text {
                        objectName: "probe_duration"
                        anchors.right: parent.right
                        visible: text !== ""
                        textFormat: Text.PlainText
                        font.family: Brand.fontFamily
                        font.pixelSize: 12
                        color: Brand.foregroundColor
                        text: probeRow.modelData.duration
                    }
                }
                Item {
                    id: probeMark
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    ProgressRing {
                        objectName: "probe_spinner"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        strokeWidth: 2
                        color: "#FFFFC107"
                        visible: probeRow.status === 0
                    }
                    MaterialIcon {
                        objectName: "probe_answered"
                        anchors.centerIn: parent
                        name: "check"
                        color: "#FF4CAF50"
                        visible: probeRow.status > 0
                    }
                    MaterialIcon {
                        objectName: "probe_failed"
                        anchors.centerIn: parent
                        name: "close"
                        color: "#FFF44336"
                        visible: probeRow.status < 0
                    }
                }
            }
        }
    }

    // ---- 6. to 10. host lists
    DiagnosticsHeading {
        objectName: "diagnostics_hosts_heading"
        text: panel.ready ? panel.pageState.hostListHeading : ""
    }
    HostRows {
        objectName: "diagnostics_host_rows"
        rows: panel.ready ? panel.pageState.hostRows : []
    }
    DiagnosticsHeading {
        objectName: "diagnostics_needles_heading"
        text: panel.ready ? panel.pageState.needleListHeading : ""
    }
    HostRows {
        objectName: "diagnostics_needle_rows"
        rows: panel.ready ? panel.pageState.needleRows : []
    }
    Column {
        objectName: "diagnostics_channel_hosts"
        width: panel.width
        spacing: 6
        visible: panel.ready && panel.pageState.showsChannelHosts
        DiagnosticsHeading {
            text: panel.ready ? panel.pageState.channelHostsHeading : ""
        }
        FieldLabel {
            objectName: "diagnostics_channel_line"
            horizontalAlignment: Text.AlignHCenter
            text: panel.ready ? panel.pageState.channelLine : ""
        }
        Repeater {
            model: panel.ready ? panel.pageState.channelGroups : []
            Column {
                id: channelGroup
                required property var modelData
                width: panel.width
                spacing: 2
                SubHeading { text: channelGroup.modelData.name }
                HostRows { rows: channelGroup.modelData.rows }
            }
        }
    }
    DiagnosticsHeading {
        objectName: "diagnostics_default_hosts_heading"
        text: panel.ready ? panel.pageState.defaultHostsHeading : ""
    }
    HostRows {
        objectName: "diagnostics_default_host_rows"
        rows: panel.ready ? panel.pageState.defaultHostRows : []
    }
    DiagnosticsHeading {
        objectName: "diagnostics_default_needles_heading"
        text: panel.ready ? panel.pageState.defaultNeedleHeading : ""
    }
    HostRows {
        objectName: "diagnostics_default_needle_rows"
        rows: panel.ready ? panel.pageState.defaultNeedleRows : []
    }

    // ---- 11. the needle test, a group of its own
    DiagnosticsHeading {
        objectName: "diagnostics_needle_test_heading"
        text: panel.ready ? panel.pageState.needleTestHeading : ""
    }
    FocusScope {
        objectName: "needle_form"
        width: panel.width
        height: needleColumn.height

        Column {
            id: needleColumn
            width: parent.width
            spacing: 6

            FieldLabel { text: panel.ready ? panel.pageState.needleUrlLabel : "" }
            TextField {
                objectName: "needle_url_field"
                width: parent.width
                font.family: Brand.fontFamily
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                EnterKey.type: Qt.EnterKeyDone
                text: panel.ready ? panel.pageState.needleUrl : ""
                onTextEdited: panel.pageState.needleUrl = text
                onAccepted: panel.pageState.runFormNeedleTest()
            }
            LoadingButton {
                objectName: "get_needle_domain"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(currentWidth, parent.width)
                label: panel.ready ? panel.pageState.needleButtonLabel : ""
                progress: panel.ready ? panel.pageState.needleButton.value : 0
                onPressed: panel.pageState.runFormNeedleTest()
            }
        }
    }
}
