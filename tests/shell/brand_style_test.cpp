// The brand styles, their button looks, the theme built from them, the colour scheme of a
// seed colour, the icon table and the QML face of the style.
#include "app/shell/style/brand_qml.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/button_styles.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/style/tonal_palette.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace velmor::app {
namespace {

// Packs a colour as 0xAARRGGBB with 8 bits a channel. QColor's own comparison also looks at the
// colour model and at 16-bit channels, so two colours that look alike could compare unequal.
QRgb rgba(const QColor& color)
{
    return color.rgba();
}

class BrandStyleTest : public ::testing::Test {
protected:
    // The current style is shared by the whole process, so it is put back after each test. Without
    // this the first-use test would depend on what ran before it.
    ~BrandStyleTest() override { resetBrandStyleForTesting(); }
};

TEST_F(BrandStyleTest, TheAppIdPicksTheStyleByACaseSensitiveContainsTest)
{
    // Zorvane is the fallback for whatever does not contain the exact lower-case word: the empty
    // id, other casings, and "brell", which is one letter short. A match in the middle, as in
    // "my.brello.app", is enough.
    const struct {
        const char* appId;
        BrandStyle::Kind kind;
    } cases[] = {
        {"brello", BrandStyle::Kind::Brello},       {"brello_pro", BrandStyle::Kind::Brello},
        {"my.brello.app", BrandStyle::Kind::Brello}, {"", BrandStyle::Kind::Zorvane},
        {"BRELLO", BrandStyle::Kind::Zorvane},      {"Brello", BrandStyle::Kind::Zorvane},
        {"zorvane", BrandStyle::Kind::Zorvane},     {"brell", BrandStyle::Kind::Zorvane},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appId);
        EXPECT_EQ(BrandStyle::forAppId(QString::fromLatin1(c.appId))->kind(), c.kind);
    }
}

TEST_F(BrandStyleTest, TheCurrentStyleIsMadeOnFirstUseAndRemadeOnRefresh)
{
    // Without a reader the app id is its default, so a fresh process starts in Brello.
    EXPECT_TRUE(currentBrandStyle().isBrello());

    QString appId = QStringLiteral("brello");
    // The reader holds a reference to the local appId, so changing the variable changes what the
    // next read returns. It must not be called once this body has returned.
    setBrandAppIdReader([&appId] { return appId; });
    // Attached after the first style was made, so the count below belongs to the refresh alone.
    QSignalSpy changed(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged);
    appId = QStringLiteral("zorvane");
    EXPECT_TRUE(currentBrandStyle().isBrello()) << "kept until refreshed";
    refreshBrandStyle();
    EXPECT_TRUE(currentBrandStyle().isZorvane());
    EXPECT_EQ(changed.count(), 1);

    // The QML object is made while Zorvane is current and has to follow the later switch by
    // itself: it passes the notifier's signal on and reads the new style's colours.
    BrandStyleQml qml(nullptr);
    QSignalSpy qmlChanged(&qml, &BrandStyleQml::styleChanged);
    appId = QStringLiteral("brello-lite");
    refreshBrandStyle();
    EXPECT_EQ(qmlChanged.count(), 1);
    EXPECT_TRUE(qml.isBrello());
    EXPECT_EQ(rgba(qml.accentColor()), 0xFFF8B500u);
}

