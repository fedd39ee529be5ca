// The small person-pin icon in orange, whatever the style.
MaterialIcon {
    objectName: "accentIconSmall"
    name: "location_history_rounded"
    size: 20
    color: "#FFF6814C"
}
