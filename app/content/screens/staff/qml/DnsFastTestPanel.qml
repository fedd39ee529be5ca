import QtQuick
import Velmor.Shell
import Velmor.Style

// The DNS fast test: the title, the message until a run produced figures and the result
// table after, and the run button (always enabled).
Column {
    id: panel
    objectName: "dnsFastTestPanel"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    readonly property bool done: ready && pageState.dnsTest.done

    spacing: 12

    Text {
        objectName: "dns_title"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 22
        font.bold: true
        color: Brand.accentTextColor
        text: panel.ready ? panel.pageState.dnsTitle : ""
    }
    Text {
        objectName: "dns_message"
        width: parent.width
        visible: !panel.done
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.family: Brand.fontFamily
        font.pixelSize: 16
        color: Brand.foregroundColor
        text: panel.ready ? panel.pageState.dnsMessage : ""
    }
    Column {
        objectName: "dns_table"
        width: parent.width
        visible: panel.done
        spacing: 6

        Text {
            objectName: "dns_result_heading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.pixelSize: 18
            font.bold: true
            color: Brand.foregroundColor
            text: panel.ready ? panel.pageState.dnsResultHeading : ""
        }
        Row {
            width: parent.width
            Text {
                objectName: "dns_metric_heading"
                width: parent.width / 2
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 15
                font.bold: true
                color: Brand.foregroundColor
                text: panel.ready ? panel.pageState.dnsMetricHeading : ""
            }
            Text {
                objectName: "dns_value_heading"
                width: parent.width / 2
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 15
                font.bold: true
                color: Brand.foregroundColor
                text: panel.ready ? panel.pageState.dnsValueHeading : ""
            }
        }
        Repeater {
            model: panel.ready ? panel.pageState.dnsRows : []
            delegate: Row {
                id: dnsRow
                required property var modelData
                required property int index
                objectName: "dns_row_" + index
                width: parent.width
                Text {
                    objectName: "dns_row_label"
                    width: parent.width / 2
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: Brand.foregroundColor
                    text: dnsRow.modelData.label
                }
                Text {
                    objectName: "dns_row_value"
                    width: parent.width / 2
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: Brand.foregroundColor
                    text: dnsRow.modelData.value
                }
            }
        }
    }
    BrandButton {
        objectName: "dns_run_button"
        anchors.horizontalCenter: parent.horizontalCenter
        width: panel.ready && panel.pageState.tablet ? 400 : panel.width
        height: 50
        labelSize: 16
        bold: true
        text: panel.ready ? panel.pageState.dnsButtonLabel : ""
        onClicked: panel.pageState.runDnsTest()
    }
}
