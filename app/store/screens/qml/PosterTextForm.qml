import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Style

// The personalisation form under a poster: an expandable section, closed at first, with the
// signature and the message fields (each with a clear button while it holds text), and a row
// with the save button (only with a save action, enabled while the texts changed) and the
// reset button.
Rectangle {
    id: form
    objectName: "posterTextForm"

    property QtObject formState: null
    readonly property bool hasState: formState !== null
    readonly property QtObject texts: hasState ? formState.texts : null
    function t(key) { return hasState ? formState.text(key) : "" }

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Brand.isBrello ? "#FFF2F2F7" : "#FF122439"

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: form.width - 24
        spacing: 10

        // The header: title, subtitle and the open/close arrow.
        Item {
            objectName: "posterTextFormHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight
            ColumnLayout {
                id: header
                width: parent.width - 30
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: form.t("personalize_title")
                    font.family: Brand.fontFamily
                    font.bold: true
                    font.pixelSize: 16
                    color: Brand.foregroundColor
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: form.t("personalize_subtitle")
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: Brand.secondaryTextColor
                    wrapMode: Text.Wrap
                }
            }
            MaterialIcon {
                objectName: "posterFormExpandIcon"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: form.hasState && form.formState.expanded ? "expand_less" : "expand_more"
                size: 24
                color: Brand.foregroundColor
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (form.hasState) form.formState.expanded = !form.formState.expanded
            }
        }

        ColumnLayout {
            objectName: "posterTextFormBody"
            Layout.fillWidth: true
            visible: form.hasState && form.formState.expanded
            spacing: 6

            Text {
                text: form.t("signature_label")
                font.family: Brand.fontFamily
                font.pixelSize: 13
                color: Brand.foregroundColor
            }
            TextField {
                id: signatureField
                objectName: "posterSignatureField"
                Layout.fillWidth: true
                placeholderText: form.t("placeholder_signature")
                text: form.texts ? form.texts.signature : ""
                rightPadding: 32
                onTextEdited: form.formState.editSignature(text)
                Keys.onReturnPressed: messageField.forceActiveFocus()
                Keys.onEnterPressed: messageField.forceActiveFocus()
                ToolButton {
                    objectName: "posterSignatureClear"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: signatureField.text !== ""
                    text: "\u2715"
                    onClicked: form.formState.clearSignature()
                }
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: form.t("signature_note")
                font.family: Brand.fontFamily
                font.pixelSize: 11
                color: Brand.secondaryTextColor
                wrapMode: Text.Wrap
            }

            Text {
                text: form.t("msg_label")
                font.family: Brand.fontFamily
                font.pixelSize: 13
                color: Brand.foregroundColor
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(messageField.implicitHeight, messageField.font.pixelSize * 5 * 1.4 + 20)
                TextArea {
                    id: messageField
                    objectName: "posterMessageField"
                    // The form's own ground shows through: its text is the look's.
                    color: Brand.foregroundColor
                    placeholderTextColor: Brand.secondaryTextColor
                    placeholderText: form.t("placeholder_msg")
                    text: form.texts ? form.texts.message : ""
                    wrapMode: TextEdit.Wrap
                    rightPadding: 32
                    onTextChanged: if (activeFocus && form.texts && text !== form.texts.message) form.formState.editMessage(text)
                }
            }
            ToolButton {
                objectName: "posterMessageClear"
                Layout.alignment: Qt.AlignRight
                visible: messageField.text !== ""
                text: "\u2715"
                onClicked: form.formState.clearMessage()
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: form.t("msg_note")
                font.family: Brand.fontFamily
                font.pixelSize: 11
                color: Brand.secondaryTextColor
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "posterTextSave"
                    visible: form.hasState && form.formState.hasSave
                    enabled: form.hasState && form.formState.changed
                    text: form.t("save")
                    onClicked: form.formState.save()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "posterTextReset"
                    text: form.t("reset")
                    onClicked: form.formState.reset()
                }
            }
        }
    }
}