TEST_F(BrandStyleTest, EachStyleHasItsColoursShapesAndPictures)
{
    struct Expected {
        std::unique_ptr<BrandStyle> style;
        // A translucent entry carries its opacity in the top byte: 0x8A000000 is black at 138/255,
        // about 54 %, and 0x33FFFFFF is white at 51/255, 20 %.
        QRgb accent, foreground, background, highlight, tileFill, cardFill, secondary, inlineIcon, divider;
        QString themeFolder;
    };
    Expected cases[] = {
        {std::make_unique<BrelloStyle>(), 0xFFF8B500u, 0xFF000000u, 0xFFF2F2F7u, 0xFFEB363Au, 0xFFFFFFFFu,
         0xFFFFFFFFu, 0x8A000000u, 0xFFF8B500u, 0x12000000u, QStringLiteral("brello")},
        {std::make_unique<ZorvaneStyle>(), 0xFF0EBA6Cu, 0xFFFFFFFFu, 0xFF122439u, 0xFFF76525u, 0xFF1F3044u,
         0xFF313F53u, 0x8AFFFFFFu, 0xFFFFFFFFu, 0x33FFFFFFu, QStringLiteral("zorvane")},
    };
    // Each row owns its style through a unique_ptr, which cannot be copied, so the loop has to
    // bind by reference.
    for (const auto& c : cases) {
        const BrandStyle& s = *c.style;
        SCOPED_TRACE(s.themeFolder().toStdString());
        EXPECT_EQ(rgba(s.accentColor()), c.accent);
        EXPECT_EQ(rgba(s.foregroundColor()), c.foreground);
        EXPECT_EQ(rgba(s.backgroundColor()), c.background);
        EXPECT_EQ(rgba(s.highlightColor()), c.highlight);
        EXPECT_EQ(rgba(s.tileFillColor()), c.tileFill);
        EXPECT_EQ(rgba(s.cardFillColor()), c.cardFill);
        EXPECT_EQ(rgba(s.secondaryColor()), c.secondary);
        EXPECT_EQ(rgba(s.inlineIconColor()), c.inlineIcon);
        EXPECT_EQ(rgba(s.dividerColor()), c.divider);
        // This value is the same in both styles, white at 60 %, and so has no column in the table.
        EXPECT_EQ(rgba(s.subtleTextColor()), 0x99FFFFFFu);
        EXPECT_EQ(s.themeFolder(), c.themeFolder);
    }

    const BrelloStyle brello;
    EXPECT_EQ(brello.cornerRadius(), 8.0);
    // Side, background image and error image are optional, and an empty one means that the style
    // has none; callers have to test before they dereference.
    EXPECT_FALSE(brello.accentBorderSide());
    EXPECT_FALSE(brello.backgroundImage());
    EXPECT_FALSE(brello.errorImage().assetTemplate);

    const ZorvaneStyle zorvane;
    // An empty radius is not a radius of 0: the Zorvane buttons below are stadiums, and the QML
    // face reports the missing value as -1.
    EXPECT_FALSE(zorvane.cornerRadius());
    ASSERT_TRUE(zorvane.accentBorderSide());
    EXPECT_EQ(*zorvane.accentBorderSide(), (BorderSide{QColor::fromRgba(0xFF0EBA6Cu), 1.0}));
    EXPECT_EQ(zorvane.backgroundImage(), QStringLiteral("assets/images/themes/zorvane/background.jpg"));
    EXPECT_EQ(zorvane.errorImage().assetTemplate, QStringLiteral("assets/images/themes/zorvane/error.png"));
    ASSERT_TRUE(zorvane.errorImage().tint);
    EXPECT_EQ(rgba(*zorvane.errorImage().tint), 0xFFF44336u);
}

