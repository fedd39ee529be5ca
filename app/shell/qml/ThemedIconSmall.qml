import Velmor.Style

// The small person-pin icon in the style's accent colour.
MaterialIcon {
    objectName: "themedIconSmall"
    name: "location_history_outlined"
    size: 20
    color: Brand.accentColor
}
