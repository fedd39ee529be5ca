import Velmor.Style

// The small person-pin icon in the style's accent colour.
MaterialIcon {
    objectName: "themedIconSmall"
    codePoint: 0xF27D
    size: 20
    color: Brand.accentColor
}
