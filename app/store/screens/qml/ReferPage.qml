import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The refer page: the invitation text and, with a link configured, its code (150 units on
// white with a 15-unit margin; the link as bold text when it cannot be encoded), the link
// underlined in the accent colour and a copy button.
ScreenAppBar {
    id: page
    objectName: "referPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null
    // Read through the views' translate function, so that every binding calling it follows
    // a language change.
    function pageText(keys) { return hasState && SharedViews.translate ? pageState.pageText(keys) : "" }
    readonly property string link: hasState ? pageState.link : ""

    titleText: hasState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: box.height + 40
        clip: true

        Rectangle {
            id: box
            objectName: "referBox"
            x: 20
            y: 20
            width: flick.width - 40
            height: content.implicitHeight + 40
            radius: 12
            color: Brand.isBrello ? "#FFF2F2F7" : "#FF122439"
            border.color: Brand.accentColor
            border.width: 1

            Column {
                id: content
                x: 20
                y: 20
                width: box.width - 40
                spacing: 16

                Text {
                    objectName: "referMessage"
                    width: parent.width
                    text: page.hasState ? page.pageState.message : ""
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: Brand.foregroundColor
                }

                Rectangle {
                    objectName: "referCodeGround"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: page.link !== "" && code.encodable
                    width: 180
                    height: 180
                    color: "white"
                    QrCodeView {
                        id: code
                        objectName: "referQrCode"
                        anchors.centerIn: parent
                        width: 150
                        height: 150
                        text: page.link
                    }
                }
                Text {
                    objectName: "referLinkFallback"
                    width: parent.width
                    visible: page.link !== "" && !code.encodable
                    text: page.link
                    wrapMode: Text.WrapAnywhere
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: Brand.foregroundColor
                }

                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: page.link !== ""
                    spacing: 2
                    Text {
                        id: linkText
                        objectName: "referLink"
                        width: Math.min(implicitWidth, content.width)
                        text: page.link
                        wrapMode: Text.WrapAnywhere
                        font.family: Brand.fontFamily
                        font.bold: true
                        color: Brand.foregroundColor
                    }
                    Rectangle {
                        width: linkText.width
                        height: 2
                        color: Brand.accentColor
                    }
                }

                Button {
                    id: copy
                    objectName: "referCopyButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: page.link !== ""
                    text: page.pageText("copy_to_clipboard")
                    readonly property var look: {
                        Brand.isBrello // follow style changes
                        return Brand.buttonLook("accent", visualFocus, !enabled, down)
                    }
                    leftPadding: 16; rightPadding: 16; topPadding: 8; bottomPadding: 8
                    background: Rectangle {
                        color: copy.look.fill
                        radius: copy.look.stadium ? height / 2 : copy.look.radius
                        border.width: copy.look.borderWidth
                        border.color: copy.look.borderColor
                    }
                    contentItem: Row {
                        spacing: 6
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "content_copy"
                            size: 18
                            color: copy.look.foreground
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: copy.text
                            font.family: Brand.fontFamily
                            font.pixelSize: 15
                            color: copy.look.foreground
                        }
                    }
                    onClicked: page.pageState.copyLink()
                }
            }
        }
    }
}
