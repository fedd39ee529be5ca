import QtQuick
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The remaining-time card: the time face (time left, counting down the last day) or the
// data face (data left); a click shows the other face. A value that ran out is red.
Rectangle {
    id: card
    objectName: "remainingTimeView"

    property QtObject viewState: null
    readonly property bool dataFace: viewState ? viewState.showingData : false

    radius: Brand.isBrello ? 8 : 12
    color: Brand.cardFillColor
    implicitHeight: layout.implicitHeight + 16

    GridLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 8
        columns: card.viewState && card.viewState.iconAbove ? 1 : 2
        columnSpacing: 6
        rowSpacing: 4

        MaterialIcon {
            objectName: "remainingTimeIcon"
            Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
            name: card.dataFace ? "data_usage" : "timer"
            size: 24
            color: Brand.accentColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: card.dataFace ? SharedViews.translate("data_left") : SharedViews.translate("time_left")
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: Brand.secondaryTextColor
                elide: Text.ElideRight
            }
            Text {
                objectName: "remainingTimeValue"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                readonly property bool exhausted: card.viewState
                    ? (card.dataFace ? card.viewState.dataExhausted : card.viewState.timeExpired) : false
                text: card.viewState ? (card.dataFace ? card.viewState.dataLeftText : card.viewState.timeText) : ""
                font.family: Brand.fontFamily
                font.pixelSize: 14
                font.bold: true
                // A long time ("26311+ days") in a narrow card shrinks to its box rather
                // than running over the icon beside it.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                elide: Text.ElideRight
                color: exhausted ? "#FFF44336" : Brand.foregroundColor
            }
        }
    }

    MouseArea {
        objectName: "remainingTimeTap"
        anchors.fill: parent
        onClicked: if (card.viewState) card.viewState.toggleFace()
    }
}
