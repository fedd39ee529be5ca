import QtQuick
import Velmor.App
import Velmor.Style

// Text fields with the input decoration, and the password field.
Item {
    Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 14

        SheetTitle { text: "inputDecoration: empty, filled, disabled, with an error" }
        InputField { width: parent.width; hint: "E-mail" }
        InputField { width: parent.width; hint: "E-mail"; text: "someone@example.com" }
        InputField { width: parent.width; hint: "Code"; disabled: true }
        InputField { width: parent.width; hint: "E-mail"; text: "someone@"; errorText: "Please enter a valid e-mail address" }
        SheetTitle { text: "passwordField: obscured, shown, toggle disabled" }
        PasswordField { width: parent.width; text: "secret123" }
        PasswordField { width: parent.width; text: "secret123"; textVisible: true }
        PasswordField { width: parent.width; toggleEnabled: false }
    }
}
