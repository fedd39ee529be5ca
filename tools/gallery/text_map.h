#pragma once
// The texts a gallery picture shows, for a reader that judges them against the picture:
// every text a user sees in the window (labels, fields, placeholders; not the icon font's
// ligatures, nor a text's shadow, whose item says `decorative: true`), where its glyphs are drawn, in which colour (its alpha times the opacity of
// its item and every ancestor) and size, and whether something drawn later covers it.
//
// writeTextMap() also writes the window as it looks with every one of those texts drawn in
// a transparent colour: the ground each text is drawn on, pixel for pixel.
#include <QColor>
#include <QJsonArray>
#include <QRectF>
#include <QString>

class QQuickWindow;

namespace velmor::tools {

struct MappedText {
    // objectName (else the type) after the names of its two nearest named ancestors
    QString name;
    QString text;
    // where the glyphs are, cut by clipping ancestors, in window pixels
    QRectF rect;
    // the colour as drawn: alpha folded with the effective opacity
    QColor color;
    double pixelSize = 0;
    bool bold = false;
    // false for a text of a disabled control
    bool enabled = true;
    // something drawn after it (a dialog's scrim, a sheet, a snack bar) covers its centre
    bool covered = false;
};

// The texts of the window in paint order.
[[nodiscard]] std::vector<MappedText> mapTexts(QQuickWindow* window);
[[nodiscard]] QJsonArray textMapJson(const std::vector<MappedText>& texts);

// Writes <base>.texts.json (textMapJson) and <base>.ground.png (the window without the
// texts) for a window just grabbed; the texts stay transparent afterwards. False when a file
// could not be written.
[[nodiscard]] bool writeTextMap(QQuickWindow* window, const QString& base);

} // namespace velmor::tools
