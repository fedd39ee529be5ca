import QtQuick
import Velmor.Store

// The referral poster: a poster of the kind "share" whose QR code is the referral link (the
// given link, else the code's referral link; with neither a code nor a link, the configured
// "share_poster_link"), with the alternative QR label while there is no poster link.
PosterView {
    id: poster
    objectName: "sharePoster"

    property string link: ""
    property bool linkGiven: false

    kind: "share"
    message: shareState.shownMessage
    qrLink: shareState.qrLink
    alternativeQrLabel: shareState.alternativeQrLabel

    // The message as the page holds it; an empty one shows the default.
    property string posterMessage: ""

    SharePosterState {
        id: shareState
        code: poster.code
        link: poster.link
        linkGiven: poster.linkGiven
        message: poster.posterMessage
    }
}
