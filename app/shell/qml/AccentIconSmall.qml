// The small person-pin icon in orange, whatever the style.
MaterialIcon {
    objectName: "accentIconSmall"
    codePoint: 0xF006E
    size: 20
    color: "#FFF6814C"
}
