import QtQuick
import QtQuick.Controls
import Velmor.Style

// The redeem-code view: the heading, the code field, the explanation for paying users and
// the redeem button. Submitting the field redeems like the button.
Column {
    id: view
    objectName: "redeemCodeView"

    property QtObject viewState: null
    readonly property bool ready: viewState !== null

    spacing: 12
    padding: 16

    // Takes the keyboard focus from the code field.
    function releaseFocus() {
        field.focus = false
    }

    Text {
        objectName: "redeemHeading"
        width: view.width - 2 * view.padding
        text: view.ready ? view.viewState.heading : ""
        wrapMode: Text.Wrap
        font.family: Brand.fontFamily
        font.pixelSize: 16
        font.bold: true
        color: Brand.foregroundColor
    }

    TextField {
        id: field
        objectName: "redeemCodeField"
        width: view.width - 2 * view.padding
        text: view.ready ? view.viewState.code : ""
        placeholderText: view.ready ? view.viewState.hint : ""
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        EnterKey.type: Qt.EnterKeyNext
        font.family: Brand.fontFamily
        font.pixelSize: 15
        // On the field's own white in both looks.
        color: Brand.surfaceTextColor
        placeholderTextColor: Brand.surfaceSecondaryTextColor
        background: Rectangle {
            implicitHeight: 44
            radius: 6
            color: "#FFFFFFFF"
            border.width: 1
            border.color: "#FF424242"
        }
        onTextEdited: view.viewState.code = text
        onAccepted: view.viewState.redeem()
    }

    Text {
        objectName: "redeemDescription"
        visible: view.ready && view.viewState.showDescription
        width: view.width - 2 * view.padding
        text: view.ready ? view.viewState.description : ""
        wrapMode: Text.Wrap
        font.family: Brand.fontFamily
        font.pixelSize: 13
        color: Brand.secondaryTextColor
    }

    Button {
        id: button
        objectName: "redeemButton"
        anchors.horizontalCenter: parent.horizontalCenter
        width: view.ready && view.viewState.tablet ? 400 : implicitWidth
        enabled: view.ready && !view.viewState.busy
        onClicked: view.viewState.redeem()
        contentItem: Text {
            text: view.ready ? view.viewState.buttonLabel : ""
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: Brand.fontFamily
            font.pixelSize: 15
            font.bold: true
            color: Brand.onAccentTextColor
        }
        background: Rectangle {
            implicitHeight: 44
            implicitWidth: 160
            radius: 22
            color: Brand.accentColor
            opacity: button.enabled ? 1 : 0.6
        }
    }
}
