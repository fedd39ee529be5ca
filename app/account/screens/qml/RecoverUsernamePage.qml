import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Menus
import Velmor.Style
import Velmor.Views

// The username recovery page: the names found for this device as a radio list, the
// button that hands the chosen one back to the login page, and the help texts.
ScreenAppBar {
    id: page
    objectName: "recoverUsernamePage"

    property QtObject pageState: null

    titleText: SharedViews.translate("recover_username_title")

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            spacing: 10

            Text {
                font.bold: true
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: SharedViews.translate("recovered_username_section_title")
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: SharedViews.translate("recover_username_options_msg", "")
                visible: text !== ""
            }
            BusyIndicator {
                objectName: "recover_username_loading"
                Layout.alignment: Qt.AlignHCenter
                visible: page.pageState !== null && page.pageState.loading
                running: visible
            }
            Repeater {
                model: page.pageState && !page.pageState.loading ? page.pageState.usernames : []
                delegate: RadioButton {
                    required property string modelData
                    required property int index
                    objectName: "recovered_username_" + index
                    text: modelData
                    checked: page.pageState.chosenIndex === index
                    palette.windowText: checked ? Brand.accentColor : Brand.foregroundColor
                    onClicked: page.pageState.choose(index)
                }
            }
            Button {
                objectName: "go_to_login_button"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: page.pageState && page.pageState.buttonWidth > 0 ? page.pageState.buttonWidth
                                                                                          : implicitWidth
                visible: page.pageState !== null && !page.pageState.loading && page.pageState.usernames.length > 0
                text: page.pageState ? page.pageState.buttonLabel : ""
                onClicked: page.pageState.goToLogin()
            }
            Text {
                objectName: "recovered_username_empty"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                visible: page.pageState !== null && !page.pageState.loading && page.pageState.usernames.length === 0
                text: SharedViews.translate("recovered_username_empty_msg")
            }
            Text {
                font.bold: true
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: SharedViews.translate("more_help_section_title")
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: page.pageState ? page.pageState.helpText : ""
            }
        }
    }
}
