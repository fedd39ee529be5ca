import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The devices page: a thin progress bar while the list loads, a header row and one row
// per device with its unbind button (none for this device, a spinner while it runs).
ScreenAppBar {
    id: page
    objectName: "devicesPage"

    property QtObject pageState: null

    titleText: SharedViews.translate("device_unbind_title")

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ProgressBar {
            objectName: "devices_progress"
            Layout.fillWidth: true
            indeterminate: true
            visible: page.pageState !== null && page.pageState.refreshing
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Text {
                Layout.fillWidth: true
                font.bold: true
                font.pixelSize: 16
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: SharedViews.translate("device")
            }
            Text {
                font.bold: true
                font.pixelSize: 16
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                horizontalAlignment: Text.AlignHCenter
                text: SharedViews.translate("device_actions")
            }
        }
        ListView {
            objectName: "devicesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.pageState ? page.pageState.rows : []
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                objectName: modelData.objectName
                width: ListView.view.width
                implicitHeight: cells.implicitHeight + 16

                RowLayout {
                    id: cells
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            font.bold: true
                            font.pixelSize: 14
                            font.family: Brand.fontFamily
                            color: Brand.foregroundColor
                            text: row.modelData.name
                        }
                        Text {
                            font.pixelSize: 12
                            font.family: Brand.fontFamily
                            color: Brand.foregroundColor
                            text: row.modelData.model
                            visible: text !== ""
                        }
                        Text {
                            font.pixelSize: 12
                            font.family: Brand.fontFamily
                            color: Brand.foregroundColor
                            text: row.modelData.platform
                            visible: text !== ""
                        }
                        Text {
                            font.pixelSize: 12
                            font.family: Brand.fontFamily
                            color: Brand.foregroundColor
                            text: row.modelData.lastUsed
                        }
                    }
                    Text {
                        visible: row.modelData.current
                        font.bold: true
                        font.family: Brand.fontFamily
                        color: Brand.foregroundColor
                        text: SharedViews.translate("current_device")
                    }
                    BusyIndicator {
                        visible: !row.modelData.current && row.modelData.loading
                        running: visible
                        implicitWidth: 24
                        implicitHeight: 24
                    }
                    BrandButton {
                        objectName: "unbind_button_" + row.index
                        visible: !row.modelData.current && !row.modelData.loading
                        labelSize: 14
                        text: SharedViews.translate("unbind")
                        onClicked: page.pageState.unbind(row.index)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Brand.dividerColor
                }
            }
        }
    }
}
