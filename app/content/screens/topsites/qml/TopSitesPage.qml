import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.ContentScreens
import Velmor.Menus
import Velmor.Shell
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

                // The featured sites as rows of cards, as many a row as fit, the other
                // categories' sites a row each. Only the rows on the screen and a window's
                // height either side are made; rows scrolled farther are let go, so what
                // the list holds follows the window, not the number of sites.
                ListView {
                    id: siteScroll
                    objectName: "top_sites_list"
                    // No row is chosen: without this the view grows an empty highlight to its first row
                    // for a quarter of a second, drawing a frame each step.
                    highlightFollowsCurrentItem: false
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    topMargin: 8
                    bottomMargin: 8
                    cacheBuffer: Math.max(0, Math.round(height))
                    spacing: featured ? 8 : 0
                    // No current row: the list would keep its item made wherever it scrolled
                    // (a new model makes the first row current again).
                    onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1
                    onContentYChanged: page.verticalScrolled(Math.max(0, contentY - originY - topMargin))
                    // Another category's sites start at its top.
                    readonly property string category: page.ready ? page.pageState.selectedCategory : ""
                    onCategoryChanged: contentY = originY - topMargin

                    readonly property var allSites: page.ready ? page.pageState.sites : []
                    readonly property bool featured: page.ready && page.pageState.featuredSelected
                    readonly property real areaWidth: width - 16
                    readonly property int perRow: page.ready ? Math.max(1, page.pageState.cardsPerRow(areaWidth)) : 5
                    readonly property real cardWidth: page.ready ? page.pageState.cardWidth(areaWidth) : 50

                    // A number that tells only when it changes: the list makes its rows again
                    // whenever its model is set. None before the list has its size, which
                    // would make its first rows for a width they do not keep.
                    readonly property int rows: page.ready && page.pageState.sitesShown && width > 0 && height > 0
                                                ? (featured ? Math.ceil(allSites.length / perRow) : allSites.length) : 0
                    model: rows
                    delegate: featured ? featuredRow : siteRow

                    Component {
                        id: featuredRow
                        Row {
                            id: cardRow
                            objectName: "top_sites_featured_row"
                            required property int index
                            x: 8
                            spacing: 8
                            // A count, not the sites themselves: the cards stay when the
                            // page hands over its sites again, and only a logo that changed
                            // is loaded again.
                            readonly property int first: index * siteScroll.perRow
                            Repeater {
                                model: Math.max(0, Math.min(siteScroll.perRow, siteScroll.allSites.length - cardRow.first))
                                delegate: FeaturedSiteCard {
                                    required property int index
                                    width: Math.floor(siteScroll.cardWidth * 1000) / 1000
                                    site: siteScroll.allSites[cardRow.first + index] || ({})
                                    onTapped: page.pageState.openSite(cardRow.first + index)
                                }
                            }
                        }
                    }
                    Component {
                        id: siteRow
                        TopSiteRow {
                            required property int index
                            x: 8
                            width: siteScroll.areaWidth
                            site: siteScroll.allSites[index] || ({})
                            bodyStyle: page.pageState.rowBodyStyle
                            onTapped: page.pageState.openSite(index)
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
