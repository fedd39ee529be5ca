import QtQuick
import Velmor.App

// One gallery page: the brand background with the page's view on it.
BrandBackground {
    id: page
    objectName: "galleryPage"

    property QtObject pageState: null
    property url content
    property var contentProperties: ({})

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: {
            if (page.content.toString() === "")
                return
            const properties = Object.assign({}, page.contentProperties)
            if (page.pageState)
                properties.pageState = page.pageState
            loader.setSource(page.content, properties)
        }
    }
}
