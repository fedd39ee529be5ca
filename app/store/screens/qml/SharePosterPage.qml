import QtQuick
import QtQuick.Layouts
import Velmor.Menus

// The referral poster page: the poster, the personalisation form (no save button) and the
// share panel, in one scrolling column with 20 units of padding.
ScreenAppBar {
    id: page
    objectName: "sharePosterPage"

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

            SharePoster {
                objectName: "sharePosterView"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(340, column.width)
                captureKey: page.hasState ? page.pageState.captureKey : null
                code: page.hasState ? page.pageState.code : ""
                link: page.hasState ? page.pageState.posterLink : ""
                linkGiven: page.hasState && page.pageState.posterLinkGiven
                posterMessage: page.hasState ? page.pageState.texts.message : ""
                signature: page.hasState ? page.pageState.texts.signature : ""
            }

            PosterTextForm {
                objectName: "sharePosterForm"
                Layout.fillWidth: true
                formState: page.hasState ? page.pageState.form : null
            }

            CodeShareView {
                objectName: "sharePosterShare"
                Layout.fillWidth: true
                viewState: page.hasState ? page.pageState.sharePanel : null
            }
        }
    }
}
