import QtQuick

// The app's window after a failed start-up, with the crash view as its only content.
Window {
    id: root
    objectName: "mainWindow"
    width: 420
    height: 720
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 720
    maximumHeight: 720
    visible: true
    color: "#FFFFFFFF"

    property QtObject crashState: null

    AppCrashView {
        anchors.fill: parent
        crashState: root.crashState
    }
}
