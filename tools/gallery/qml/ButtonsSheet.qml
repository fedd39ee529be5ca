import QtQuick
import Velmor.App
import Velmor.Style

// Buttons: the loading button through its run, focused, every brand button look enabled and
// disabled, and the glow circle button.
Item {
    // Once the window is active, the focus goes to the button that shows its focused look.
    Timer {
        interval: 100
        running: true
        onTriggered: focused.forceActiveFocus()
    }

    Column {
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 10

        SheetTitle { text: "LoadingButton at 0, 0.1, 0.14 and 0.15 of its run" }
        LoadingButton { label: "Sign in"; progress: 0; width: Math.min(currentWidth, parent.width) }
        LoadingButton { label: "Sign in"; progress: 0.1 }
        LoadingButton { label: "Sign in"; progress: 0.14 }
        LoadingButton { label: "Sign in"; progress: 0.15 }
        SheetTitle { text: "LoadingButton with keyboard focus" }
        LoadingButton { id: focused; label: "Register"; width: Math.min(currentWidth, parent.width) }
        SheetTitle { text: "Every brand button look, enabled and disabled" }
        Grid {
            columns: 4
            spacing: 6
            Repeater {
                model: ["plain", "brand", "tile", "accent", "card", "tileFill", "outlined"]
                delegate: Row {
                    required property string modelData
                    spacing: 4
                    BrandButton { text: parent.modelData; look: parent.modelData; labelSize: 12 }
                    BrandButton { text: "off"; look: parent.modelData; labelSize: 12; enabled: false }
                }
            }
        }
        SheetTitle { text: "GlowCircleButton" }
        GlowCircleButton {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            MaterialIcon { codePoint: 0xE4E3; size: 60; color: Brand.accentColor }
        }
    }
}
