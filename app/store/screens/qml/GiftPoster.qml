import QtQuick
import Velmor.Store

// The gift code's poster: a poster of the kind "store_credit" whose QR code is the card's
// gift link (or the configured poster link when there is neither a code nor a link), with
// the card's state badge under the code unless the card is still enabled.
PosterView {
    id: gift
    objectName: "giftPoster"

    // Empty: no link given, the code's own gift link is used.
    property string link: ""
    // The card's state ("enable", "used" ...); empty: none.
    property string cardState: ""

    kind: "store_credit"
    qrLink: giftState.qrLink
    alternativeQrLabel: giftState.alternativeQrLabel
    extraComponent: giftState.badge !== "" ? badge : null

    GiftPosterState {
        id: giftState
        code: gift.code
        link: gift.link
        state: gift.cardState
    }

    Component {
        id: badge
        Text {
            objectName: "giftStateBadge"
            text: giftState.badge
            font.pixelSize: 12
            color: "#B3FFFFFF"
        }
    }
}
