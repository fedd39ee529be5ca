import QtQuick
import Velmor.Shell
import Velmor.Content
import Velmor.Style

// One featured site: its logo in a box as wide as the card and 40 high, the title centred
// under it at 0.18 of the card's width. A tap opens the site's link; without a link the card
// does not react.
Item {
    id: card
    objectName: "featuredSiteCard"

    property var site: ({})
    readonly property bool hasLink: (site.link || "") !== ""

    signal tapped()

    implicitHeight: 40 + 4 + title.implicitHeight + 4
    height: implicitHeight

    MouseArea {
        objectName: "featured_site_tap"
        anchors.fill: parent
        enabled: card.hasLink
        onClicked: card.tapped()
    }

    Item {
        id: logoBox
        objectName: "featured_site_logo"
        width: card.width
        height: 40
        CachedImage {
            id: logo
            objectName: "featured_site_logo_image"
            anchors.fill: parent
            fit: "contain"
            source: card.site.logo || ""
        }
        // Spins while the logo loads, and stops with nothing more to draw when it is in.
        ProgressRing {
            objectName: "featured_site_logo_spinner"
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: 2
            visible: logo.status === CachedImage.Loading
        }
    }

    // A title of any length is laid out in parts, as a long answer is.
    PlainTextView {
        id: title
        objectName: "featured_site_title"
        partName: "featured_site_title_part"
        anchors.top: logoBox.bottom
        anchors.topMargin: 4
        width: card.width
        horizontalAlignment: Text.AlignHCenter
        text: card.site.title || ""
        font.family: Brand.fontFamily
        font.pixelSize: Math.max(1, card.width * 0.18)
        color: Brand.foregroundColor
    }
}
