import QtQuick

// The animation a LoadingButton's owner runs: 0 to 1 while `running`, back to 0 after.
Item {
    id: progress
    visible: false

    property bool running: false
    property int duration: 1000
    property real value: 0

    NumberAnimation on value {
        id: forward
        running: false
        from: 0
        to: 1
        duration: progress.duration
    }

    onRunningChanged: {
        if (running) {
            forward.restart()
        } else {
            forward.stop()
            value = 0
        }
    }
}