// Every look resolves the same way by state; only the colours and shapes differ.
TEST_F(BrandStyleTest, ButtonLooksFollowFocusAndDisabledStatesInBothStyles)
{
    const BrelloStyle brello;
    const ZorvaneStyle zorvane;
    // The casts give the list a single element type; pointers to two different classes would not
    // deduce one.
    for (const BrandStyle* style : {static_cast<const BrandStyle*>(&brello), static_cast<const BrandStyle*>(&zorvane)}) {
        SCOPED_TRACE(style->themeFolder().toStdString());
        const QColor accent = style->accentColor();
        // Brello's normal outline is still 1.0 wide but fully transparent, so both styles can be
        // checked with the same width and only the colour differs.
        const QRgb normalOutline = style->isBrello() ? 0x00000000u : 0xFF0EBA6Cu;
        for (const ButtonStyle& button :
             {brandPlainButtonStyle(*style), outlinedButtonStyle(*style, QSizeF(10, 10), roundedShape12()),
              brandButtonShape(*style)}) {
            // The first flag is focus and the second is disabled. The third is set for the normal
            // look further down, which still resolves to the button's own fill and outline.
            const ButtonLook focused = button.resolve({true, false, false});
            EXPECT_EQ(rgba(focused.fill), 0xFFFFFFFFu);
            EXPECT_EQ(rgba(focused.foreground), 0xFF000000u);
            EXPECT_EQ(focused.outline, (BorderSide{accent, 1.7}));
            // Present but transparent is not the same as empty. Here the look supplies an overlay
            // that shows nothing, while the empty one of the normal look leaves the overlay to the
            // toolkit.
            ASSERT_TRUE(focused.overlay);
            EXPECT_EQ(focused.overlay->alpha(), 0);

            const ButtonLook disabled = button.resolve({false, true, false});
            EXPECT_EQ(disabled.outline, (BorderSide{QColor::fromRgba(0xFF9E9E9Eu), 1.0}));

            const ButtonLook normal = button.resolve({false, false, true});
            EXPECT_EQ(rgba(normal.fill), rgba(button.background));
            // On the accent fill the text colour made for it; elsewhere the look's own.
            const bool onAccent = rgba(button.background) == rgba(accent);
            EXPECT_EQ(rgba(normal.foreground),
                      rgba(onAccent ? style->onAccentTextColor() : style->foregroundColor()));
            // 4.5:1 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(contrastRatio(normal.foreground, normal.fill), 4.5);
            EXPECT_EQ(normal.outline, (BorderSide{QColor::fromRgba(normalOutline), 1.0}));
            EXPECT_FALSE(normal.overlay) << "the toolkit's own press overlay";
            EXPECT_EQ(normal.elevation, 0.0);
            EXPECT_EQ(normal.shadow.alpha(), 0);
        }

        const ButtonStyle plain = brandPlainButtonStyle(*style);
        EXPECT_EQ(rgba(plain.background), rgba(accent));
        // An infinite minimum width asks for all the width there is; the height stays a plain 50.
        EXPECT_TRUE(std::isinf(plain.minimumSize.width()));
        EXPECT_EQ(plain.minimumSize.height(), 50.0);
        EXPECT_EQ(plain.shape.kind, style->isBrello() ? ButtonShape::Kind::RoundedRectangle : ButtonShape::Kind::Stadium);
        // The shape itself has no side here, so the outline comes from resolve() and can change
        // with the state.
        EXPECT_FALSE(plain.shape.side);

        // The promotional look: highlight fill, and a transparent outline whatever the state.
        const ButtonStyle promo = brandButtonStyle(*style);
        EXPECT_EQ(rgba(promo.background), rgba(style->highlightColor()));
        for (const ButtonStates& states : {ButtonStates{true, false, false}, ButtonStates{false, true, false},
                                           ButtonStates{false, false, false}})
            EXPECT_EQ(promo.resolve(states).outline, (BorderSide{QColor::fromRgba(0x00000000u), 1.0}));
        EXPECT_GE(contrastRatio(promo.resolve({}).foreground, promo.background), 4.5);

        const ButtonStyle tile = brandButtonShape(*style);
        EXPECT_EQ(rgba(tile.background), rgba(style->tileFillColor()));
        EXPECT_EQ(tile.minimumSize, QSizeF(0, 20));
        ASSERT_TRUE(tile.padding);
        EXPECT_EQ(*tile.padding, QMarginsF(10, 10, 10, 10));
        if (style->isBrello()) {
            EXPECT_EQ(tile.shape.kind, ButtonShape::Kind::RoundedRectangle);
            EXPECT_EQ(tile.shape.radius, 8.0);
            EXPECT_FALSE(tile.shape.side);
        } else {
            EXPECT_EQ(tile.shape.kind, ButtonShape::Kind::Stadium);
            // Compares two optionals, so the side must be present and equal to the style's accent
            // border. In Brello the accent border is empty, and so is the tile's side.
            EXPECT_EQ(tile.shape.side, style->accentBorderSide());
        }
    }

    // The last argument replaces the fill the look would otherwise have, and the optional before
    // it is left empty to reach that position.
    const ButtonStyle custom =
        outlinedButtonStyle(brello, QSizeF(1, 2), roundedShape12(), std::nullopt, QColor::fromRgba(0xFF123456u));
    EXPECT_EQ(rgba(custom.resolve({}).fill), 0xFF123456u);
}

