import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Content
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The share page: the header, the referral card (code, its link as a QR code at most 160
// units on white, or as bold text when it cannot be encoded; the share button), the points
// card with its redeem and withdraw tabs, the rules card, the history button and the agent
// card, which flashes in the accent colour after a scroll to it. Buttons are at most 400
// wide on a tablet. A section scroll moves the column over 400 ms, easing in and out.
ScreenAppBar {
    id: page
    objectName: "sharePage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null
    readonly property bool tablet: hasState && pageState.tablet
    readonly property real buttonMaxWidth: tablet ? 400 : 100000
    // Scroll time of a section; the tests shorten it.
    property int scrollDuration: 400
    property string scrollingTo: ""

    // Read through the views' translate function, so that every binding calling it follows
    // a language change.
    function pageText(keys) { return hasState && SharedViews.translate ? pageState.pageText(keys) : "" }

    function anchorOf(name) {
        switch (name) {
        case "referral": return referralCard
        case "redeem":
        case "withdraw": return pointsCard
        case "rules": return rulesCard
        case "agent": return agentCard
        }
        return null
    }

    titleText: pageText(["share_title"])
    scrollTarget: flick

    Connections {
        target: page.pageState
        function onScrollRequested(name) {
            const anchor = page.anchorOf(name)
            if (!anchor || !anchor.visible)
                return
            const top = Math.max(0, Math.min(anchor.mapToItem(column, 0, 0).y + column.y,
                                             flick.contentHeight - flick.height))
            scroller.stop()
            page.scrollingTo = name
            scroller.to = top
            scroller.start()
        }
    }

    NumberAnimation {
        id: scroller
        target: flick
        property: "contentY"
        duration: page.scrollDuration
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        onFinished: {
            const name = page.scrollingTo
            page.scrollingTo = ""
            if (page.hasState)
                page.pageState.onScrollEnded(name)
        }
    }

    component CardBox: Rectangle {
        Layout.fillWidth: true
        radius: 12
        color: Brand.cardColor
        border.color: Brand.dividerColor
        border.width: 1
    }

    component PageButton: BrandButton {
        property real maxWidth: 100000
        look: "plain"
        labelSize: 16
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        Layout.maximumWidth: maxWidth
    }

    component Label16: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Brand.foregroundColor
        font.family: Brand.fontFamily
        font.pixelSize: 16
    }

    component RuleText: ColumnLayout {
        id: rule
        property string header: ""
        property string body: ""
        property string prefix: ""
        property bool html: false
        Layout.fillWidth: true
        spacing: 8
        Label16 {
            objectName: rule.prefix + "Header"
            visible: text !== ""
            text: rule.header
            font.pixelSize: 18
            font.bold: true
        }
        HtmlContentView {
            objectName: rule.prefix + "Html"
            Layout.fillWidth: true
            visible: rule.html
            html: visible ? rule.body : ""
            styleOverrides: ({ "body": "font-size: 16px" })
        }
        Label16 {
            objectName: rule.prefix + "Body"
            visible: !rule.html
            text: rule.body
        }
    }

    component Dropdown: ComboBox {
        id: box
        property string hint: ""
        Layout.fillWidth: true
        displayText: currentIndex < 0 ? hint : currentText
        font.family: Brand.fontFamily
        font.pixelSize: 15
        contentItem: Text {
            leftPadding: 10
            rightPadding: box.indicator.width + 10
            text: box.displayText
            elide: Text.ElideRight
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
            font: box.font
            // On the box's own white in both looks.
            color: box.currentIndex < 0 ? "#B3000000" : "#FF000000"
        }
        background: Rectangle {
            implicitHeight: 44
            radius: 8
            color: "white"
            border.color: box.enabled ? Brand.accentColor : Brand.dividerColor
            border.width: 1
        }
        delegate: ItemDelegate {
            id: choice
            required property int index
            required property string modelData
            width: box.width
            contentItem: Text {
                text: choice.modelData
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 15
                color: choice.index === box.currentIndex ? Brand.accentColor : "#FF000000"
            }
        }
    }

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
            spacing: 20

            Label16 {
                objectName: "shareHeader"
                text: page.pageText(["share_header"])
                horizontalAlignment: Text.AlignHCenter
                font.bold: true
                font.pixelSize: 20
            }

            // The referral card.
            ColumnLayout {
                id: referralCard
                objectName: "referralCard"
                Layout.fillWidth: true
                spacing: 15

                CardBox {
                    objectName: "referralBox"
                    visible: page.hasState && page.pageState.referralCode !== ""
                    implicitHeight: referral.implicitHeight + 40

                    ColumnLayout {
                        id: referral
                        x: 20
                        y: 20
                        width: parent.width - 40
                        spacing: 12

                        Label16 {
                            objectName: "shareQrHeader"
                            visible: text !== ""
                            text: page.pageText(["share_qr_code_header", ""])
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Rectangle {
                            objectName: "referralQrGround"
                            Layout.alignment: Qt.AlignHCenter
                            readonly property real side: Math.min(160, referral.width)
                            Layout.preferredWidth: side
                            Layout.preferredHeight: side
                            visible: page.hasState && page.pageState.referralLink !== "" && code.encodable
                            color: "white"
                            QrCodeView {
                                id: code
                                objectName: "referralQrCode"
                                anchors.fill: parent
                                text: page.hasState ? page.pageState.referralLink : ""
                            }
                        }
                        Label16 {
                            objectName: "referralLinkFallback"
                            visible: page.hasState && page.pageState.referralLink !== "" && !code.encodable
                            text: page.hasState ? page.pageState.referralLink : ""
                            wrapMode: Text.WrapAnywhere
                            horizontalAlignment: Text.AlignHCenter
                            font.bold: true
                        }
                        Label16 {
                            objectName: "shareCodeLabel"
                            text: page.pageText(["share_code"])
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Label16 {
                            objectName: "referralCode"
                            text: page.hasState ? page.pageState.referralCode : ""
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 28
                            font.bold: true
                        }
                    }
                }

                PageButton {

                    maxWidth: page.buttonMaxWidth
                    objectName: "shareButton"
                    text: page.pageText(["share_button"])
                    onClicked: page.pageState.openSharePoster()
                }
            }

            // The points card.
            CardBox {
                id: pointsCard
                objectName: "pointsCard"
                implicitHeight: points.implicitHeight + 40

                ColumnLayout {
                    id: points
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 12

                    Label16 {
                        text: page.pageText(["balance_point"])
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Label16 {
                        objectName: "balance"
                        text: page.hasState ? String(page.pageState.balance) : "0"
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 32
                        font.bold: true
                    }
                    TabBar {
                        id: pointsTabs
                        objectName: "pointsTabBar"
                        // The tabs' list would move its highlight (an empty item: the underline is the tab's
                        // own) to the current tab at 400 px/s, a frame for every step after each change of the
                        // tabs' widths, for nothing to see: it stays put.
                        Component.onCompleted: contentItem.highlightFollowsCurrentItem = false
                        Layout.fillWidth: true
                        // The state holds the tab: a tap sets it there, and a section scroll moves it.
                        Binding on currentIndex {
                            value: page.hasState ? page.pageState.pointsTabIndex : 0
                        }
                        background: Item {}
                        Repeater {
                            model: page.hasState && page.pageState.withdrawFeature
                                   ? ["redeem_plan_label", "withdraw_label"] : ["redeem_plan_label"]
                            delegate: BrandTabButton {
                                required property string modelData
                                required property int index
                                objectName: "pointsTab_" + index
                                text: page.pageText([modelData])
                                onClicked: page.pageState.pointsTabIndex = index
                            }
                        }
                    }

                    // The redeem tab.
                    ColumnLayout {
                        objectName: "redeemSection"
                        Layout.fillWidth: true
                        spacing: 12
                        visible: !(page.hasState && page.pageState.withdrawFeature && page.pageState.pointsTabIndex === 1)

                        Label16 { text: page.pageText(["plan_select_label"]) }
                        Dropdown {
                            objectName: "planDropdown"
                            hint: page.pageText(["placeholder_plan_select", ""])
                            model: page.hasState ? page.pageState.planTexts : []
                            currentIndex: page.hasState ? page.pageState.selectedPlanIndex : -1
                            onActivated: index => page.pageState.selectPlan(index)
                        }
                        PageButton {
                            maxWidth: page.buttonMaxWidth
                            objectName: "redeemPassButton"
                            visible: page.hasState && page.pageState.selectedPlanIndex >= 0
                            enabled: page.hasState && !page.pageState.busy
                            text: page.pageText(["redeem_pass"])
                            onClicked: page.pageState.confirmRedeem("plan")
                        }
                        PageButton {
                            maxWidth: page.buttonMaxWidth
                            objectName: "sendToFriendButton"
                            look: Brand.isBrello ? "accent" : "plain"
                            visible: page.hasState && page.pageState.selectedPlanIndex >= 0
                            enabled: page.hasState && !page.pageState.busy
                            text: page.pageText(["send_to_friend"])
                            onClicked: page.pageState.confirmRedeem("store_credit")
                        }
                    }

                    // The withdraw tab.
                    ColumnLayout {
                        objectName: "withdrawSection"
                        Layout.fillWidth: true
                        spacing: 12
                        visible: page.hasState && page.pageState.withdrawFeature && page.pageState.pointsTabIndex === 1

                        Label16 { text: page.pageText(["usdt_wallet_addr"]) }
                        Label16 {
                            objectName: "walletAddress"
                            text: page.hasState ? page.pageState.walletText : ""
                            wrapMode: Text.WrapAnywhere
                            font.bold: true
                        }
                        Label16 { text: page.pageText(["withdraw_select_label"]) }
                        Dropdown {
                            objectName: "optionDropdown"
                            hint: page.pageText(["placeholder_withdraw_select", ""])
                            model: page.hasState ? page.pageState.optionTexts : []
                            enabled: count > 0
                            currentIndex: page.hasState ? page.pageState.selectedOptionIndex : -1
                            onActivated: index => page.pageState.selectOption(index)
                        }
                        PageButton {
                            maxWidth: page.buttonMaxWidth
                            objectName: "withdrawSubmitButton"
                            visible: page.hasState && page.pageState.selectedOptionIndex >= 0
                            enabled: page.hasState && !page.pageState.busy
                            text: page.pageText(["withdraw_submit"])
                            onClicked: page.pageState.submitWithdraw()
                        }
                        Rectangle {
                            objectName: "withdrawNotice"
                            readonly property string notice: page.pageText(["withdraw_notice", ""])
                            visible: notice !== ""
                            Layout.fillWidth: true
                            implicitHeight: noticeText.implicitHeight + 24
                            radius: 8
                            color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.1)
                            border.color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.3)
                            border.width: 1
                            Text {
                                id: noticeText
                                x: 12
                                y: 12
                                width: parent.width - 24
                                text: parent.notice
                                wrapMode: Text.Wrap
                                color: Brand.foregroundColor
                                font.family: Brand.fontFamily
                                font.pixelSize: 14
                            }
                        }
                    }
                }
            }

            // The rules card.
            CardBox {
                id: rulesCard
                objectName: "rulesCard"
                implicitHeight: rules.implicitHeight + 40
                readonly property string normalBody: page.pageText(["rule_normal_body", ""])
                readonly property string agentBody: page.pageText(["rule_agent_body", ""])
                readonly property bool agentTab: agentBody !== "" && page.hasState && page.pageState.rulesTabIndex === 1

                ColumnLayout {
                    id: rules
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 12

                    TabBar {
                        objectName: "rulesTabBar"
                        // The tabs' list would move its highlight (an empty item: the underline is the tab's
                        // own) to the current tab at 400 px/s, a frame for every step after each change of the
                        // tabs' widths, for nothing to see: it stays put.
                        Component.onCompleted: contentItem.highlightFollowsCurrentItem = false
                        Layout.fillWidth: true
                        visible: rulesCard.agentBody !== ""
                        Binding on currentIndex {
                            value: page.hasState ? page.pageState.rulesTabIndex : 0
                        }
                        background: Item {}
                        Repeater {
                            model: ["rule_normal_tab", "rule_agent_tab"]
                            delegate: BrandTabButton {
                                required property string modelData
                                required property int index
                                objectName: "rulesTab_" + index
                                text: page.pageText([modelData])
                                onClicked: page.pageState.rulesTabIndex = index
                            }
                        }
                    }

                    RuleText {
                        prefix: "agentRules"
                        visible: rulesCard.agentTab
                        header: page.pageText(["rule_agent_header", ""])
                        body: rulesCard.agentBody
                        html: page.hasState && page.pageState.isHtml(body)
                    }
                    RuleText {
                        prefix: "normalRules"
                        visible: !rulesCard.agentTab && rulesCard.normalBody !== ""
                        header: page.pageText(["rule_normal_header", ""])
                        body: rulesCard.normalBody
                        html: page.hasState && page.pageState.isHtml(body)
                    }
                    ColumnLayout {
                        objectName: "builtInRules"
                        Layout.fillWidth: true
                        visible: !rulesCard.agentTab && rulesCard.normalBody === ""
                        spacing: 8
                        Label16 {
                            text: page.pageText(["referral_header"])
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 18
                            font.bold: true
                        }
                        Label16 { text: page.pageText(["share_method_header"]); font.bold: true }
                        Label16 { text: page.pageText(["share_method_body"]) }
                        Label16 { text: page.pageText(["point_reward_header"]); font.bold: true }
                        Label16 { text: page.pageText(["point_reward_body"]) }
                        Label16 {
                            visible: text !== ""
                            text: page.pageText(["point_reward_footnote", ""])
                        }
                    }
                }
            }

            PageButton {

                maxWidth: page.buttonMaxWidth
                objectName: "historyButton"
                text: page.pageText(["history_button"])
                onClicked: page.pageState.openHistory()
            }

            // The agent card.
            Rectangle {
                id: agentCard
                objectName: "agentCard"
                Layout.fillWidth: true
                implicitHeight: agent.implicitHeight + 40
                radius: 12
                readonly property bool highlighted: page.hasState && page.pageState.agentHighlight
                readonly property string kind: page.hasState ? page.pageState.agentKind : "none"
                readonly property bool active: kind === "active"
                readonly property bool pending: kind === "pending"
                readonly property color warning: Brand.isBrello ? "#FFE53935" : "#FFFF9800"
                color: highlighted ? Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.28)
                                   : Brand.cardColor
                border.color: Brand.dividerColor
                border.width: 1
                Behavior on color {
                    ColorAnimation {
                        duration: 400
                        easing.type: Easing.Bezier
                        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                    }
                }

                ColumnLayout {
                    id: agent
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 15

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Rectangle {
                            objectName: "agentIcon"
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 24
                            color: agentCard.kind === "active" ? "#FFC8E6C9"
                                   : Qt.rgba(agentCard.warning.r, agentCard.warning.g, agentCard.warning.b, 0.15)
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: agentCard.active ? "check_circle" : agentCard.pending ? "hourglass_empty" : "person_add"
                                size: 26
                                color: agentCard.active ? "#FF388E3C" : agentCard.warning
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label16 {
                                objectName: "agentTitle"
                                font.bold: true
                                text: agentCard.kind === "active" ? page.pageText(["agent_active_title"])
                                      : agentCard.kind === "pending" ? page.pageText(["agent_pending_title"])
                                      : page.pageText(["agent_inactive_title"])
                            }
                            Label16 {
                                objectName: "agentDesc"
                                font.pixelSize: 14
                                text: agentCard.kind === "active" ? page.pageText(["agent_active_desc"])
                                      : agentCard.kind === "pending" ? page.pageText(["agent_pending_desc"])
                                      : page.pageText(["agent_inactive_desc"])
                            }
                        }
                    }
                    PageButton {
                        maxWidth: page.buttonMaxWidth
                        objectName: "agentButton"
                        look: agentCard.kind !== "none" && Brand.isBrello ? "accent" : "plain"
                        enabled: !(page.hasState && page.pageState.busy)
                        text: agentCard.kind !== "none" ? page.pageText(["agent_page_btn"]) : page.pageText(["become_agent_btn"])
                        onClicked: page.pageState.onAgentButton()
                    }
                }
            }
        }
    }
}
