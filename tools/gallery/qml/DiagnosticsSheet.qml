import QtQuick
import Velmor.App

// The diagnostics panel scrolled to one of its sections: "top" (the information rows) or
// "probes" (the probe rows and host lists).
Flickable {
    id: sheet
    property QtObject pageState: null
    property string section: "top"

    contentHeight: panel.height + 40
    clip: true

    DiagnosticsPage {
        id: panel
        x: 20
        y: 20
        width: sheet.width - 40
        pageState: sheet.pageState
    }

    function scrollToSection() {
        if (section !== "probes")
            return
        const heading = findChild(panel, "diagnostics_brain_title")
        if (heading)
            contentY = heading.mapToItem(panel, 0, 0).y + 20
    }
    function findChild(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    onContentHeightChanged: scrollToSection()
    Component.onCompleted: scrollToSection()
}