TEST_F(BrandStyleTest, TheThemeTakesTheAccentAsPrimaryAndTheStyleColours)
{
    for (const bool brelloLook : {true, false}) {
        SCOPED_TRACE(brelloLook);
        // The empty app id selects Zorvane by the fallback rule.
        std::unique_ptr<BrandStyle> style = BrandStyle::forAppId(brelloLook ? QStringLiteral("brello") : QString());
        const ThemeData theme = buildThemeData(*style);
        const QRgb accent = rgba(style->accentColor());
        const QRgb foreground = rgba(style->foregroundColor());
        // True for both styles: Zorvane's dark ground, 0xFF122439, does not turn the theme dark.
        // Its white text comes from foregroundColor(), not from a dark scheme.
        EXPECT_TRUE(theme.light);
        EXPECT_EQ(theme.fontFamily, QStringLiteral("Century Gothic"));
        EXPECT_EQ(rgba(theme.textColor), foreground);
        EXPECT_EQ(rgba(theme.colorScheme.primary), accent);
        EXPECT_EQ(rgba(theme.colorScheme.onPrimary), rgba(style->onAccentTextColor()));
        EXPECT_EQ(rgba(theme.dividerColor), brelloLook ? 0x12000000u : 0x33FFFFFFu);
        EXPECT_EQ(rgba(theme.dialog.background), 0xFFFFFFFFu);
        EXPECT_FALSE(theme.dialog.surfaceTint);
        EXPECT_EQ(theme.dialog.shape.radius, 12.0);
        // The card takes secondaryColor(), not cardFillColor(). Only Zorvane can tell them apart,
        // with 0xFF313F53 against 0xFF1F3044; in Brello both are white.
        EXPECT_EQ(rgba(theme.card.color), brelloLook ? 0xFFFFFFFFu : 0xFF313F53u);
        EXPECT_EQ(theme.listTile.titleSize, 16.0);
        EXPECT_EQ(theme.tabBar.indicator, (BorderSide{style->accentColor(), 4.0}));
        EXPECT_EQ(rgba(theme.tabBar.labelColor), foreground);
        EXPECT_EQ(rgba(theme.tabBar.unselectedLabelColor), foreground);
        EXPECT_EQ(theme.tabBar.labelPadding, QMarginsF(5, 10, 5, 10));
        EXPECT_EQ(rgba(theme.switchTheme.thumb), accent);
        EXPECT_EQ(theme.switchTheme.track.alpha(), 0);
        EXPECT_EQ(rgba(theme.switchTheme.trackOutline), 0xFF9E9E9Eu);
        EXPECT_EQ(rgba(theme.expansionTile.background), 0x1AFFFFFFu);
        EXPECT_EQ(rgba(theme.expansionTile.iconColor), brelloLook ? 0xFF000000u : accent);
        EXPECT_EQ(rgba(theme.expansionTile.collapsedIconColor), brelloLook ? 0xFF000000u : 0xFFFFFFFFu);
        EXPECT_EQ(rgba(theme.iconButton.iconColor), accent);
        // The same values as the divider colour of each style.
        EXPECT_EQ(rgba(theme.iconButton.overlay), brelloLook ? 0x12000000u : 0x33FFFFFFu);
        // The filled buttons' icons: the accent in Brello; the text colour on the accent, black
        // when focused, in Zorvane.
        EXPECT_EQ(rgba(theme.filledButton.iconColorFor({})), brelloLook ? accent : rgba(style->onAccentTextColor()));
        EXPECT_EQ(rgba(theme.filledButton.iconColorFor({true, false, false})), brelloLook ? accent : 0xFF000000u);
        // The rest of the scheme is generated from the accent: its hue carries over.
        const double accentHue = Hct::fromColor(style->accentColor()).hue;
        const double containerHue = Hct::fromColor(theme.colorScheme.primaryContainer).hue;
        // Hues are angles, so the plain difference fails at the wrap. For 359 and 1 it is 358,
        // which std::remainder turns into -2, and the check sees 2 degrees.
        EXPECT_LT(std::abs(std::remainder(accentHue - containerHue, 360.0)), 3.0);
    }
}

