import QtQuick
import Velmor.App
import Velmor.Style

// Buttons: the loading button through its run, focused, the brand button looks and the
// glow circle button.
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
        SheetTitle { text: "Filled (plain), promotional (brand) and tile buttons" }
        Row {
            spacing: 10
            BrandButton { text: "Plain"; look: "plain" }
            BrandButton { text: "Brand"; look: "brand" }
            BrandButton { text: "Tile"; look: "tile"; labelSize: 14 }
            BrandButton { text: "Off"; look: "plain"; enabled: false }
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
