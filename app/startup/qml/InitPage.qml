import QtQuick
import Velmor.Style

// The first page: the brand logo, a progress bar with its percentage, the error text when
// the start-up stopped, and the loading picture. It has no controls.
Item {
    id: page
    objectName: "initPage"
    property QtObject pageState

    Image {
        objectName: "initBackground"
        anchors.fill: parent
        visible: page.pageState && page.pageState.backgroundImage !== ""
        source: page.pageState ? page.pageState.backgroundImage : ""
        fillMode: Image.PreserveAspectCrop
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        Item {
            width: parent.width
            height: 153
            Image {
                objectName: "initLogo"
                anchors.centerIn: parent
                width: parent.width
                height: parent.height
                fillMode: Image.PreserveAspectFit
                visible: source != ""
                source: page.pageState ? page.pageState.logoPath : ""
            }
        }

        Item {
            objectName: "initProgress"
            width: parent.width
            height: 18
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "#33000000"
            }
            Rectangle {
                objectName: "initProgressFill"
                height: parent.height
                width: parent.width * (page.pageState ? page.pageState.progressValue : 0)
                radius: 10
                color: Brand.accentColor
            }
            Text {
                objectName: "initProgressText"
                anchors.centerIn: parent
                text: page.pageState ? page.pageState.progressText : ""
                font.family: Brand.fontFamily
                font.pixelSize: 12
                // The look's text colour: dark on the light look's pale track; white, with a
                // dark outline for the accent fill, on the dark look's picture.
                color: Brand.foregroundColor
                style: Brand.foregroundColor.hslLightness > 0.5 ? Text.Outline : Text.Normal
                styleColor: "#B3000000"
            }
        }

        Text {
            objectName: "initError"
            width: parent.width
            visible: page.pageState && page.pageState.hasError
            text: page.pageState ? page.pageState.errorText : ""
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Brand.fontFamily
            color: "#FFF44336"
        }

        Image {
            objectName: "initLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: source != ""
            source: page.pageState ? page.pageState.loadingImagePath : ""
        }
    }
}