// The text colours of each look read where they are drawn: on the accent fill, and in the
// accent's hue on the look's ground, tiles and cards, at 4.5:1; the accent's hue is kept.
TEST_F(BrandStyleTest, TextColoursReadOnTheGroundsTheyAreMadeFor)
{
    const BrelloStyle brello;
    const ZorvaneStyle zorvane;
    for (const BrandStyle* style : {static_cast<const BrandStyle*>(&brello), static_cast<const BrandStyle*>(&zorvane)}) {
        SCOPED_TRACE(style->themeFolder().toStdString());
        EXPECT_GE(contrastRatio(style->onAccentTextColor(), style->accentColor()), 4.5);
        // One text colour has to serve all three grounds, so it must satisfy the hardest of them.
        // In Brello two of them are white and one is 0xFFF2F2F7.
        for (const QColor& ground : {style->backgroundColor(), style->tileFillColor(), style->cardFillColor()}) {
            SCOPED_TRACE(ground.name().toStdString());
            EXPECT_GE(contrastRatio(style->accentTextColor(), ground), 4.5);
            EXPECT_GE(contrastRatio(style->secondaryTextColor(), ground), 4.5);
            EXPECT_GE(contrastRatio(style->errorTextColor(), ground), 4.5);
            EXPECT_GE(contrastRatio(style->foregroundColor(), ground), 4.5);
        }
        // hueF() runs from 0 to 1, so 0.02 allows 7.2 degrees. Both accents lie far from the wrap
        // at 0, and a plain difference is enough.
        EXPECT_NEAR(style->accentTextColor().hueF(), style->accentColor().hueF(), 0.02);
        EXPECT_EQ(rgba(sectionLabelStyle(*style).color), rgba(style->accentTextColor()));
    }
}

// A colour that reads is kept; one that does not becomes the nearest shade of its hue that
// does, darker on a light ground and lighter on a dark one.
TEST(ReadableTextColor, KeepsWhatReadsAndShadesTheRestWithinTheirHue)
{
    const struct {
        QRgb ink, ground;
        // The ratio is part of the case because it decides the outcome: the red 0xFFF44336 is kept
        // on white at 3.0 but would fall short at 4.5.
        double ratio;
        bool kept;
    } cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 4.5, true},   {0xFFF8B500u, 0xFFFFFFFFu, 4.5, false},
        {0xFF0EBA6Cu, 0xFFFFFFFFu, 3.0, false},  {0xFFF44336u, 0xFFFFFFFFu, 3.0, true},
        {0xFFFBC02Du, 0xFFFFFFFFu, 3.0, false},  {0xFF0EBA6Cu, 0xFF313F53u, 4.5, false},
        {0x8AFFFFFFu, 0xFF313F53u, 4.5, false},  {0xFFFFFFFFu, 0xFF122439u, 4.5, true},
    };
    for (const auto& c : cases) {
        const QColor ink = QColor::fromRgba(c.ink);
        const QColor ground = QColor::fromRgba(c.ground);
        SCOPED_TRACE(ink.name(QColor::HexArgb).toStdString() + " on " + ground.name().toStdString());
        // The ratio alone would also be met by turning every ink black. The hue check and the
        // upper bound rule that out: for a wanted 4.5 the result has to stay below 5.0.
        const QColor made = readableTextColor(ink, ground, c.ratio);
        EXPECT_GE(contrastRatio(made, ground), c.ratio);
        // Kept means identical in all four channels, alpha included.
        EXPECT_EQ(rgba(made) == rgba(ink), c.kept);
        // The translucent white row is left out, since white has no hue to compare. Blended over
        // 0xFF313F53 it reaches only about 4.4:1, so it must change although opaque white would
        // read there.
        if (!c.kept && ink.alpha() == 255) {
            EXPECT_NEAR(made.hueF(), ink.hueF(), 0.02);
            // The nearest: one step less would not read.
            EXPECT_LT(contrastRatio(made, ground), c.ratio + 0.5);
        }
    }
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. The yellow has about
    // 0.53, so white on it gives 1.05 / 0.58.
    EXPECT_NEAR(contrastRatio(QColor::fromRgba(0xFFFFFFFFu), QColor::fromRgba(0xFFF8B500u)), 1.81, 0.01);
    // The largest ratio there is: 1.05 / 0.05.
    EXPECT_NEAR(contrastRatio(QColor::fromRgba(0xFF000000u), QColor::fromRgba(0xFFFFFFFFu)), 21.0, 0.01);
}

