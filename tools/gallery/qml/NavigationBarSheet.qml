import QtQuick
import Velmor.App
import Velmor.Style

// The bottom navigation bar as the shell lays it under a page: four entries, the second
// one current, and the page's own background right down to the bar's shadow.
Rectangle {
    id: sheet
    property QtObject pageState: null
    color: Brand.backgroundColor

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
        anchors.margins: 16
        spacing: 12
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: parent.width
                height: 56
                radius: 8
                color: Brand.isBrello ? "#FFF2F2F2" : "#FF2A3450"
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    text: "Row " + (parent.index + 1) + " of the page above the bar"
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.foregroundColor
                }
            }
        }
    }

    ShellNavigationBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        currentIndex: 1
        entries: [
            { route: "home", label: "Home", icon: Brand.iconCodePoint("home"), mirrored: false, image: "" },
            { route: "topSites", label: "Popular sites", icon: Brand.iconCodePoint("apps"), mirrored: false, image: "" },
            { route: "store", label: "Plans", icon: Brand.iconCodePoint("shopping_bag"), mirrored: false, image: "" },
            { route: "accountMenu", label: "Account", icon: Brand.iconCodePoint("account_box"), mirrored: false, image: "" }
        ]
    }
}
