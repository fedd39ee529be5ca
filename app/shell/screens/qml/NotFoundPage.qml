import QtQuick
import Velmor.Style
import Velmor.Shell

// Shown for a location that matches no route and for a route whose page is not there: in
// the shared frame with its app bar and the brand's page background, the text in the
// brand's font and the brand's filled button.
ScreenAppBar {
    id: page
    objectName: "notFoundPage"

    property QtObject pageState: null

    titleText: pageState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        objectName: "notFoundBody"
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: body.height
        clip: true

        Column {
            id: body
            width: flick.width
            spacing: 20

            Text {
                objectName: "notFoundText"
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: page.pageState ? page.pageState.body : ""
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.foregroundColor
            }

            BrandButton {
                objectName: "return_home"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.pageState ? page.pageState.buttonLabel : ""
                onClicked: page.pageState.returnHome()
            }
        }
    }
}
