import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style

// The nodes page: the locations by node class in tabs, one region list per tab, the notice
// bar, a thin progress bar while a node list loads that the page holds nothing of yet, and
// the country button.
ScreenAppBar {
    id: page
    objectName: "nodesPage"

    property QtObject pageState: null

    titleText: pageState ? pageState.title : ""
    scrollTarget: null

    actions: MaterialIcon {
        objectName: "nodes_country_button"
        visible: page.pageState && page.pageState.countryButtonVisible
        codePoint: page.pageState ? page.pageState.countryIcon : 0
        size: 24
        color: Brand.foregroundColor
        MouseArea {
            objectName: "nodes_country_tap"
            anchors.fill: parent
            anchors.margins: -10
            onClicked: page.pageState.tapCountry()
        }
    }

    Column {
        id: top
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        // The notice, scrolling through the band when it is longer than the page.
        Rectangle {
            objectName: "nodes_notice_bar"
            visible: page.pageState && page.pageState.noticeText !== ""
            width: parent.width
            height: visible ? 32 : 0
            clip: true
            color: Qt.rgba(Brand.primaryColor.r, Brand.primaryColor.g, Brand.primaryColor.b, 0.12)
            Text {
                id: marquee
                anchors.verticalCenter: parent.verticalCenter
                text: page.pageState ? page.pageState.noticeText : ""
                font.pixelSize: 14
                color: Brand.foregroundColor
                NumberAnimation on x {
                    running: marquee.implicitWidth > marquee.parent.width && marquee.parent.visible
                    from: marquee.parent.width
                    to: -marquee.implicitWidth
                    duration: Math.max(4000, (marquee.implicitWidth + marquee.parent.width) * 15)
                    loops: Animation.Infinite
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: page.pageState.tapNotice()
            }
        }

        TabBar {
            id: bar
            objectName: "nodes_tab_bar"
            // The tabs' list would move its highlight (an empty item: the underline is the tab's
            // own) to the current tab at 400 px/s, a frame for every step after each change of the
            // tabs' widths, for nothing to see: it stays put.
            Component.onCompleted: contentItem.highlightFollowsCurrentItem = false
            width: parent.width
            currentIndex: page.pageState ? page.pageState.currentTab : 0
            Repeater {
                model: page.pageState ? page.pageState.tabs : []
                // In the brand's font and colours: the current tab's label and underline in
                // the accent colour, the others in the secondary text colour.
                delegate: TabButton {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "nodes_tab_" + index
                    text: modelData.label
                    onClicked: page.pageState.onTabTap(index)
                    // A long name ("New user (admin)") takes a second line rather than being
                    // cut; the tab asks for the label's one-line width, measured apart from the
                    // wrapping label so that the bar's widths do not loop.
                    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                            Math.ceil(tabLabelMetrics.advanceWidth) + leftPadding + rightPadding)
                    TextMetrics {
                        id: tabLabelMetrics
                        text: tab.text
                        font.family: Brand.fontFamily
                        font.pixelSize: 14
                        font.bold: tab.checked
                    }
                    contentItem: Text {
                        objectName: "nodes_tab_label"
                        text: tab.text
                        font.family: Brand.fontFamily
                        font.pixelSize: 14
                        font.bold: tab.checked
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: tab.checked ? Brand.accentTextColor : Brand.secondaryTextColor
                    }
                    background: Rectangle {
                        implicitHeight: 44
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: tab.checked ? Brand.accentColor : "transparent"
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "nodes_loading_bar"
            width: parent.width
            height: 2
            color: page.pageState && page.pageState.loading ? "#FF40C4FF" : "transparent"
        }
    }

    Item {
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Repeater {
            model: page.pageState ? page.pageState.tabs : []
            delegate: RegionNodesView {
                required property int index
                objectName: "nodes_tab_view_" + index
                anchors.fill: parent
                visible: page.pageState && page.pageState.currentTab === index
                viewState: page.pageState ? page.pageState.tabView(index) : null
            }
        }
    }
}
