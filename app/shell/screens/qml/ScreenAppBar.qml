import QtQuick
import Velmor.Style
import Velmor.Menus
import Velmor.Shell

// The frame of a page: the page background, a transparent bar with the brand icon or the
// page title, the two service-state buttons (host warning, test-hub sign), a thin line
// under the bar once the body has scrolled, and the body, where a tap outside a text field
// hides the keyboard.
Item {
    id: frame
    objectName: "screenAppBar"

    // The page content.
    default property alias body: bodyArea.data
    // Views added after the two service-state buttons.
    property alias actions: extraActions.data
    property Component titleView: null
    property string titleText: ""
    property Component leading: null
    property real leadingWidth: 56
    property bool automaticLeading: true
    property bool hideAppBar: false
    // Replaces the look's own page background: a colour, or an image covering the page.
    property var backgroundColor: undefined
    property url backgroundImage: ""
    // Replaces the bar built here (the service-state buttons then do not appear).
    property Component appBar: null
    // A vertical list of the body whose scrolling moves the line under the bar.
    property Flickable scrollTarget: null

    readonly property alias barState: state
    readonly property bool scrolled: state.scrolled

    // Reports a vertical scroll of the body (horizontal scrolls are not reported).
    function verticalScrolled(offset) {
        state.verticalScrolled(offset)
        state.refresh()
    }

    ScreenAppBarState {
        id: state
    }

    Component.onCompleted: state.refresh()

    Connections {
        target: frame.scrollTarget
        function onContentYChanged() {
            frame.verticalScrolled(frame.scrollTarget.contentY - frame.scrollTarget.originY)
        }
    }

    // 1. The page background.
    BrandBackground {
        anchors.fill: parent
        visible: frame.backgroundColor === undefined && frame.backgroundImage.toString() === ""
    }
    Rectangle {
        anchors.fill: parent
        visible: frame.backgroundColor !== undefined
        color: frame.backgroundColor !== undefined ? frame.backgroundColor : "transparent"
    }
    Image {
        objectName: "app_bar_background"
        anchors.fill: parent
        visible: source.toString() !== ""
        source: frame.backgroundImage
        fillMode: Image.PreserveAspectCrop
    }

    // 2. The bar.
    Item {
        id: bar
        objectName: "appBar"
        visible: !frame.hideAppBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: frame.hideAppBar ? 0 : 50

        Loader {
            anchors.fill: parent
            active: frame.appBar !== null
            sourceComponent: frame.appBar
        }

        Item {
            anchors.fill: parent
            visible: frame.appBar === null

            Item {
                id: leadingArea
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: frame.leading !== null || backButton.visible ? frame.leadingWidth : 0

                Loader {
                    anchors.centerIn: parent
                    active: frame.leading !== null
                    sourceComponent: frame.leading
                }

                MaterialIcon {
                    id: backButton
                    objectName: "app_bar_back"
                    anchors.centerIn: parent
                    visible: frame.leading === null && frame.automaticLeading && state.canGoBack
                    name: "arrow_back"
                    mirrorInRtl: true
                    color: state.titleColor
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -12
                        onClicked: state.goBack()
                    }
                }
            }

            Item {
                id: titleArea
                anchors.left: leadingArea.right
                anchors.right: actionRow.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom

                Loader {
                    anchors.centerIn: parent
                    active: frame.titleView !== null
                    sourceComponent: frame.titleView
                }
                Text {
                    objectName: "app_bar_title"
                    anchors.centerIn: parent
                    visible: frame.titleView === null && frame.titleText !== ""
                    text: frame.titleText
                    font.family: Brand.fontFamily
                    font.bold: true
                    font.pixelSize: 20
                    color: state.titleColor
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, parent.width)
                }
                Image {
                    objectName: "app_bar_brand_icon"
                    anchors.centerIn: parent
                    visible: frame.titleView === null && frame.titleText === ""
                    height: 33
                    fillMode: Image.PreserveAspectFit
                    source: state.brandIcon
                }
            }

            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                MaterialIcon {
                    objectName: "host_warning"
                    visible: state.showHostWarning
                    name: "signal_wifi_statusbar_connected_no_internet_4"
                    color: "#FFF44336"
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        onClicked: state.pressHostWarning()
                    }
                }
                MaterialIcon {
                    objectName: "test_hub_sign"
                    visible: state.showTestHubSign
                    name: "remove_moderator"
                    color: state.titleColor
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        onClicked: state.pressTestHub()
                    }
                }
                Row {
                    id: extraActions
                    spacing: 8
                }
            }
        }
    }

    // The line under the bar, once the body has scrolled.
    Rectangle {
        objectName: "app_bar_line"
        visible: !frame.hideAppBar
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: state.scrolled ? state.lineColor : "transparent"
        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    // 3. The body; a tap outside a text field takes the focus away (hiding the keyboard).
    Item {
        id: focusSink
        focus: false
    }
    Item {
        id: bodyArea
        objectName: "screenAppBarBody"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        TapHandler {
            gesturePolicy: TapHandler.DragThreshold
            grabPermissions: PointerHandler.ApprovesTakeOverByAnything
            onTapped: focusSink.forceActiveFocus()
        }
    }
}
