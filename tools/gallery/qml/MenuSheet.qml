import QtQuick
import Velmor.App
import Velmor.Style

// Menu rows in section cards, and bulleted links.
Item {
    Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 14

        SheetTitle { text: "MenuSectionCard with MenuRow" }
        MenuSectionCard {
            width: parent.width
            MenuRow { width: parent.width; title: "Account"; leadingIcon: 0xE043 }
            MenuRow { width: parent.width; title: "Language"; leadingIcon: 0xE366; trailingText: "English" }
            MenuRow { width: parent.width; title: "Devices"; leadingIcon: 0xF6A8; trailingText: "2 / 5" }
        }
        MenuSectionCard {
            width: parent.width
            MenuRow { width: parent.width; title: "Coloured row"; leadingIcon: 0xE1B9; color: "#FFF44336" }
            MenuRow { width: parent.width; title: "Disabled row"; leadingIcon: 0xE57F; enabled: false }
            MenuRow { width: parent.width; title: "Larger text"; leadingIcon: 0xE318; fontScale: 1.2 }
        }
        SheetTitle { text: "BulletText" }
        BulletText { width: parent.width; text: "https://example.com/help" }
        BulletText { width: parent.width; text: "A longer bulleted line that wraps onto a second line of the sheet"; color: Brand.accentColor }
    }
}
