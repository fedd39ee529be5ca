import QtQuick

// Loads a view handed to a dialog ({source, properties}) and gives it the dialog's state
// when it asks for one (a `dialogState` property).
Loader {
    id: loader
    objectName: "dialogViewLoader"

    property var view: ({})
    property QtObject dialogState: null
    // The width of the place the view sits in; views that fill it (texts) take it.
    property real availableWidth: parent ? parent.width : 0

    function load() {
        if (view && view.source && view.source.toString() !== "")
            setSource(view.source, view.properties || {})
    }

    onViewChanged: load()
    onLoaded: {
        if (item && item.hasOwnProperty("dialogState"))
            item.dialogState = loader.dialogState
        if (item && item.hasOwnProperty("fillsWidth") && item.fillsWidth)
            loader.width = Qt.binding(() => loader.availableWidth)
    }
}
