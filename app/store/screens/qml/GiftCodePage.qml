import QtQuick
import QtQuick.Layouts
import Velmor.Menus
import Velmor.Style

// The gift code page: the gift poster, then, for an unused code, the personalisation form
// and the share panel, and a details card (expiry, redemption, creation) with a divider
// between two sections.
ScreenAppBar {
    id: page
    objectName: "giftCodePage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null

    titleText: hasState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 16

            GiftPoster {
                objectName: "giftCodePoster"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(340, column.width)
                captureKey: page.hasState ? page.pageState.captureKey : null
                code: page.hasState ? page.pageState.code : ""
                link: page.hasState ? page.pageState.posterLink : ""
                cardState: page.hasState ? page.pageState.cardState : ""
                message: page.hasState ? page.pageState.texts.message : ""
                signature: page.hasState ? page.pageState.texts.signature : ""
            }

            PosterTextForm {
                objectName: "giftCodeForm"
                Layout.fillWidth: true
                visible: page.hasState && page.pageState.cardEnabled
                formState: page.hasState ? page.pageState.form : null
            }

            CodeShareView {
                objectName: "giftCodeShare"
                Layout.fillWidth: true
                visible: page.hasState && page.pageState.cardEnabled
                viewState: page.hasState ? page.pageState.sharePanel : null
            }

            Rectangle {
                objectName: "giftCodeDetails"
                Layout.fillWidth: true
                visible: page.hasState && page.pageState.details.length > 0
                implicitHeight: details.implicitHeight + 24
                radius: 12
                color: Brand.isBrello ? "white" : "#FF1F3044"

                ColumnLayout {
                    id: details
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    Repeater {
                        model: page.hasState ? page.pageState.details : []
                        delegate: ColumnLayout {
                            id: detail
                            objectName: "giftDetail_" + modelData.kind
                            Layout.fillWidth: true
                            spacing: 6
                            required property var modelData
                            required property int index
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                visible: detail.index > 0
                                color: "#33808080"
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                visible: detail.modelData.kind !== "created"
                                implicitHeight: notice.implicitHeight + 16
                                radius: 8
                                color: detail.modelData.kind === "expiry" ? "#33FBC02D" : "#33808080"
                                ColumnLayout {
                                    id: notice
                                    x: 8
                                    y: 8
                                    width: parent.width - 16
                                    spacing: 2
                                    Text {
                                        Layout.fillWidth: true
                                        text: detail.modelData.title
                                        font.family: Brand.fontFamily
                                        font.bold: true
                                        font.pixelSize: 18
                                        color: Brand.foregroundColor
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        visible: text !== ""
                                        text: detail.modelData.subtitle
                                        font.family: Brand.fontFamily
                                        color: Brand.foregroundColor
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                            Repeater {
                                model: detail.modelData.rows
                                delegate: ColumnLayout {
                                    id: detailRow
                                    Layout.fillWidth: true
                                    spacing: 0
                                    required property var modelData
                                    Text {
                                        text: detailRow.modelData.label
                                        font.family: Brand.fontFamily
                                        font.pixelSize: 12
                                        color: Brand.secondaryTextColor
                                    }
                                    Text {
                                        text: detailRow.modelData.value
                                        font.family: Brand.fontFamily
                                        color: Brand.foregroundColor
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
