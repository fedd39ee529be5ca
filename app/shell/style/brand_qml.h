#pragma once
// The current brand style and theme as views read them: `Brand` in QML. Every value
// follows refreshBrandStyle(); views bind to the properties and never test the app id.
#include "app/shell/style/brand_style.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

class BrandStyleQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Brand)
    QML_SINGLETON
    Q_PROPERTY(bool isBrello READ isBrello NOTIFY styleChanged)
    Q_PROPERTY(QString themeFolder READ themeFolder NOTIFY styleChanged)
    Q_PROPERTY(int planCardStyle READ planCardStyle NOTIFY styleChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY styleChanged)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor NOTIFY styleChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY styleChanged)
    // Empty in the light look.
    Q_PROPERTY(QUrl backgroundImage READ backgroundImage NOTIFY styleChanged)
    // -1 where the look has stadiums.
    Q_PROPERTY(double cornerRadius READ cornerRadius NOTIFY styleChanged)
    Q_PROPERTY(QColor subtleTextColor READ subtleTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor NOTIFY styleChanged)
    Q_PROPERTY(QColor tileFillColor READ tileFillColor NOTIFY styleChanged)
    Q_PROPERTY(QColor cardFillColor READ cardFillColor NOTIFY styleChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor NOTIFY styleChanged)
    Q_PROPERTY(QColor secondaryTextColor READ secondaryTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor errorTextColor READ errorTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor onAccentTextColor READ onAccentTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor accentTextColor READ accentTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor inlineIconColor READ inlineIconColor NOTIFY styleChanged)
    // Text on the light surfaces both looks draw alike (dialogs, plan cards, the checkout
    // panel, the payment sheet): plain, secondary and error text that read there at 4.5:1.
    Q_PROPERTY(QColor surfaceColor READ surfaceColor CONSTANT)
    Q_PROPERTY(QColor surfaceTextColor READ surfaceTextColor CONSTANT)
    Q_PROPERTY(QColor surfaceSecondaryTextColor READ surfaceSecondaryTextColor CONSTANT)
    Q_PROPERTY(QColor surfaceErrorTextColor READ surfaceErrorTextColor CONSTANT)
    // Hints and offers on a light surface: the app's orange in a shade that reads there.
    Q_PROPERTY(QColor surfaceWarningTextColor READ surfaceWarningTextColor CONSTANT)
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY styleChanged)
    // The brand's error picture: an asset template (empty: the built-in picture) and its tint.
    Q_PROPERTY(QString errorImageTemplate READ errorImageTemplate NOTIFY styleChanged)
    Q_PROPERTY(QColor errorImageTint READ errorImageTint NOTIFY styleChanged)

    // The theme.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(QColor primaryColor READ primaryColor NOTIFY styleChanged)
    Q_PROPERTY(QColor dialogColor READ dialogColor CONSTANT)
    Q_PROPERTY(double dialogRadius READ dialogRadius CONSTANT)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY styleChanged)
    // Every role of the colour scheme by its name ("primary", "onSurface" ...).
    Q_PROPERTY(QVariantMap colorScheme READ colorScheme NOTIFY styleChanged)
    // The theme's tab bars: {indicatorColor, indicatorWidth, labelColor,
    // unselectedLabelColor, labelSize, paddingLeft, paddingTop, paddingRight, paddingBottom}.
    Q_PROPERTY(QVariantMap tabLook READ tabLook NOTIFY styleChanged)

public:
    explicit BrandStyleQml(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BrandStyleQml)

    [[nodiscard]] bool isBrello() const;
    [[nodiscard]] QString themeFolder() const;
    [[nodiscard]] int planCardStyle() const;
    [[nodiscard]] QColor accentColor() const;
    [[nodiscard]] QColor foregroundColor() const;
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] QUrl backgroundImage() const;
    [[nodiscard]] double cornerRadius() const;
    [[nodiscard]] QColor subtleTextColor() const;
    [[nodiscard]] QColor highlightColor() const;
    [[nodiscard]] QColor tileFillColor() const;
    [[nodiscard]] QColor cardFillColor() const;
    [[nodiscard]] QColor secondaryColor() const;
    [[nodiscard]] QColor secondaryTextColor() const;
    [[nodiscard]] QColor errorTextColor() const;
    [[nodiscard]] QColor onAccentTextColor() const;
    [[nodiscard]] QColor accentTextColor() const;
    [[nodiscard]] QColor inlineIconColor() const;
    // readableTextColor: `ink`, or the nearest shade of its hue that reads on `ground` at
    // `ratio` (4.5 for body text, 3 for large text).
    [[nodiscard]] QColor surfaceColor() const;
    [[nodiscard]] QColor surfaceTextColor() const;
    [[nodiscard]] QColor surfaceSecondaryTextColor() const;
    [[nodiscard]] QColor surfaceErrorTextColor() const;
    [[nodiscard]] QColor surfaceWarningTextColor() const;
    // The text colour for a fill a view chooses (a plan's accent, a ribbon): white where it
    // reads on it at `ratio`, else black.
    Q_INVOKABLE QColor textColorOn(const QColor& fill, double ratio = 4.5) const;
    Q_INVOKABLE QColor readableOn(const QColor& ink, const QColor& ground, double ratio = 4.5) const;
    [[nodiscard]] QColor dividerColor() const;
    [[nodiscard]] QString errorImageTemplate() const;
    [[nodiscard]] QColor errorImageTint() const;

    [[nodiscard]] QString fontFamily() const;
    [[nodiscard]] QString iconFontFamily() const;
    [[nodiscard]] QColor primaryColor() const;
    [[nodiscard]] QColor dialogColor() const;
    [[nodiscard]] double dialogRadius() const;
    [[nodiscard]] QColor cardColor() const;
    [[nodiscard]] QVariantMap colorScheme() const;
    [[nodiscard]] QVariantMap tabLook() const;

    // The ligature text of a toolkit icon code point; empty when unknown.
    Q_INVOKABLE QString icon(int codePoint) const;
    // The toolkit code point of a toolkit icon name; 0 for a name the table lacks.
    Q_INVOKABLE int iconCodePoint(const QString& name) const;
    // The picture of an icon the font lacks, in `color`; empty for every other icon.
    Q_INVOKABLE QString iconImage(int codePoint, const QColor& color) const;
    // The look of a button of a kind ("plain", "brand", "tile", "card", "accent" for
    // outlinedButtonStyle with the accent, "tileFill" for outlinedButtonStyle with the tile
    // fill) in a state: {fill, foreground, icon, borderColor, borderWidth, stadium, radius,
    // minWidth (-1: full width), minHeight, overlay (transparent: none of the toolkit's),
    // padding (-1: the default)}.
    Q_INVOKABLE QVariantMap buttonLook(const QString& kind, bool focused, bool disabled, bool pressed) const;
    // sectionLabelStyle of the current style: {color, pixelSize, bold}.
    Q_INVOKABLE QVariantMap sectionLabelStyle() const;
    // "qrc:/" and an asset path.
    Q_INVOKABLE QUrl assetUrl(const QString& path) const;

signals:
    void styleChanged();
};

} // namespace velmor::app
