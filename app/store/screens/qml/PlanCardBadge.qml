import QtQuick
import Velmor.Shell

// The regular or vip badge of a card, with the small themed or accent icon standing in
// while the picture is looked up or when it cannot be loaded.
FutureImage {
    objectName: "planBadge"

    property bool vip: false

    fallback: vip ? accentIcon : themedIcon

    Component { id: themedIcon; ThemedIconSmall {} }
    Component { id: accentIcon; AccentIconSmall {} }
}
