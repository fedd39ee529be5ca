import QtQuick
import Velmor.Shell
import Velmor.Content
import Velmor.Style

// One site outside "featured": its logo in a 50 x 40 box, the title in bold and the body as
// HTML beside it, a divider under it that starts past the logo. A tap opens the site's link;
// without a link the row does not react.
Item {
    id: row
    objectName: "topSiteRow"

    property var site: ({})
    property var bodyStyle: ({})
    readonly property bool hasLink: (site.link || "") !== ""

    signal tapped()

    implicitHeight: Math.max(40, texts.implicitHeight) + 17

    MouseArea {
        objectName: "top_site_row_tap"
        anchors.fill: parent
        enabled: row.hasLink
        onClicked: row.tapped()
    }

    Item {
        id: logoBox
        objectName: "top_site_logo"
        y: 8
        width: 50
        height: 40
        CachedImage {
            id: logo
            anchors.fill: parent
            fit: "contain"
            source: row.site.logo || ""
        }
        // Spins while the logo loads, and stops with nothing more to draw when it is in.
        ProgressRing {
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: 2
            visible: logo.status === CachedImage.Loading
        }
    }

    Column {
        id: texts
        anchors.left: logoBox.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        y: 8
        spacing: 2
        // A title of any length is laid out in parts, as a long answer is.
        PlainTextView {
            objectName: "top_site_title"
            partName: "top_site_title_part"
            width: parent.width
            text: row.site.title || ""
            font.family: Brand.fontFamily
            font.pixelSize: 12
            font.bold: true
            color: Brand.foregroundColor
        }
        HtmlContentView {
            objectName: "top_site_body"
            width: parent.width
            html: row.site.body || ""
            styleOverrides: row.bodyStyle
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 58
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Brand.dividerColor
    }
}