// The published light scheme of the Material 3 baseline seed; the tonal solver may differ
// from it by rounding in the last digit of a channel.
TEST(TonalPalette, TheLightSchemeOfTheBaselineSeedMatchesThePublishedOne)
{
    const ColorScheme s = ColorScheme::lightFromSeed(QColor::fromRgba(0xFF6750A4u));
    const struct {
        const char* role;
        QColor actual;
        QRgb expected;
    } roles[] = {
        {"primary", s.primary, 0xFF6750A4u},
        {"onPrimary", s.onPrimary, 0xFFFFFFFFu},
        {"primaryContainer", s.primaryContainer, 0xFFEADDFFu},
        {"onPrimaryContainer", s.onPrimaryContainer, 0xFF21005Du},
        {"secondary", s.secondary, 0xFF625B71u},
        {"secondaryContainer", s.secondaryContainer, 0xFFE8DEF8u},
        {"onSecondaryContainer", s.onSecondaryContainer, 0xFF1D192Bu},
        {"tertiary", s.tertiary, 0xFF7D5260u},
        {"tertiaryContainer", s.tertiaryContainer, 0xFFFFD8E4u},
        {"onTertiaryContainer", s.onTertiaryContainer, 0xFF31111Du},
        {"error", s.error, 0xFFBA1A1Au},
        {"errorContainer", s.errorContainer, 0xFFFFDAD6u},
        {"onErrorContainer", s.onErrorContainer, 0xFF410002u},
        {"background", s.background, 0xFFFFFBFFu},
        {"onBackground", s.onBackground, 0xFF1C1B1Fu},
        {"surfaceVariant", s.surfaceVariant, 0xFFE7E0ECu},
        {"onSurfaceVariant", s.onSurfaceVariant, 0xFF49454Fu},
        {"outline", s.outline, 0xFF79747Eu},
        {"outlineVariant", s.outlineVariant, 0xFFCAC4D0u},
        {"inverseSurface", s.inverseSurface, 0xFF313033u},
        {"inversePrimary", s.inversePrimary, 0xFFD0BCFFu},
    };
    for (const auto& r : roles) {
        SCOPED_TRACE(r.role);
        const QColor expected = QColor::fromRgba(r.expected);
        // Two steps of 255 are allowed in each channel, so for primary's red, 0x67 or 103, the
        // values 101 to 105 pass. Alpha has no such margin.
        EXPECT_LE(std::abs(r.actual.red() - expected.red()), 2);
        EXPECT_LE(std::abs(r.actual.green() - expected.green()), 2);
        EXPECT_LE(std::abs(r.actual.blue() - expected.blue()), 2);
        EXPECT_EQ(r.actual.alpha(), 255);
    }
}

