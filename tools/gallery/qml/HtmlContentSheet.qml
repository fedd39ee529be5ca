import QtQuick
import Velmor.App
import Velmor.Style

// HtmlContentView over a sample content body: headings, text classes, a list, alerts, a
// table and a link, in the house style of the current brand.
Item {
    Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 14

        SheetTitle { text: "A content body" }
        HtmlContentView {
            width: parent.width
            html: "<h3>How to connect</h3>"
                + "<p>Pick a node, then tap <b>Connect</b>. Read the <a href=\"https://help.example/connect\">guide</a>.</p>"
                + "<ol><li>Choose a region</li><li>Wait for the <span class=\"text-success\">green</span> mark</li></ol>"
                + "<div class=\"alert\">Your plan renews in 3 days.</div>"
                + "<div class=\"alert alert-danger\">Two devices are signed in already.</div>"
                + "<table><tr><th>Plan</th><th>Days</th></tr><tr><td>Monthly</td><td>30</td></tr>"
                + "<tr><td>Yearly</td><td>365</td></tr></table>"
                + "<p class=\"text-align-center text-warning\">Centred warning text</p>"
                + "<p class=\"d-none\">never shown</p>"
        }
        SheetTitle { text: "With a body override" }
        HtmlContentView {
            width: parent.width
            styleOverrides: ({ "body": "font-size: 10px", "p": "margin: 0" })
            html: "<p>Small text with no paragraph margin.</p><p>A second paragraph.</p>"
        }
    }
}
