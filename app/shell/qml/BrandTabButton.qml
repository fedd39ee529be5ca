import QtQuick
import QtQuick.Controls
import Velmor.Style

// A tab of a tab bar in the theme's look: the label in the theme's colours and size over
// the ground of whatever holds the bar (no fill of its own), the current tab marked by the
// accent line under its whole width. A label takes at most two lines, cut with an ellipsis.
TabButton {
    id: tab

    readonly property var look: {
        Brand.isBrello // follow style changes
        return Brand.tabLook
    }

    // The tab asks for its label's one-line width, measured apart from the label item: the
    // item wraps to the width the bar gives it, and a width read back from it would loop.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.ceil(labelMetrics.advanceWidth) + leftPadding + rightPadding)

    TextMetrics {
        id: labelMetrics
        text: tab.text
        font.family: Brand.fontFamily
        font.pixelSize: tab.look.labelSize
        font.bold: tab.checked
    }

    leftPadding: look.paddingLeft
    rightPadding: look.paddingRight
    topPadding: look.paddingTop
    bottomPadding: look.paddingBottom

    contentItem: Text {
        objectName: "tabLabel"
        text: tab.text
        font.family: Brand.fontFamily
        font.pixelSize: tab.look.labelSize
        font.bold: tab.checked
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: tab.checked ? tab.look.labelColor : tab.look.unselectedLabelColor
    }

    background: Item {
        objectName: "tabBackground"
        implicitHeight: 44
        Rectangle {
            objectName: "tabIndicator"
            anchors.bottom: parent.bottom
            width: parent.width
            height: tab.look.indicatorWidth
            color: tab.look.indicatorColor
            visible: tab.checked
        }
    }
}
