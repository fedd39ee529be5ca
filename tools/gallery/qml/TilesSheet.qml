import QtQuick
import Velmor.App
import Velmor.Style

// Tiles and pictures: icon tiles (icon, picture, busy), the icon makers and error pictures.
Item {
    // A 25 x 25 amber dot, as base64 of a PNG.
    readonly property string samplePicture: "iVBORw0KGgoAAAANSUhEUgAAABkAAAAZCAYAAADE6YVjAAAAVUlEQVR42mNgGIzgx1aG/zQxlBCmqeEUWUaOBSRZRIkFRFlEDQsIWkRzS6hpAU6LRi0h2hJaWEA3i0YjfnBlyIEtu+hSCtOtPqFbzUi3Op6urRVqAABDIu963mskSAAAAABJRU5ErkJggg=="

    Column {
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 12

        SheetTitle { text: "IconTile: icon, picture, busy, bad picture" }
        Row {
            spacing: 10
            IconTile { label: "Website" }
            IconTile { label: "Picture"; image: samplePicture }
            IconTile { label: "Busy"; busy: true; image: samplePicture }
            IconTile { label: "Bad data"; image: "not base64!"; icon: 0xE593 }
        }
        SheetTitle { text: "themedIcon, themedIconSmall, accentIconSmall" }
        Row {
            spacing: 16
            ThemedIcon {}
            ThemedIconSmall {}
            AccentIconSmall {}
        }
        SheetTitle { text: "errorIconCircle, dialogNoticeIcon, the style's errorImage" }
        Row {
            spacing: 16
            ErrorIconCircle {}
            DialogNoticeIcon {}
            ErrorImage {}
        }
        SheetTitle { text: "futureImage: a found asset, a missing one with its fallback" }
        Row {
            spacing: 16
            FutureImage { width: 60; height: 60; assetTemplate: "assets/images/themes/{{theme}}/vip_badge.png" }
            FutureImage {
                width: 60
                height: 60
                assetTemplate: "assets/images/themes/{{theme}}/missing.png"
                fallback: Component { ErrorIconCircle {} }
            }
        }
        SheetTitle { text: "ProgressRing" }
        ProgressRing {}
    }
}
