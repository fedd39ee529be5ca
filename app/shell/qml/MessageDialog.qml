import QtQuick
import QtQuick.Controls
import Velmor.Style
import Velmor.Content

// The shared message dialog. Its state holds the options; every button closes the dialog
// through the state, which pops the root navigator's top route.
Item {
    id: dialog
    objectName: "messageDialog"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    readonly property bool spinnerMode: ready && pageState.spinnerMode
    readonly property color lineColor: spinnerMode ? "#FFFFFFFF" : "#FF000000"

    // The default insets: 40 from the left and right edges, 24 from the top and bottom.
    readonly property real availableWidth: Math.max(0, width - 80)
    readonly property real availableHeight: Math.max(0, height - 48)
    readonly property real maxCardWidth: ready && pageState.maxWidth > 0 ? Math.min(availableWidth, pageState.maxWidth)
                                                                          : availableWidth
    // The widest part as it would be unwrapped: on a tablet the card is no wider than it
    // needs (and at most its limit); elsewhere it takes the width the insets leave.
    property real linesNatural: 0
    readonly property real naturalWidth: Math.max(topImage.item ? topImage.item.implicitWidth : 0,
                                                  title.visible ? title.implicitWidth : 0,
                                                  linesNatural,
                                                  mainButton.visible ? mainButton.implicitWidth : 0,
                                                  notShowAgainRow.visible ? notShowAgainRow.naturalWidth : 0,
                                                  extraAction.visible ? extraAction.implicitWidth : 0,
                                                  extraButton.item ? extraButton.item.implicitWidth : 0,
                                                  customColumn.naturalWidth)
    readonly property real contentWidth: ready && pageState.maxWidth > 0
                                         ? Math.min(Math.max(0, maxCardWidth - 40), naturalWidth)
                                         : Math.max(0, maxCardWidth - 40)

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; if (dialog.ready) dialog.pageState.pressBack() }
    Keys.onBackPressed: (event) => { event.accepted = true; if (dialog.ready) dialog.pageState.pressBack() }
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: dialog.contentWidth + 40
        height: Math.min(scroll.implicitHeight, dialog.availableHeight)
        radius: Brand.dialogRadius
        color: dialog.spinnerMode ? "transparent" : Brand.dialogColor

        // Taps on the card never reach the barrier behind it.
        MouseArea {
            anchors.fill: parent
        }

        EdgeArrowScrollView {
            id: scroll
            anchors.fill: parent
            padding: 20

            // The caller's own content in place of the body.
            Column {
                id: customColumn
                objectName: "dialogCustomContent"
                width: dialog.contentWidth
                visible: dialog.ready && dialog.pageState.hasCustomContent
                property real naturalWidth: 0

                Repeater {
                    model: customColumn.visible ? dialog.pageState.customContent : []
                    delegate: DialogViewLoader {
                        required property var modelData
                        anchors.horizontalCenter: parent.horizontalCenter
                        view: modelData
                        dialogState: dialog.pageState
                        onLoaded: customColumn.naturalWidth = Math.max(customColumn.naturalWidth,
                                                                       item.implicitWidth || item.width)
                    }
                }
            }

            Column {
                id: body
                objectName: "dialogBody"
                width: dialog.contentWidth
                visible: dialog.ready && !dialog.pageState.hasCustomContent

                Item {
                    width: 1
                    height: 10
                    visible: topImage.active
                }
                DialogViewLoader {
                    id: topImage
                    objectName: "dialogTopImage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: dialog.ready && dialog.pageState.topImage.source !== undefined
                    view: dialog.ready ? dialog.pageState.topImage : ({})
                    dialogState: dialog.pageState
                }
                Item {
                    width: 1
                    height: 30
                    visible: topImage.active
                }

                Text {
                    id: title
                    objectName: "dialogTitle"
                    width: parent.width
                    visible: dialog.ready && dialog.pageState.hasTitle
                    text: dialog.ready ? dialog.pageState.title : ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    color: dialog.spinnerMode ? ink : Brand.readableOn(ink, Brand.dialogColor, 3)
                    readonly property color ink: dialog.ready ? dialog.pageState.titleColor : Brand.primaryColor
                }

                Column {
                    id: lines
                    objectName: "dialogLines"
                    width: parent.width
                    topPadding: 10
                    visible: dialog.ready && dialog.pageState.lines.length > 0

                    Repeater {
                        id: lineRepeater
                        model: dialog.ready ? dialog.pageState.lines : []
                        delegate: Column {
                            id: lineItem
                            required property var modelData
                            required property int index
                            width: lines.width

                            // A line with markup goes through the house HTML view, with the
                            // body in the line's size and colour.
                            Loader {
                                width: parent.width
                                sourceComponent: lineItem.modelData.html ? htmlLine : plainLine
                                onLoaded: dialog.linesNatural = Math.max(dialog.linesNatural, item.implicitWidth)

                                Component {
                                    id: htmlLine
                                    HtmlContentView {
                                        objectName: "dialogHtmlLine"
                                        width: lines.width
                                        html: lineItem.modelData.text
                                        styleOverrides: ({
                                            "body": { "font-size": "16px", "line-height": "1.38",
                                                      "color": dialog.lineColor, "margin": "0" }
                                        })
                                    }
                                }
                                Component {
                                    id: plainLine
                                    PlainTextView {
                                        objectName: "dialogLine"
                                        partName: "dialogLinePart"
                                        width: lines.width
                                        text: lineItem.modelData.text
                                        horizontalAlignment: !dialog.ready || dialog.pageState.textAlign === 0
                                                             ? Text.AlignLeft : dialog.pageState.textAlign
                                        font.family: Brand.fontFamily
                                        font.pixelSize: 16
                                        color: dialog.lineColor
                                    }
                                }
                            }

                            // A divider between two lines, not after the last one.
                            Item {
                                objectName: "dialogLineDivider"
                                width: parent.width
                                height: 40
                                visible: lineItem.index < lineRepeater.count - 1
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width
                                    height: 2
                                    color: Brand.primaryColor
                                }
                            }
                        }
                    }
                }

                Item {
                    width: 1
                    height: 20
                    visible: mainButton.visible
                }
                BrandButton {
                    id: mainButton
                    objectName: "popup_dismiss_button"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: dialog.ready && dialog.pageState.showButton
                    look: "plain"
                    width: dialog.ready && dialog.pageState.fullWidthButton ? parent.width
                                                                            : Math.min(implicitWidth, parent.width)
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    leftPadding: 20
                    rightPadding: 20
                    // A label wider than the card wraps: the button grows, the text is never cut.
                    wrapLabel: true
                    text: dialog.ready ? dialog.pageState.buttonLabel : ""
                    onClicked: dialog.pageState.pressMain()
                }

                Item {
                    width: 1
                    height: 10
                    visible: notShowAgainRow.visible
                }
                Item {
                    id: notShowAgainRow
                    objectName: "notShowAgainRow"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: dialog.ready && dialog.pageState.showNotShowAgain
                    readonly property real naturalWidth: checkBox.implicitWidth + notShowAgainLabel.implicitWidth
                    width: Math.min(naturalWidth, parent.width)
                    height: Math.max(checkBox.implicitHeight, notShowAgainLabel.implicitHeight)

                    CheckBox {
                        id: checkBox
                        objectName: "not_show_again_checkbox"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: dialog.ready && dialog.pageState.notShowAgain
                        onToggled: dialog.pageState.setNotShowAgain(checked)
                    }
                    Text {
                        id: notShowAgainLabel
                        anchors.left: checkBox.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - checkBox.width
                        text: dialog.ready ? dialog.pageState.notShowAgainLabel : ""
                        wrapMode: Text.Wrap
                        font.family: Brand.fontFamily
                        font.pixelSize: 14
                        color: Brand.surfaceTextColor
                    }
                    MouseArea {
                        objectName: "notShowAgainTap"
                        anchors.left: notShowAgainLabel.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.pageState.toggleNotShowAgain()
                    }
                }
                Item {
                    width: 1
                    height: 10
                    visible: notShowAgainRow.visible
                }

                Item {
                    width: 1
                    height: 20
                    visible: extraButton.active || extraAction.visible
                }
                DialogViewLoader {
                    id: extraButton
                    objectName: "dialogExtraButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: dialog.ready && dialog.pageState.extraButton.source !== undefined
                    view: dialog.ready ? dialog.pageState.extraButton : ({})
                    dialogState: dialog.pageState
                }
                Button {
                    id: extraAction
                    objectName: "dialog_extra_button"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: dialog.ready && dialog.pageState.hasExtraAction
                    width: Math.min(implicitWidth, parent.width)
                    flat: true
                    text: dialog.ready ? dialog.pageState.extraActionLabel : ""
                    onClicked: dialog.pageState.pressExtra()
                    background: Item {}
                    contentItem: Text {
                        text: extraAction.text
                        font.family: Brand.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: Brand.readableOn(Brand.primaryColor, Brand.dialogColor, 3)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        // The close button in the top-right corner, over the content.
        AbstractButton {
            id: closeButton
            objectName: "dialog_close_button"
            anchors.top: parent.top
            anchors.right: parent.right
            visible: dialog.ready && dialog.pageState.showCloseButton
            width: 50
            height: 50
            onClicked: dialog.pageState.pressClose()
            background: Rectangle {
                radius: 25
                color: closeButton.down ? "#1F000000" : "transparent"
            }
            contentItem: MaterialIcon {
                name: "close_outlined"
                size: 30
                color: "#FF000000"
            }
        }
    }
}
