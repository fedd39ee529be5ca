// The information mark on top of notice and warning dialogs.
MaterialIcon {
    objectName: "dialogNoticeIcon"
    codePoint: 0xE33C
    size: 60
    color: "#FFFBC02D"
}
