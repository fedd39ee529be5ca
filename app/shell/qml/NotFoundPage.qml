import QtQuick
import QtQuick.Controls

// Shown for a location that matches no route and for a route whose page is not there.
Rectangle {
    id: page
    objectName: "notFoundPage"
    color: "#FFFFFFFF"

    property QtObject pageState: null

    Text {
        id: title
        objectName: "notFoundTitle"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 16
        text: page.pageState ? page.pageState.title : ""
        font.pixelSize: 20
        font.weight: Font.Bold
    }

    Flickable {
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        contentHeight: body.height
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: 20

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: page.pageState ? page.pageState.body : ""
                font.pixelSize: 16
            }

            Button {
                objectName: "return_home"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.pageState ? page.pageState.buttonLabel : ""
                onClicked: page.pageState.returnHome()
            }
        }
    }
}
