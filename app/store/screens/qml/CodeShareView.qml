import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Account
import Velmor.Style
import Velmor.Views

// The share panel under a poster: one card of sections with a divider between two: the
// poster (save, share), the e-mail (only with a code), the link (only with a link: copy,
// share) and the code (only with a code: copy).
Rectangle {
    id: panel
    objectName: "codeShareView"

    property QtObject viewState: null
    readonly property bool hasState: viewState !== null
    readonly property bool hasCode: hasState && viewState.code !== ""
    readonly property bool hasLink: hasState && viewState.link !== ""
    // Read through the views' translate function, so that every binding calling it follows
    // a language change.
    function t(keys) { return hasState && SharedViews.translate ? viewState.text(keys) : "" }

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Brand.isBrello ? "#FFF2F2F7" : "#FF122439"

    component SectionTitle: Text {
        font.family: Brand.fontFamily
        font.bold: true
        font.pixelSize: 15
        color: Brand.foregroundColor
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: "#33808080"
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: panel.width - 24
        spacing: 10

        SectionTitle { text: panel.t("poster_label") }
        RowLayout {
            objectName: "shareSectionPoster"
            spacing: 10
            Button {
                objectName: "sharePosterSave"
                text: panel.t("save")
                onClicked: panel.viewState.savePoster()
            }
            Button {
                id: posterShare
                objectName: "sharePosterShare"
                text: panel.t("share_action_btn,share")
                onClicked: panel.viewState.sharePoster(panel)
            }
        }

        Divider { visible: panel.hasCode }
        ColumnLayout {
            objectName: "shareSectionEmail"
            Layout.fillWidth: true
            visible: panel.hasCode
            spacing: 6
            SectionTitle { text: panel.t("code_email_title") }
            EmailCompletionField {
                objectName: "shareEmailField"
                Layout.fillWidth: true
                completion: panel.hasState ? panel.viewState.email : null
                hint: panel.t("code_email_hint")
                errorText: panel.hasState ? panel.viewState.errorText : ""
                disabled: panel.hasState && panel.viewState.busy
            }
            RowLayout {
                BusyIndicator {
                    objectName: "shareEmailBusy"
                    visible: panel.hasState && panel.viewState.busy
                    running: visible
                    implicitWidth: 24
                    implicitHeight: 24
                }
                Button {
                    objectName: "shareEmailSend"
                    text: panel.t("code_email_btn")
                    enabled: panel.hasState && !panel.viewState.busy
                    onClicked: panel.viewState.sendByEmail()
                }
            }
        }

        Divider { visible: panel.hasLink }
        ColumnLayout {
            objectName: "shareSectionLink"
            Layout.fillWidth: true
            visible: panel.hasLink
            spacing: 6
            SectionTitle { text: panel.hasState ? panel.viewState.linkLabel : "" }
            Text {
                objectName: "shareLinkText"
                Layout.fillWidth: true
                text: panel.hasState ? panel.viewState.link : ""
                wrapMode: Text.WrapAnywhere
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
            }
            RowLayout {
                spacing: 10
                Button {
                    objectName: "shareLinkCopy"
                    text: panel.t("copy_to_clipboard")
                    onClicked: panel.viewState.copyLink()
                }
                Button {
                    objectName: "shareLinkShare"
                    text: panel.t("share_action_btn,share")
                    onClicked: panel.viewState.shareLink(panel)
                }
            }
        }

        Divider { visible: panel.hasCode }
        ColumnLayout {
            objectName: "shareSectionCode"
            Layout.fillWidth: true
            visible: panel.hasCode
            spacing: 6
            SectionTitle { text: panel.hasState ? panel.viewState.codeLabel : "" }
            Text {
                objectName: "shareCodeText"
                text: panel.hasState ? panel.viewState.code : ""
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 18
                color: Brand.foregroundColor
            }
            Button {
                objectName: "shareCodeCopy"
                text: panel.t("copy_to_clipboard")
                onClicked: panel.viewState.copyCode()
            }
        }
    }
}
