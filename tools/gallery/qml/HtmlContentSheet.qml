import QtQuick
import Velmor.App
import Velmor.Style

// HtmlContentView over a sample content body: headings, text classes, a list, alerts, a
// table and a link, in the house style of the current brand; then pictures at asked sizes,
// centred and inside a link, a rule, and a list item that starts with a paragraph; a table
// whose rows have cells of their own number.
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
        SheetTitle { text: "Pictures, lists and rules" }
        HtmlContentView {
            width: parent.width
            // An 8x4 picture: asked for at 800x400 it fills the width at half as high; asked
            // for 30 high it is 60 wide.
            readonly property string picture: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAECAIAAAA8r+mnAAAAEUlEQVR4nGPg25WDFTFQTwIAeg0mgeEIMcMAAAAASUVORK5CYII="
            html: "<p><img src=\"" + picture + "\" width=\"800\" height=\"400\"></p>"
                + "<p>Only a height: <img src=\"" + picture + "\" height=\"30\"></p>"
                + "<p class=\"text-align-center\"><img src=\"" + picture + "\" width=\"80\"></p>"
                + "<p>A picture in a link: <a href=\"https://help.example/pictures\"><img src=\"" + picture
                + "\" width=\"40\"></a></p>"
                + "<hr>"
                + "<ul><li><p>An item that starts with a paragraph</p><p>and goes on in another</p></li>"
                + "<li>A plain item</li></ul>"
        }
        SheetTitle { text: "A table whose rows differ" }
        HtmlContentView {
            width: parent.width
            // Each row divides the width among its own cells; the rows are stacked.
            html: "<table><tr><th>Region</th><th>Nodes</th><th>Load</th><th>Ping</th></tr>"
                + "<tr><td>A row of one cell takes the whole width.</td></tr>"
                + "<tr><td>Asia</td><td>12</td></tr>"
                + "<tr><td>Another row of one cell, below the others.</td></tr></table>"
        }
        SheetTitle { text: "With a body override" }
        HtmlContentView {
            width: parent.width
            styleOverrides: ({ "body": "font-size: 10px", "p": "margin: 0" })
            html: "<p>Small text with no paragraph margin.</p><p>A second paragraph.</p>"
        }
    }
}
