import Velmor.Style

// The account icon in the style's accent colour.
MaterialIcon {
    objectName: "themedIcon"
    name: "perm_identity_rounded"
    size: 28
    color: Brand.accentColor
}