TEST(TonalPalette, ColoursKeepTheirHueAndReachTheirTone)
{
    for (const double hue : {0.0, 27.0, 90.0, 145.0, 209.0, 282.0, 330.0}) {
        // Chroma 16 is low enough for most of these pairs to exist in sRGB, so the loop mainly
        // tests the solver and not the gamut limit.
        for (const double tone : {10.0, 30.0, 50.0, 70.0, 90.0}) {
            SCOPED_TRACE(hue);
            SCOPED_TRACE(tone);
            const QColor color = Hct{hue, 16.0, tone}.toColor();
            const Hct got = Hct::fromColor(color);
            // The colour is rounded to 8 bits a channel on the way, so reading it back cannot give
            // the exact tone; the margins here and below absorb that.
            EXPECT_NEAR(got.tone, tone, 0.6);
            EXPECT_LT(std::abs(std::remainder(got.hue - hue, 360.0)), 3.0);
            // The margin is 1.5 either way around 16. More than 17.5 fails outright, while less
            // than 14.5 is accepted if the gamut explains it.
            EXPECT_LT(got.chroma, 17.5);
            // Less chroma than asked only where sRGB ends: a channel is at its limit.
            if (got.chroma < 14.5) {
                // A channel at 0 or 255 shows that more chroma would have left sRGB. Without this
                // check a solver that merely returned greyer colours would pass.
                const bool atEdge = color.red() == 0 || color.green() == 0 || color.blue() == 0 ||
                                    color.red() == 255 || color.green() == 255 || color.blue() == 255;
                EXPECT_TRUE(atEdge) << got.chroma;
            }
        }
    }
    // Out of gamut: the chroma comes down, the hue and the tone stay.
    const Hct vivid = Hct::fromColor(Hct{145.0, 200.0, 50.0}.toColor());
    EXPECT_LT(vivid.chroma, 200.0);
    // The lower bound keeps the solver from meeting the hue and tone checks with a nearly grey
    // colour.
    EXPECT_GT(vivid.chroma, 40.0);
    EXPECT_NEAR(vivid.tone, 50.0, 0.6);
    EXPECT_LT(std::abs(std::remainder(vivid.hue - 145.0, 360.0)), 3.0);
    // The ends of the tone range are black and white.
    EXPECT_EQ(rgba(TonalPalette(30.0, 50.0).tone(0)), 0xFF000000u);
    // At the ends no chroma is possible, so the 50 asked for is dropped and the hue no longer
    // matters.
    EXPECT_EQ(rgba(TonalPalette(30.0, 50.0).tone(100)), 0xFFFFFFFFu);
    // Tones grow lighter monotonically.
    double previous = -1.0;
    // Starting from -1 lets tone 0, whose lightness is 0, pass the first comparison. The tiny
    // margin tolerates equal neighbours but no step back.
    for (int tone = 0; tone <= 100; tone += 5) {
        const double lstar = lstarOf(TonalPalette(60.0, 40.0).tone(tone));
        EXPECT_GT(lstar, previous - 1e-9);
        previous = lstar;
    }
}

