import QtQuick
import QtQuick.Controls
import Velmor.Shell

// One 40 × 40 button of the browser page's address bar.
ToolButton {
    id: button
    property int codePoint: 0
    property bool mirrorIcon: false
    width: 40
    height: 40
    padding: 8
    focusPolicy: Qt.NoFocus
    contentItem: MaterialIcon {
        codePoint: button.codePoint
        mirrorInRtl: button.mirrorIcon
        size: 24
        color: "#FF000000"
        opacity: button.enabled ? 1.0 : 0.38
    }
}
