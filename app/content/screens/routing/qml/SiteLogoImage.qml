import QtQuick
import Velmor.Shell
import Velmor.Style

// The 32 x 32 picture of a rule or a site: a ring while its logo loads, the logo when it
// has one that decodes, else the generic site icon.
Item {
    id: logo
    objectName: "siteLogoImage"

    property bool loading: false
    property url image: ""

    implicitWidth: 32
    implicitHeight: 32

    ProgressRing {
        objectName: "site_logo_ring"
        anchors.fill: parent
        visible: logo.loading
        running: logo.loading
        strokeWidth: 2
    }
    Image {
        objectName: "site_logo_image"
        anchors.fill: parent
        visible: !logo.loading && logo.image.toString() !== ""
        source: logo.image
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 64
        sourceSize.height: 64
    }
    MaterialIcon {
        objectName: "site_logo_icon"
        anchors.centerIn: parent
        visible: !logo.loading && logo.image.toString() === ""
        name: "public"
        size: 32
        color: Brand.secondaryColor
    }
}
