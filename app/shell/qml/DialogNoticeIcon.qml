// The information mark on top of notice and warning dialogs.
MaterialIcon {
    objectName: "dialogNoticeIcon"
    name: "info"
    size: 60
    color: "#FFFBC02D"
}
