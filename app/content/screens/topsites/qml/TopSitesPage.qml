import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.ContentScreens
import Velmor.Menus
import Velmor.Shell
import Velmor.Ads
import Velmor.Style
import Velmor.Views

// The top-sites page: the brand's header, the empty state or the categories with the chosen
// category's sites, the header ad, the stay-open row (after a connection) and the
// do-not-show row with the more button. A thin progress bar runs along the top while the
// sites load.
ScreenAppBar {
    id: page
    objectName: "topSitesPage"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    titleText: ready ? pageState.title : ""

    Item {
        anchors.fill: parent

        ColumnLayout {
            id: body
            anchors.fill: parent
            spacing: 0

            TopSitesHeader {
                objectName: "top_sites_brand_header"
                Layout.fillWidth: true
                headerState: page.ready ? page.pageState.header : null
            }

            Column {
                objectName: "top_sites_empty"
                visible: page.ready && page.pageState.emptyShown
                Layout.fillWidth: true
                Layout.topMargin: 30
                spacing: 12
                Text {
                    objectName: "top_sites_empty_text"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: SharedViews.translate("empty_content")
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.foregroundColor
                }
                BrandButton {
                    objectName: "top_sites_refresh"
                    anchors.horizontalCenter: parent.horizontalCenter
                    labelSize: 14
                    radiusOverride: Brand.isBrello ? 8 : height / 2
                    text: SharedViews.translate("refresh")
                    onClicked: page.pageState.refresh()
                }
            }
            Item {
                visible: page.ready && page.pageState.emptyShown
                Layout.fillHeight: true
            }

            RowLayout {
                id: sitesArea
                objectName: "top_sites_sites"
                visible: page.ready && page.pageState.sitesShown
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                TopSiteCategoryBar {
                    id: bar
                    Layout.fillHeight: true
                    pageState: page.pageState
                    maxWidth: page.ready ? page.pageState.barMaxWidth(page.width, sitesArea.width) : 105
                }

                Flickable {
                    id: siteScroll
                    objectName: "top_sites_list"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentHeight: siteColumn.implicitHeight + 16
                    onContentYChanged: {
                        page.verticalScrolled(contentY)
                        makeMoreIfNear()
                    }
                    onContentHeightChanged: makeMoreIfNear()
                    onHeightChanged: makeMoreIfNear()

                    // The sites of the category; their cards and rows are made a batch at a
                    // time as the list is scrolled towards the last made, not all at once.
                    // Each batch doubles what is made (the made items are made again with
                    // it), so that all of them together cost about twice their number.
                    readonly property var allSites: page.ready ? page.pageState.sites : []
                    readonly property int batch: 60
                    property int made: batch
                    onAllSitesChanged: made = batch
                    function makeMoreIfNear() {
                        if (made < allSites.length && contentY + 2 * height >= contentHeight)
                            made = made * 2
                    }
                    readonly property var madeSites: made >= allSites.length ? allSites : allSites.slice(0, made)

                    Column {
                        id: siteColumn
                        x: 8
                        y: 8
                        width: siteScroll.width - 16

                        Flow {
                            id: cards
                            objectName: "top_sites_featured"
                            visible: page.ready && page.pageState.featuredSelected
                            width: parent.width
                            spacing: 8
                            readonly property real cardWidth: page.ready ? page.pageState.cardWidth(width) : 50
                            Repeater {
                                model: cards.visible ? siteScroll.madeSites : []
                                delegate: FeaturedSiteCard {
                                    required property var modelData
                                    required property int index
                                    width: Math.floor(cards.cardWidth * 1000) / 1000
                                    site: modelData
                                    onTapped: page.pageState.openSite(index)
                                }
                            }
                        }

                        Repeater {
                            model: page.ready && !page.pageState.featuredSelected ? siteScroll.madeSites : []
                            delegate: TopSiteRow {
                                required property var modelData
                                required property int index
                                width: siteColumn.width
                                site: modelData
                                bodyStyle: page.pageState.rowBodyStyle
                                onTapped: page.pageState.openSite(index)
                            }
                        }
                    }
                }
            }
            Item {
                visible: page.ready && !page.pageState.sitesShown && !page.pageState.emptyShown
                Layout.fillHeight: true
            }

            AdView {
                id: headerAd
                objectName: "top_sites_header_ad"
                visible: page.ready && page.pageState.hasHeaderAd
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? implicitHeight : 0
                // A header: at most a third of the page, so the categories and sites stay.
                mostHeight: page.height / 3
                placement: "top_sites_header"
                adJson: page.ready ? page.pageState.headerAdJson : ""
                onDone: if (page.ready) page.pageState.headerAdDone()

                Connections {
                    target: page.pageState
                    function onHeaderAdPicked() { headerAd.showAd() }
                }
            }

            RowLayout {
                objectName: "top_sites_stay_open_row"
                visible: page.ready && page.pageState.openedOnConnect
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                spacing: 8
                CheckBox {
                    objectName: "top_sites_stay_open"
                    checked: page.ready && page.pageState.stayOpen
                    onToggled: page.pageState.setSitesStayOpen(checked)
                }
                Text {
                    objectName: "top_sites_stay_open_label"
                    text: SharedViews.translate("stay_open")
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: Brand.foregroundColor
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.pageState.tapStayOpenLabel()
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "top_sites_countdown"
                    visible: page.ready && page.pageState.countdownRunning
                    text: page.ready ? page.pageState.countdownText : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: Brand.foregroundColor
                }
            }

            RowLayout {
                objectName: "top_sites_bottom_row"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                spacing: 8
                CheckBox {
                    objectName: "top_sites_do_not_show"
                    checked: page.ready && !page.pageState.showOnConnect
                    onToggled: page.pageState.setShowSitesOnConnect(checked)
                }
                Text {
                    objectName: "top_sites_do_not_show_label"
                    Layout.fillWidth: true
                    text: page.ready ? page.pageState.doNotShowLabel : ""
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: Brand.foregroundColor
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.pageState.tapDoNotShowLabel()
                    }
                }
                BrandButton {
                    objectName: "top_sites_more"
                    visible: page.ready && page.pageState.moreShown
                    labelSize: 14
                    radiusOverride: Brand.isBrello ? 8 : height / 2
                    text: page.ready ? page.pageState.moreText : ""
                    onClicked: page.pageState.openMore()
                }
            }
        }

        ProgressBar {
            objectName: "top_sites_progress"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 3
            indeterminate: true
            visible: page.ready && page.pageState.loading
        }
    }
}
