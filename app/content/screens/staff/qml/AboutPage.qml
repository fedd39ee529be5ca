import QtQuick
import Velmor.Menus
import Velmor.Shell
import Velmor.Style

// The about page: logo, version, intent and the update button in one centred scrolling
// column; below them the staff panels the signed-in user's roles allow.
ScreenAppBar {
    id: page
    objectName: "aboutPage"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    scrollTarget: flick

    Flickable {
        id: flick
        objectName: "about_scroll"
        anchors.fill: parent
        contentHeight: column.height + 40
        clip: true
        onContentYChanged: page.verticalScrolled(contentY)

        Column {
            id: column
            objectName: "about_column"
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 16

            Image {
                objectName: "about_logo"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.ready && page.pageState.logoUrl !== ""
                source: visible ? page.pageState.logoUrl : ""
                width: 150
                height: implicitWidth > 0 ? 150 * implicitHeight / implicitWidth : 0
                fillMode: Image.PreserveAspectFit
            }
            Text {
                objectName: "about_version"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 20
                font.bold: true
                color: Brand.foregroundColor
                text: page.ready ? page.pageState.versionText : ""
            }
            Text {
                objectName: "about_intent"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.foregroundColor
                text: page.ready ? page.pageState.intentText : ""
            }
            BrandButton {
                objectName: "about_update_button"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.ready && page.pageState.showsUpdateButton
                labelSize: 20
                bold: true
                text: page.ready ? page.pageState.updateLabel : ""
                onClicked: page.pageState.checkForUpdate()
            }
            // The administrators' diagnostics panel.
            Item {
                objectName: "about_diagnostics_slot"
                width: parent.width
                height: childrenRect.height
                visible: page.ready && page.pageState.showsDiagnostics
                DiagnosticsPage {
                    objectName: "about_diagnostics"
                    width: parent.width
                    visible: pageState !== null
                    pageState: page.ready ? page.pageState.diagnostics : null
                }
            }
            DnsFastTestPanel {
                objectName: "about_dns_panel"
                width: parent.width
                visible: page.ready && page.pageState.showsNetworkPanels
                pageState: page.pageState
            }
            PortCheckButton {
                objectName: "about_port_check"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.ready && page.pageState.showsNetworkPanels
                onClicked: page.pageState.checkPorts()
            }
        }
    }
}
