import Velmor.Style

// The account icon in the style's accent colour.
MaterialIcon {
    objectName: "themedIcon"
    codePoint: 0xF0063
    size: 28
    color: Brand.accentColor
}