TEST(MaterialIcons, CodePointsMapToTheFontsLigatures)
{
    // Several code points may share a ligature, as the two for "close" do. Values such as 0xF0532
    // do not fit in one UTF-16 unit, hence char32_t.
    const struct {
        char32_t codePoint;
        const char* ligature;
    } cases[] = {
        {0xE15F, "chevron_right"}, {0xEF5A, "close"},      {0xE16A, "close"},
        {0xE33C, "info"},          {0xE6BD, "visibility"}, {0xE6BE, "visibility_off"},
        {0xE4F0, "public"},        {0xF0532, "keyboard_double_arrow_up"},
        {0xF052F, "keyboard_double_arrow_down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ligature);
        EXPECT_EQ(iconLigature(c.codePoint), QString::fromLatin1(c.ligature));
    }
    // An unknown code point gives an empty string, the same answer as an icon the font lacks; only
    // materialIcon() tells the two apart.
    EXPECT_EQ(iconLigature(0x1), QString());
    // Known to the toolkit but not in the font: drawn as nothing, not as the name's letters.
    const auto square = materialIcon(0xF085E);
    ASSERT_TRUE(square);
    EXPECT_FALSE(square->fontCodePoint);
    EXPECT_EQ(iconLigature(0xF085E), QString());
    const auto info = materialIcon(0xE33C);
    ASSERT_TRUE(info);
    // The toolkit and the font number their icons differently: info is 0xE33C in the first and
    // 0xE88E in the second.
    EXPECT_EQ(info->fontCodePoint, std::optional<char32_t>(0xE88E));
    // A code point the table lists under two names: both names find it, and its icon is the
    // one of its first row.
    EXPECT_EQ(iconCodePointOfName(QStringLiteral("bookmark_border")), std::optional<char32_t>(0xE0F4));
    EXPECT_EQ(iconCodePointOfName(QStringLiteral("bookmark_outline")), std::optional<char32_t>(0xE0F4));
    EXPECT_EQ(iconLigature(0xE0F4), QStringLiteral("bookmark_border"));
    EXPECT_EQ(iconNamed("card_giftcard"), 0xE13Eu);
    EXPECT_EQ(iconNamed("wallet_giftcard"), 0xE13Eu);
    EXPECT_EQ(iconLigature(0xE13E), QStringLiteral("card_giftcard"));
    // The last row and the first of the table, and names it does not have.
    EXPECT_EQ(iconNamed("ten_k"), 0xE000u);
    // The name is not always the ligature, so one must not be used in place of the other: ten_k is
    // drawn with "10k".
    EXPECT_EQ(iconLigature(0xE000), QStringLiteral("10k"));
    EXPECT_EQ(iconNamed("movie_edit"), 0xF08B9u);
    const auto last = materialIcon(0xF08B9);
    ASSERT_TRUE(last);
    // The row keeps its name in ligature even though the font has no such icon. Whoever reads the
    // row directly has to check fontCodePoint before drawing it.
    EXPECT_EQ(last->ligature, QStringLiteral("movie_edit"));
    EXPECT_FALSE(last->fontCodePoint);
    EXPECT_TRUE(iconCodePointOfName(QStringLiteral("bookmark")).has_value());
    // Only a whole name matches, although this one is the beginning of two names in the table.
    EXPECT_EQ(iconCodePointOfName(QStringLiteral("bookmark_")), std::nullopt);
    EXPECT_EQ(iconCodePointOfName(QString()), std::nullopt);
    // iconNamed() reports a miss as 0, where iconCodePointOfName() gives an empty optional.
    EXPECT_EQ(iconNamed("no_such_icon"), 0u);

    // The first three texts are one number: 0xE22A is 57898. Without the 0x prefix the text is
    // read as decimal, so "12ab" is refused as a whole and not cut to 12; a prefix with no digits
    // after it and a minus sign are refused too.
    const struct {
        const char* text;
        std::optional<char32_t> value;
    } parses[] = {
        {"0xe22a", 0xE22A}, {"0XE22A", 0xE22A}, {"57898", 57898}, {"", std::nullopt},
        {"0x", std::nullopt}, {"12ab", std::nullopt}, {"-5", std::nullopt}, {"0xzz", std::nullopt},
    };
    for (const auto& p : parses) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(parseIconCodePoint(QString::fromLatin1(p.text)), p.value);
    }
}

TEST_F(BrandStyleTest, ViewsGetTheResolvedButtonLookOfTheirState)
{
    // Sets the style directly, without an app id or a refresh; the fixture's destructor undoes it.
    setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
    BrandStyleQml qml(nullptr);
    const QVariantMap focused = qml.buttonLook(QStringLiteral("plain"), true, false, false);
    EXPECT_EQ(focused.value(QStringLiteral("fill")).value<QColor>().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(focused.value(QStringLiteral("foreground")).value<QColor>().rgba(), 0xFF000000u);
    EXPECT_EQ(focused.value(QStringLiteral("borderWidth")).toDouble(), 1.7);
    EXPECT_TRUE(focused.value(QStringLiteral("stadium")).toBool());
    // The infinite minimum width of the plain look reaches the views as -1, so they must treat a
    // negative width as a request to fill.
    EXPECT_EQ(focused.value(QStringLiteral("minWidth")).toDouble(), -1.0) << "full width";
    EXPECT_EQ(focused.value(QStringLiteral("icon")).value<QColor>().rgba(), 0xFF000000u);

    const QVariantMap tile = qml.buttonLook(QStringLiteral("tile"), false, false, false);
    EXPECT_EQ(tile.value(QStringLiteral("fill")).value<QColor>().rgba(), 0xFF1F3044u);
    // The four equal margins of 10 arrive as a single number.
    EXPECT_EQ(tile.value(QStringLiteral("padding")).toDouble(), 10.0);
    EXPECT_EQ(qml.icon(0xE15F), QStringLiteral("chevron_right"));
    // Zorvane has no corner radius, and -1 stands for the empty optional.
    EXPECT_EQ(qml.cornerRadius(), -1.0);
    EXPECT_EQ(qml.colorScheme().value(QStringLiteral("primary")).value<QColor>().rgba(), 0xFF0EBA6Cu);
}

} // namespace
} // namespace velmor::app
