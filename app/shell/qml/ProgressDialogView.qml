// The progress dialog: a message dialog in spinner mode whose state closes it once the
// handle asked for it and the dialog is the top route; back and escape do nothing.
MessageDialog {
    objectName: "progressDialogView"
}
