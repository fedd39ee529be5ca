/*
 * Hands the current brand look to QML. The style getters keep no copy: they ask
 * currentBrandStyle(), or the theme data built from it, at the moment of the read, so relaying the
 * shared notifier's signal is enough to bring bindings up to date. Button looks take a longer
 * path: a kind string picks a ButtonStyle, the button's states resolve it, and the result is
 * flattened into a map with -1 in place of absent or infinite values. Icon and asset helpers turn
 * code points, names and paths into what views can load, without touching the style.
 */
#include "app/shell/style/brand_qml.h"

#include "app/shell/style/button_styles.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/style/theme_data.h"

#include <QFile>

#include <cmath>

namespace velmor::app {

namespace {

// The reference points into the process-wide registry and dies when the style is replaced, so use
// it within one call and never keep it in a member.
const BrandStyle& style()
{
    return currentBrandStyle();
}

// Matching is exact and case-sensitive. "plain" has no branch of its own: it, an empty string and
// a misspelt kind all end at the theme's filled button, with no warning.
ButtonStyle buttonStyleOfKind(const QString& kind)
{
    const BrandStyle& current = style();
    if (kind == QLatin1String("brand"))
        return brandButtonStyle(current);
    if (kind == QLatin1String("tile"))
        return brandButtonShape(current);
    // No background is given, so outlinedButtonStyle fills with the accent; the 0 by 0 size sets
    // no minimum.
    if (kind == QLatin1String("accent"))
        return outlinedButtonStyle(current, QSizeF(0.0, 0.0), roundedShape12());
    if (kind == QLatin1String("card"))
        return cardButtonStyle(current);
    // buttonLook passes on just the left margin, so these four margins must stay equal for a view
    // to get the right padding.
    if (kind == QLatin1String("tileFill"))
        return outlinedButtonStyle(current, QSizeF(0.0, 42.0), roundedShape12(), QMarginsF(1.0, 1.0, 1.0, 1.0),
                                   current.tileFillColor());
    return buildThemeData(current).filledButton;
}

// The toolkit's press overlay: the content colour at 12 %.
QColor defaultOverlay(QColor content)
{
    // setAlphaF replaces the alpha instead of scaling it: a disabled foreground already faded to
    // 0.38 comes out at 0.12, not at about 0.046.
    content.setAlphaF(0.12f);
    return content;
}

} // namespace

BrandStyleQml::BrandStyleQml(QObject* parent)
    : QObject(parent)
{
    // Signal to signal: the notifier emits after the new style is in place, so a binding that
    // reads a getter in response gets the new value. The connection ends with this object.
    connect(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged, this, &BrandStyleQml::styleChanged);
}

bool BrandStyleQml::isBrello() const { return style().isBrello(); }
QString BrandStyleQml::themeFolder() const { return style().themeFolder(); }
int BrandStyleQml::planCardStyle() const { return style().planCardStyle(); }
QColor BrandStyleQml::accentColor() const { return style().accentColor(); }
QColor BrandStyleQml::foregroundColor() const { return style().foregroundColor(); }
QColor BrandStyleQml::backgroundColor() const { return style().backgroundColor(); }

QUrl BrandStyleQml::backgroundImage() const
{
    // A look whose picture is not in this build shows its background colour alone.
    const auto image = style().backgroundImage();
    // QFile needs the ":/" form of a resource path and QML the "qrc:/" form; both name the same
    // resource. The path itself must therefore have no leading slash.
    if (!image || !QFile::exists(QStringLiteral(":/") + *image))
        return {};
    return assetUrl(*image);
}

// An optional cannot go through a double property, so -1 marks "none": Brello gives 8, Zorvane -1.
double BrandStyleQml::cornerRadius() const { return style().cornerRadius().value_or(-1.0); }
QColor BrandStyleQml::subtleTextColor() const { return style().subtleTextColor(); }
QColor BrandStyleQml::highlightColor() const { return style().highlightColor(); }
QColor BrandStyleQml::tileFillColor() const { return style().tileFillColor(); }
QColor BrandStyleQml::cardFillColor() const { return style().cardFillColor(); }
QColor BrandStyleQml::secondaryColor() const { return style().secondaryColor(); }
QColor BrandStyleQml::secondaryTextColor() const { return style().secondaryTextColor(); }
QColor BrandStyleQml::errorTextColor() const { return style().errorTextColor(); }
QColor BrandStyleQml::onAccentTextColor() const
{
    return style().onAccentTextColor();
}

QColor BrandStyleQml::accentTextColor() const
{
    return style().accentTextColor();
}

// The surface properties are declared CONSTANT, so QML is not told of changes to them. Their
// getters must not read style(), or bindings would keep the old look's colour after a switch.
QColor BrandStyleQml::surfaceColor() const
{
    return QColor::fromRgba(0xFFFFFFFFu);
}

QColor BrandStyleQml::surfaceTextColor() const
{
    return QColor::fromRgba(0xFF000000u);
}

QColor BrandStyleQml::surfaceSecondaryTextColor() const
{
    // Alpha 0x9E is 158 of 255, about 62 % black; over white that gives a grey near 97, which
    // reads at about 6.2:1.
    return QColor::fromRgba(0x9E000000u);
}

QColor BrandStyleQml::surfaceErrorTextColor() const
{
    return QColor::fromRgba(0xFFC62828u);
}

QColor BrandStyleQml::surfaceWarningTextColor() const
{
    // This orange reaches only about 2.2:1 on white. readableTextColor darkens it in 1 % steps
    // until it passes 4.5:1, which takes about a third off each channel.
    return readableTextColor(QColor::fromRgba(0xFFFF9800u), surfaceColor());
}

QColor BrandStyleQml::textColorOn(const QColor& fill, double ratio) const
{
    const QColor white = QColor::fromRgba(0xFFFFFFFFu);
    // On an opaque fill the ratios of white and black multiply to 21, so where white misses 4.5,
    // black has more than 4.6. On the Zorvane accent white gets about 2.5:1 and black about 8.3:1.
    // For a ratio above about 4.58 black is no longer sure to reach it either.
    return contrastRatio(white, fill) >= ratio ? white : QColor::fromRgba(0xFF000000u);
}

QColor BrandStyleQml::readableOn(const QColor& ink, const QColor& ground, double ratio) const
{
    return readableTextColor(ink, ground, ratio);
}

QColor BrandStyleQml::inlineIconColor() const { return style().inlineIconColor(); }
QColor BrandStyleQml::dividerColor() const { return style().dividerColor(); }
QString BrandStyleQml::errorImageTemplate() const { return style().errorImage().assetTemplate.value_or(QString()); }

// Fully transparent stands for "no tint", which is what the Brello look gives.
QColor BrandStyleQml::errorImageTint() const
{
    return style().errorImage().tint.value_or(QColor::fromRgba(0x00000000u));
}

QString BrandStyleQml::fontFamily() const { return QString::fromLatin1(kThemeFontFamily); }
QString BrandStyleQml::iconFontFamily() const { return QString::fromLatin1(kIconFontFamily); }
QColor BrandStyleQml::primaryColor() const { return buildThemeData(style()).colorScheme.primary; }
QColor BrandStyleQml::dialogColor() const { return QColor::fromRgba(0xFFFFFFFFu); }
double BrandStyleQml::dialogRadius() const { return roundedShape12().radius; }
QColor BrandStyleQml::cardColor() const { return buildThemeData(style()).card.color; }

QVariantMap BrandStyleQml::tabLook() const
{
    // A copy of one part of the theme data, so the values in the map come from a single read.
    // Views look the keys up by name, and a key renamed here reads as undefined in QML.
    const ThemeData::TabBar tabs = buildThemeData(style()).tabBar;
    return {
        {QStringLiteral("indicatorColor"), tabs.indicatorColor},
        {QStringLiteral("indicatorWidth"), tabs.indicator.width},
        {QStringLiteral("labelColor"), tabs.labelColor},
        {QStringLiteral("unselectedLabelColor"), tabs.unselectedLabelColor},
        {QStringLiteral("labelSize"), tabs.labelSize},
        {QStringLiteral("paddingLeft"), tabs.labelPadding.left()},
        {QStringLiteral("paddingTop"), tabs.labelPadding.top()},
        {QStringLiteral("paddingRight"), tabs.labelPadding.right()},
        {QStringLiteral("paddingBottom"), tabs.labelPadding.bottom()},
    };
}

QVariantMap BrandStyleQml::colorScheme() const
{
    const ColorScheme s = buildThemeData(style()).colorScheme;
    return {
        {QStringLiteral("primary"), s.primary},
        {QStringLiteral("onPrimary"), s.onPrimary},
        {QStringLiteral("primaryContainer"), s.primaryContainer},
        {QStringLiteral("onPrimaryContainer"), s.onPrimaryContainer},
        {QStringLiteral("secondary"), s.secondary},
        {QStringLiteral("onSecondary"), s.onSecondary},
        {QStringLiteral("secondaryContainer"), s.secondaryContainer},
        {QStringLiteral("onSecondaryContainer"), s.onSecondaryContainer},
        {QStringLiteral("tertiary"), s.tertiary},
        {QStringLiteral("onTertiary"), s.onTertiary},
        {QStringLiteral("tertiaryContainer"), s.tertiaryContainer},
        {QStringLiteral("onTertiaryContainer"), s.onTertiaryContainer},
        {QStringLiteral("error"), s.error},
        {QStringLiteral("onError"), s.onError},
        {QStringLiteral("errorContainer"), s.errorContainer},
        {QStringLiteral("onErrorContainer"), s.onErrorContainer},
        {QStringLiteral("background"), s.background},
        {QStringLiteral("onBackground"), s.onBackground},
        {QStringLiteral("surface"), s.surface},
        {QStringLiteral("onSurface"), s.onSurface},
        {QStringLiteral("surfaceVariant"), s.surfaceVariant},
        {QStringLiteral("onSurfaceVariant"), s.onSurfaceVariant},
        {QStringLiteral("outline"), s.outline},
        {QStringLiteral("outlineVariant"), s.outlineVariant},
        {QStringLiteral("shadow"), s.shadow},
        {QStringLiteral("scrim"), s.scrim},
        {QStringLiteral("inverseSurface"), s.inverseSurface},
        {QStringLiteral("onInverseSurface"), s.onInverseSurface},
        {QStringLiteral("inversePrimary"), s.inversePrimary},
    };
}

QString BrandStyleQml::icon(int codePoint) const
{
    // A negative int would turn into a huge code point in the cast. Zero goes through here, while
    // iconImage stops it; zero is also what iconCodePoint gives for an unknown name.
    if (codePoint < 0)
        return {};
    return iconLigature(static_cast<char32_t>(codePoint));
}

int BrandStyleQml::iconCodePoint(const QString& name) const
{
    return static_cast<int>(iconCodePointOfName(name).value_or(0));
}

QString BrandStyleQml::iconImage(int codePoint, const QColor& color) const
{
    if (codePoint <= 0)
        return {};
    return iconImageUrl(static_cast<char32_t>(codePoint), color);
}

QVariantMap BrandStyleQml::buttonLook(const QString& kind, bool focused, bool disabled, bool pressed) const
{
    const ButtonStyle buttonStyle = buttonStyleOfKind(kind);
    // Pass the same states to resolve and iconColorFor: the icon colour is worked out apart from
    // the look, and the two would disagree otherwise.
    const ButtonStates states{focused, disabled, pressed};
    const ButtonLook look = buttonStyle.resolve(states);
    const bool stadium = look.shape.kind == ButtonShape::Kind::Stadium;
    // An infinite minimum width means full width and goes to the view as -1; a width of 0 stays 0
    // and sets no minimum.
    const double minWidth = std::isinf(look.minimumSize.width()) ? -1.0 : look.minimumSize.width();
    // A focused look brings its own transparent overlay. The other states leave it unset, and the
    // default is then made from the resolved foreground.
    return {
        {QStringLiteral("fill"), look.fill},
        {QStringLiteral("foreground"), look.foreground},
        {QStringLiteral("icon"), buttonStyle.iconColorFor(states)},
        {QStringLiteral("borderColor"), look.outline.color},
        {QStringLiteral("borderWidth"), look.outline.width},
        {QStringLiteral("stadium"), stadium},
        {QStringLiteral("radius"), stadium ? -1.0 : look.shape.radius},
        {QStringLiteral("minWidth"), minWidth},
        {QStringLiteral("minHeight"), look.minimumSize.height()},
        {QStringLiteral("overlay"), look.overlay.value_or(defaultOverlay(look.foreground))},
        {QStringLiteral("padding"), look.padding ? look.padding->left() : -1.0},
    };
}

QVariantMap BrandStyleQml::sectionLabelStyle() const
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    const LabelStyle label = velmor::app::sectionLabelStyle(style());
    return {
        {QStringLiteral("color"), label.color},
        {QStringLiteral("pixelSize"), label.pixelSize},
        {QStringLiteral("bold"), label.bold},
    };
}

QUrl BrandStyleQml::assetUrl(const QString& path) const
{
    return QUrl(QStringLiteral("qrc:/") + path);
}

} // namespace velmor::app
