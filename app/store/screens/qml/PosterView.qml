import QtQuick
import Velmor.Content
import Velmor.Store

// The poster that is saved, shared or e-mailed: the ground and the background picture with
// rounded corners, and on top the logo, the message and signature, the code block and the
// QR row. The item itself is the capture boundary: handed to `captureKey`, it is what the
// page's save and share actions turn into a PNG picture, corners transparent.
Item {
    id: poster
    objectName: "posterView"

    property QtObject captureKey: null
    property string kind: "share"
    property string message: ""
    property string signature: ""
    // Empty: no code block.
    property string code: ""
    // Empty: no QR row.
    property string qrLink: ""
    property bool alternativeQrLabel: false
    // Shown under the code (the gift card's state badge); none by default.
    property Component extraComponent: null
    readonly property alias posterState: look

    implicitWidth: 340
    implicitHeight: column.implicitHeight + 48

    PosterViewState {
        id: look
        kind: poster.kind
        message: poster.message
        signature: poster.signature
        code: poster.code
        qrLink: poster.qrLink
        alternativeQrLabel: poster.alternativeQrLabel
    }

    Binding {
        target: poster.captureKey
        when: poster.captureKey !== null
        property: "boundary"
        value: poster
    }

    PosterBackdrop {
        objectName: "posterThemeBackground"
        anchors.fill: parent
        radius: 16
        groundColor: look.groundColor
        picture: look.backgroundUrl === "" || remoteBackground.status === CachedImage.Error ? look.themeBackground : ""
    }
    CachedImage {
        id: remoteBackground
        objectName: "posterRemoteBackground"
        anchors.fill: parent
        fit: "cover"
        radius: 16
        source: look.backgroundUrl
        visible: status === CachedImage.Ready
    }

    Column {
        id: column
        x: 24
        y: 24
        width: poster.width - 48

        Item {
            objectName: "posterLogo"
            width: parent.width
            height: 60
            CachedImage {
                id: remoteLogo
                objectName: "posterRemoteLogo"
                anchors.fill: parent
                fit: "contain"
                source: look.logoUrl
                visible: status === CachedImage.Ready
            }
            Image {
                objectName: "posterDefaultLogo"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: look.defaultLogo
                visible: look.logoUrl === "" || remoteLogo.status === CachedImage.Error
            }
        }

        Item {
            width: 1
            height: 24
        }

        Item {
            objectName: "posterTextBlock"
            width: parent.width
            height: Math.max(120, texts.implicitHeight)
            Column {
                id: texts
                width: parent.width
                spacing: 4
                PosterShadowText {
                    objectName: "posterMessage"
                    width: parent.width
                    visible: look.message !== ""
                    text: look.message
                    horizontalAlignment: Text.AlignHCenter
                    pixelSize: 18
                    color: look.textColor
                    shadowColor: look.textShadowColor
                }
                PosterShadowText {
                    objectName: "posterSignature"
                    width: parent.width
                    visible: look.signatureLine !== ""
                    text: look.signatureLine
                    horizontalAlignment: Text.AlignRight
                    pixelSize: 14
                    color: look.textColor
                    shadowColor: look.textShadowColor
                }
            }
        }

        Item {
            width: 1
            height: 24
            visible: look.code !== ""
        }

        Rectangle {
            objectName: "posterCodeBlock"
            width: parent.width
            height: codeColumn.implicitHeight + 24
            visible: look.code !== ""
            color: Qt.rgba(look.groundColor.r, look.groundColor.g, look.groundColor.b, 0.75)
            border.width: 1.5
            border.color: look.accentColor
            radius: 10

            Column {
                id: codeColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    objectName: "posterCodeLabel"
                    width: parent.width
                    visible: text !== ""
                    text: look.codeLabel
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: look.accentTextColor
                }
                Rectangle {
                    width: parent.width
                    height: codeText.implicitHeight + 16
                    radius: 12
                    color: "#FFEAE4CD"
                    Text {
                        id: codeText
                        objectName: "posterCode"
                        anchors.centerIn: parent
                        width: parent.width - 16
                        text: look.code
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WrapAnywhere
                        font.pixelSize: 20
                        font.bold: true
                        font.letterSpacing: 4
                        color: "#FF000000"
                    }
                }
                Loader {
                    objectName: "posterExtra"
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: poster.extraComponent !== null
                    visible: active
                    sourceComponent: poster.extraComponent
                }
            }
        }

        Item {
            objectName: "posterCodeSpace"
            width: parent.width
            height: 80
            visible: look.code === ""
        }

        Item {
            width: 1
            height: 20
            visible: look.qrLink !== ""
        }

        Row {
            objectName: "posterQrRow"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: look.qrLink !== ""
            spacing: 12

            PosterShadowText {
                objectName: "posterQrLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - 72 - 12)
                text: look.qrLabel
                pixelSize: 12
                color: look.subtitleColor
                shadowColor: look.subtitleShadowColor
            }
            Rectangle {
                width: 72
                height: 72
                radius: 12
                color: "#FFFFFFFF"
                PosterQrCode {
                    id: qr
                    objectName: "posterQrCode"
                    anchors.fill: parent
                    anchors.margins: 2
                    // Painted at the capture's pixel ratio, so that the saved code is sharp.
                    textureSize: Qt.size(width * 2, height * 2)
                    visible: encodable
                    text: look.qrLink
                }
                Text {
                    objectName: "posterQrLinkText"
                    anchors.centerIn: parent
                    width: 72
                    visible: !qr.encodable
                    text: look.qrLink
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                    maximumLineCount: 6
                    font.pixelSize: 10
                    color: "#FF000000"
                }
            }
        }

        Item {
            objectName: "posterQrSpace"
            width: parent.width
            height: 92
            visible: look.qrLink === ""
        }
    }
}
