import QtQuick
import Velmor.App

// A poster centred on the page: the gift poster when `gift` is set, else the referral
// poster. `pageState`, when given, is the capture key the poster hands itself to.
Item {
    id: sheet
    property QtObject pageState: null
    property bool gift: true
    property string message: ""
    property string signature: ""
    property string code: ""
    property string link: ""
    property string cardState: ""

    Loader {
        anchors.centerIn: parent
        width: 340
        sourceComponent: sheet.gift ? giftPoster : sharePoster
    }

    Component {
        id: giftPoster
        GiftPoster {
            width: 340
            captureKey: sheet.pageState
            message: sheet.message
            signature: sheet.signature
            code: sheet.code
            link: sheet.link
            cardState: sheet.cardState
        }
    }

    Component {
        id: sharePoster
        PosterView {
            width: 340
            captureKey: sheet.pageState
            kind: "share"
            message: sheet.message
            signature: sheet.signature
            code: sheet.code
            qrLink: sheet.link
        }
    }
}
