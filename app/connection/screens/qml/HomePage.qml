import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velmor.Account
import Velmor.Menus
import Velmor.Search
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The home screen: the app bar (menu, login entry, shortcut buttons), the brand's header,
// the warning row, the connect button with its ring, the status label, the location card
// and the footer ad. The state holds every rule; the view lays out and binds.
ScreenAppBar {
    id: page
    objectName: "homePage"

    property QtObject pageState: null
    readonly property var look: pageState ? pageState.connectButton : ({})

    automaticLeading: false
    // The menu button leads in both looks: the second look's bar lists no way to the app menu.
    leadingWidth: 8 + 48 + (pageState && pageState.loginEntryVisible ? 48 : 0)
    onHeightChanged: if (pageState) pageState.setWindowHeight(height)
    onPageStateChanged: if (pageState) pageState.setWindowHeight(height)

    leading: Component {
        Row {
            spacing: 0
            leftPadding: 8
            ToolButton {
                objectName: "menu"
                visible: page.pageState !== null
                contentItem: MaterialIcon { name: "menu"; color: Brand.foregroundColor }
                onClicked: page.pageState.onMenuTap()
            }
            ToolButton {
                objectName: "login_entry"
                visible: page.pageState ? page.pageState.loginEntryVisible : false
                ToolTip.text: page.pageState ? page.pageState.loginTooltip : ""
                ToolTip.visible: hovered
                contentItem: MaterialIcon {
                    codePoint: page.pageState ? page.pageState.loginEntryIcon : Brand.iconCodePoint("person_off")
                    color: Brand.foregroundColor
                }
                onClicked: page.pageState.onLoginEntryTap()
            }
        }
    }
    actions: Repeater {
        model: page.pageState ? page.pageState.shortcutButtons : []
        delegate: ToolButton {
            id: shortcut
            required property var modelData
            objectName: "shortcut_" + modelData.route
            contentItem: MaterialIcon {
                codePoint: shortcut.modelData.icon
                color: shortcut.modelData.color !== undefined && shortcut.modelData.color !== null ? shortcut.modelData.color : Brand.foregroundColor
            }
            onClicked: page.pageState.onShortcutTap(modelData.route)
            Rectangle {
                objectName: "shortcut_badge"
                visible: shortcut.modelData.badge > 0
                anchors.top: parent.top
                anchors.right: parent.right
                width: Math.max(16, badgeText.implicitWidth + 6)
                height: 16
                radius: 8
                color: "#FFE53935"
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: shortcut.modelData.badge
                    color: "white"
                    font.pixelSize: 10
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "homeContent"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0

            // The Zorvane header: the notice bar and the three cards.
            Rectangle {
                objectName: "home_notice_bar"
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                visible: page.pageState && page.pageState.zorvaneLook && page.pageState.noticeBarText !== ""
                color: Brand.cardFillColor
                clip: true
                Text {
                    id: marquee
                    y: (parent.height - height) / 2
                    text: page.pageState ? page.pageState.noticeBarText : ""
                    color: Brand.foregroundColor
                    font.family: Brand.fontFamily
                    NumberAnimation on x {
                        running: parent.visible && marquee.implicitWidth > 0
                        from: parent.width
                        to: -marquee.implicitWidth
                        duration: Math.max(4000, (parent.width + marquee.implicitWidth) * 20)
                        loops: Animation.Infinite
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: page.pageState.onNoticeBarTap() }
            }
            // The home cards row: inset by 10, three cards of equal width, each inset by
            // 10 again (so 20 at the edges and between cards), not stretched.
            RowLayout {
                id: cardsRow
                objectName: "homeCards"
                Layout.fillWidth: true
                Layout.margins: 20
                visible: page.pageState ? page.pageState.zorvaneLook : false
                spacing: 20
                RemainingTimeView {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    viewState: page.pageState ? page.pageState.remainingTime : null
                }

                // The store's check-in and share cards follow, views of a room above that the
                // page is handed by address (pageState.homeCardViews).
                readonly property var cardViews: page.pageState ? page.pageState.homeCardViews : []
                property var cards: []
                property string heldViews: ""
                function holdCards() {
                    const wanted = Array.from(cardsRow.cardViews, String).join(" ")
                    if (wanted === cardsRow.heldViews)
                        return
                    cardsRow.heldViews = wanted
                    for (const card of cardsRow.cards)
                        card.destroy()
                    const made = []
                    for (const view of cardsRow.cardViews) {
                        const component = Qt.createComponent(view)
                        const card = component.status === Component.Ready ? component.createObject(cardsRow) : null
                        if (card === null) {
                            console.warn("home card", view, component.errorString())
                            continue
                        }
                        card.Layout.fillWidth = true
                        card.Layout.preferredWidth = 1
                        made.push(card)
                    }
                    cardsRow.cards = made
                }
                onCardViewsChanged: holdCards()
                Component.onCompleted: holdCards()
            }

            // The Brello header: the web search box while its switch is on, 10 below it.
            Item {
                objectName: "home_brello_header"
                Layout.fillWidth: true
                Layout.preferredHeight: (homeSearchBox.visible ? homeSearchBox.implicitHeight : 0) + 10
                visible: page.pageState ? !page.pageState.zorvaneLook : false
                WebSearchBox {
                    id: homeSearchBox
                    objectName: "home_search_box"
                    x: 10
                    width: parent.width - 20
                    visible: page.pageState ? page.pageState.searchBarVisible : false
                    boxState: page.pageState ? page.pageState.searchBox : null
                }
            }

            // The warning row of an unverified tunnel.
            RowLayout {
                objectName: "internet_unverified_row"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                visible: page.pageState ? page.pageState.warningVisible : false
                MaterialIcon { name: "signal_wifi_statusbar_connected_no_internet_4"; color: "#FFFBC02D"; size: 16 }
                Text {
                    text: SharedViews.translate("internet_unverified")
                    font.bold: true
                    font.pixelSize: 12
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
            }

            // The connect area; with the Brello look the cards stand in a column beside it.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: connectArea.implicitHeight + 40
                ColumnLayout {
                    objectName: "brelloCards"
                    visible: page.pageState ? !page.pageState.zorvaneLook : false
                    x: 10
                    y: 10
                    width: 110
                    spacing: 10
                    RemainingTimeView {
                        Layout.fillWidth: true
                        viewState: page.pageState && !page.pageState.zorvaneLook ? page.pageState.remainingTime : null
                    }
                }
                ColumnLayout {
                    id: connectArea
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 20
                    spacing: 20

                    // The connect button: a round face holding the ring, with a glow in
                    // the mode colour while connected (changes over 300 ms).
                    Item {
                        id: connectButton
                        objectName: "connect_button"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: page.look.side || 150
                        implicitHeight: implicitWidth
                        activeFocusOnTab: true
                        onActiveFocusChanged: if (page.pageState) page.pageState.connectFocused = activeFocus
                        Keys.onReturnPressed: page.pageState.onConnectButtonTap()
                        Keys.onEnterPressed: page.pageState.onConnectButtonTap()
                        Keys.onSpacePressed: page.pageState.onConnectButtonTap()
                        readonly property color modeColor: page.look.modeColor || "white"

                        // The centre in window coordinates, for the view probe.
                        function reportCentre() {
                            if (!page.pageState || !connectButton.Window.window)
                                return
                            const centre = connectButton.mapToItem(null, width / 2, height / 2)
                            page.pageState.setConnectButtonCentre(centre.x, centre.y)
                        }
                        onXChanged: reportCentre()
                        onYChanged: reportCentre()
                        onWidthChanged: reportCentre()
                        Component.onCompleted: reportCentre()
                        Connections {
                            target: page
                            function onPageStateChanged() { connectButton.reportCentre() }
                            function onWidthChanged() { connectButton.reportCentre() }
                            function onHeightChanged() { connectButton.reportCentre() }
                        }

                        Item {
                            objectName: "connect_glow"
                            anchors.fill: parent
                            opacity: page.look.glow ? 1 : 0
                            visible: opacity > 0
                            Behavior on opacity { NumberAnimation { duration: 300 } }
                            // Fading rings over a disc, drawn as a picture so that every
                            // renderer shows the same soft glow.
                            RingGlow {
                                x: -ringReach
                                y: -ringReach
                                width: connectButton.width + 2 * ringReach
                                height: width
                                discReach: 10
                                ringReach: 20
                                rings: 8
                                ringWidth: 2
                                strength: 0.35
                                color: connectButton.modeColor
                            }
                        }

                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: page.look.faceColor || "transparent"
                            RotatingIcon {
                                id: ring
                                objectName: "connect_ring"
                                anchors.centerIn: parent
                                size: page.look.ringSize || 140
                                strokeWidth: page.look.strokeWidth || 10
                                dashCount: page.look.dashCount || 12
                                dashSweep: page.look.dashSweep !== undefined ? page.look.dashSweep : 0
                                turning: page.look.turning || false
                                reversed: page.look.reversed || false
                                ringColor: Qt.rgba(connectButton.modeColor.r, connectButton.modeColor.g,
                                                   connectButton.modeColor.b, page.look.opacity || 0.5)
                                childPadding: 25
                                Image {
                                    id: connectionImage
                                    objectName: "connection_image"
                                    anchors.fill: parent
                                    fillMode: Image.PreserveAspectFit
                                    source: page.pageState ? page.pageState.connectionImage : ""
                                    opacity: page.look.opacity || 0.5
                                    visible: status === Image.Ready
                                }
                                MaterialIcon {
                                    objectName: "connection_fallback_icon"
                                    anchors.centerIn: parent
                                    visible: connectionImage.status !== Image.Ready
                                    name: "power_settings_new"
                                    size: 80
                                    color: connectButton.modeColor
                                }
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                connectButton.forceActiveFocus()
                                page.pageState.onConnectButtonTap()
                            }
                        }
                    }

                    Text {
                        objectName: "status_label"
                        Layout.alignment: Qt.AlignHCenter
                        text: page.pageState ? page.pageState.statusLabel : ""
                        font.bold: true
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        color: Brand.isBrello ? "black" : "white"
                    }

                    LocationCard {
                        Layout.alignment: Qt.AlignHCenter
                        cardState: page.pageState ? page.pageState.locationCard : null
                    }
                }
            }

            // The footer ad: inline here, or a spacer under a pinned one.
            Item {
                objectName: "footer_spacer"
                Layout.fillWidth: true
                Layout.preferredHeight: page.pageState && page.pageState.footerAnchored ? page.pageState.footerHeight
                                                                                         : inlineFooter.height

                Loader {
                    id: inlineFooter
                    width: parent.width
                    height: item ? item.implicitHeight : 0
                    active: page.pageState ? page.pageState.hasFooterAd && !page.pageState.footerAnchored : false
                    source: page.pageState ? page.pageState.footerAdView : ""
                    onLoaded: page.holdFooterAd(inlineFooter)
                }
            }
        }
    }

    Rectangle {
        id: pinnedFooter
        objectName: "footer_anchored"
        visible: page.pageState ? page.pageState.hasFooterAd && page.pageState.footerAnchored : false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // The band is as high as the ad it holds, cut at the limit: a shorter ad (or one
        // with nothing to show yet) leaves no empty black above the bar.
        height: page.pageState && pinnedAd.item ? Math.min(page.pageState.footerLimit, pinnedAd.item.implicitHeight) : 0
        color: "black"
        clip: true
        onHeightChanged: if (visible && page.pageState) page.pageState.footerMeasured(height)
        onVisibleChanged: if (page.pageState) page.pageState.footerMeasured(visible ? height : 0)

        Loader {
            id: pinnedAd
            width: parent.width
            height: parent.height
            active: pinnedFooter.visible
            source: page.pageState ? page.pageState.footerAdView : ""
            onLoaded: page.holdFooterAd(pinnedAd)
        }
    }

    // The footer ad: the ad room's view, handed in by address (pageState.footerAdView).
    function holdFooterAd(loader) {
        const ad = loader.item
        ad.objectName = "footer_ad"
        // A thin strip of a picture keeps a readable height.
        ad.leastImageHeight = 40
        ad.placement = "home_footer"
        ad.adJson = Qt.binding(() => page.pageState ? page.pageState.footerAdJson : "")
        ad.done.connect(() => { if (page.pageState) page.pageState.footerAdDone() })
        // The page picked again: the same ad after it ended starts over (while its place still
        // holds it: a place the new pick closes lets it go).
        if (page.pageState)
            page.pageState.footerChanged.connect(ad, () => { if (loader.item === ad) ad.showAd() })
    }
}
