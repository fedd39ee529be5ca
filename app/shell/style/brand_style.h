#pragma once
// The brand style: every brand-dependent colour, shape and picture that screens ask for.
// Two looks share one code base: the light Brello look (black text, amber accent, 8-unit
// corners) and the dark Zorvane look (white text, green accent, stadium buttons on a
// full-screen background picture). The app id decides which one is current.
#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

// A solid outline.
struct BorderSide {
    QColor color;
    double width = 1.0;

    friend bool operator==(const BorderSide& a, const BorderSide& b)
    {
        return a.color.rgba() == b.color.rgba() && a.width == b.width;
    }
};

// The error picture on top of error dialogs: a brand asset tinted in a colour, with a
// built-in picture when the asset is not there; or only the built-in picture.
struct ErrorImageSpec {
    // None: the style has only its built-in picture.
    std::optional<QString> assetTemplate;
    std::optional<QColor> tint;
};

class BrandStyle {
public:
    enum class Kind { Brello, Zorvane };

    virtual ~BrandStyle() = default;
    BrandStyle(const BrandStyle&) = delete;
    BrandStyle& operator=(const BrandStyle&) = delete;

    // A Brello style when `appId` contains "brello" (case-sensitive), else a Zorvane style.
    [[nodiscard]] static std::unique_ptr<BrandStyle> forAppId(const QString& appId);
    // forAppId of the app's current app id.
    [[nodiscard]] static std::unique_ptr<BrandStyle> forSource();

    [[nodiscard]] virtual Kind kind() const = 0;
    [[nodiscard]] bool isBrello() const { return kind() == Kind::Brello; }
    [[nodiscard]] bool isZorvane() const { return kind() == Kind::Zorvane; }

    [[nodiscard]] virtual QColor accentColor() const = 0;
    [[nodiscard]] virtual QColor foregroundColor() const = 0;
    [[nodiscard]] virtual QColor backgroundColor() const = 0;
    // The asset covering the whole app, centred and not repeated; none in the light look.
    [[nodiscard]] virtual std::optional<QString> backgroundImage() const = 0;
    [[nodiscard]] virtual ErrorImageSpec errorImage() const = 0;
    // Corners of buttons and boxes in the Brello look; none where the look has stadiums.
    [[nodiscard]] virtual std::optional<double> cornerRadius() const = 0;
    // The outline of stadium buttons in the Zorvane look; none in the Brello look.
    [[nodiscard]] virtual std::optional<BorderSide> accentBorderSide() const = 0;
    // Secondary labels on dark cards (white at alpha 153) in both looks.
    [[nodiscard]] QColor subtleTextColor() const { return QColor::fromRgba(0x99FFFFFFu); }

    // The palette screens choose from.
    [[nodiscard]] virtual QColor highlightColor() const = 0;
    [[nodiscard]] virtual QColor tileFillColor() const = 0;
    [[nodiscard]] virtual QColor cardFillColor() const = 0;
    // Secondary text and icons, at 54 % opacity.
    [[nodiscard]] virtual QColor secondaryColor() const = 0;
    // Secondary text that must be read (descriptions, dates, notes, hints): at least 4.5:1
    // on the look's ground, tiles and cards, where secondaryColor is not.
    [[nodiscard]] virtual QColor secondaryTextColor() const = 0;
    // Text that says something is wrong or over (a disabled plan): a red that reads at 4.5:1
    // on the look's ground and cards.
    [[nodiscard]] virtual QColor errorTextColor() const = 0;
    // Text on a fill of the accent colour (filled buttons, the checked-in card): a colour of
    // the look that reads on the accent at 4.5:1.
    [[nodiscard]] virtual QColor onAccentTextColor() const = 0;
    // Text in the accent's hue on the look's ground, tiles and cards (links, section labels,
    // a selected tab): the accent itself where it reads at 4.5:1 there, else a shade of it.
    [[nodiscard]] virtual QColor accentTextColor() const = 0;
    // Small inline icons (copy, information and section icons).
    [[nodiscard]] virtual QColor inlineIconColor() const = 0;
    // Dividers and the press overlay.
    [[nodiscard]] virtual QColor dividerColor() const = 0;

    // The theme word of brand asset templates.
    [[nodiscard]] virtual QString themeFolder() const = 0;

    // The plan card design: 1 the picture card, 2 the card with a coloured header, any
    // other value the standard card.
    [[nodiscard]] virtual int planCardStyle() const = 0;

protected:
    BrandStyle() = default;
};

class BrelloStyle final : public BrandStyle {
public:
    BrelloStyle() = default;

    [[nodiscard]] Kind kind() const override { return Kind::Brello; }
    [[nodiscard]] QColor accentColor() const override { return QColor::fromRgba(0xFFF8B500u); }
    [[nodiscard]] QColor foregroundColor() const override { return QColor::fromRgba(0xFF000000u); }
    [[nodiscard]] QColor backgroundColor() const override { return QColor::fromRgba(0xFFF2F2F7u); }
    [[nodiscard]] std::optional<QString> backgroundImage() const override { return std::nullopt; }
    [[nodiscard]] ErrorImageSpec errorImage() const override { return {}; }
    [[nodiscard]] std::optional<double> cornerRadius() const override { return 8.0; }
    [[nodiscard]] std::optional<BorderSide> accentBorderSide() const override { return std::nullopt; }
    [[nodiscard]] QColor highlightColor() const override { return QColor::fromRgba(0xFFEB363Au); }
    [[nodiscard]] QColor tileFillColor() const override { return QColor::fromRgba(0xFFFFFFFFu); }
    [[nodiscard]] QColor cardFillColor() const override { return QColor::fromRgba(0xFFFFFFFFu); }
    [[nodiscard]] QColor secondaryColor() const override { return QColor::fromRgba(0x8A000000u); }
    [[nodiscard]] QColor secondaryTextColor() const override { return QColor::fromRgba(0x9E000000u); }
    [[nodiscard]] QColor errorTextColor() const override { return QColor::fromRgba(0xFFC62828u); }
    [[nodiscard]] QColor onAccentTextColor() const override { return QColor::fromRgba(0xFF000000u); }
    [[nodiscard]] QColor accentTextColor() const override { return QColor::fromRgba(0xFF8D6700u); }
    [[nodiscard]] QColor inlineIconColor() const override { return QColor::fromRgba(0xFFF8B500u); }
    [[nodiscard]] QColor dividerColor() const override { return QColor::fromRgba(0x12000000u); }
    [[nodiscard]] QString themeFolder() const override { return QStringLiteral("brello"); }
    [[nodiscard]] int planCardStyle() const override { return 2; }
};

class ZorvaneStyle final : public BrandStyle {
public:
    ZorvaneStyle() = default;

    static constexpr const char* kBackgroundImage = "assets/images/themes/zorvane/background.jpg";
    static constexpr const char* kErrorImage = "assets/images/themes/zorvane/error.png";

    [[nodiscard]] Kind kind() const override { return Kind::Zorvane; }
    [[nodiscard]] QColor accentColor() const override { return QColor::fromRgba(0xFF0EBA6Cu); }
    [[nodiscard]] QColor foregroundColor() const override { return QColor::fromRgba(0xFFFFFFFFu); }
    [[nodiscard]] QColor backgroundColor() const override { return QColor::fromRgba(0xFF122439u); }
    [[nodiscard]] std::optional<QString> backgroundImage() const override
    {
        return QString::fromLatin1(kBackgroundImage);
    }
    [[nodiscard]] ErrorImageSpec errorImage() const override
    {
        return {QString::fromLatin1(kErrorImage), QColor::fromRgba(0xFFF44336u)};
    }
    [[nodiscard]] std::optional<double> cornerRadius() const override { return std::nullopt; }
    [[nodiscard]] std::optional<BorderSide> accentBorderSide() const override
    {
        return BorderSide{accentColor(), 1.0};
    }
    [[nodiscard]] QColor highlightColor() const override { return QColor::fromRgba(0xFFF76525u); }
    [[nodiscard]] QColor tileFillColor() const override { return QColor::fromRgba(0xFF1F3044u); }
    [[nodiscard]] QColor cardFillColor() const override { return QColor::fromRgba(0xFF313F53u); }
    [[nodiscard]] QColor secondaryColor() const override { return QColor::fromRgba(0x8AFFFFFFu); }
    [[nodiscard]] QColor secondaryTextColor() const override { return QColor::fromRgba(0xB3FFFFFFu); }
    [[nodiscard]] QColor errorTextColor() const override { return QColor::fromRgba(0xFFFF8A80u); }
    // The look's own ground colour: the accent is too light under white text.
    [[nodiscard]] QColor onAccentTextColor() const override { return QColor::fromRgba(0xFF122439u); }
    [[nodiscard]] QColor accentTextColor() const override { return QColor::fromRgba(0xFF4FCD94u); }
    [[nodiscard]] QColor inlineIconColor() const override { return QColor::fromRgba(0xFFFFFFFFu); }
    [[nodiscard]] QColor dividerColor() const override { return QColor::fromRgba(0x33FFFFFFu); }
    [[nodiscard]] QString themeFolder() const override { return QStringLiteral("zorvane"); }
    // The picture card's pictures are the zorvane theme's.
    [[nodiscard]] int planCardStyle() const override { return 1; }
};

// The contrast ratio of two colours (1 to 21), the ink's alpha laid over the ground.
[[nodiscard]] double contrastRatio(const QColor& ink, const QColor& ground);
// `ink` where it reads on `ground` at `ratio`, else the nearest shade of its hue that does:
// darker on a light ground, lighter on a dark one (opaque). For text whose colour says
// something (a title in the accent or in red) on a ground the caller does not choose.
[[nodiscard]] QColor readableTextColor(const QColor& ink, const QColor& ground, double ratio = 4.5);

// Where forSource() reads the app id. The app installs AppContext::appId at start; until
// then the app id is its default, "brello".
void setBrandAppIdReader(std::function<QString()> reader);

// The process-wide style, made by forSource() on its first use.
[[nodiscard]] const BrandStyle& currentBrandStyle();
// Makes the current style again from the app id (after the app id changed). Views built
// afterwards use the new style; BrandStyleNotifier tells the ones that follow it.
void refreshBrandStyle();
// Puts a given style in place, for the gallery and tests.
void setCurrentBrandStyle(std::unique_ptr<BrandStyle> style);
// Forgets the current style and the app id reader, for tests.
void resetBrandStyleForTesting();

// Tells views that the current style was replaced.
class BrandStyleNotifier : public QObject {
    Q_OBJECT

public:
    BrandStyleNotifier() = default;
    Q_DISABLE_COPY_MOVE(BrandStyleNotifier)

signals:
    void styleChanged();
};

[[nodiscard]] BrandStyleNotifier& brandStyleNotifier();

} // namespace velmor::app
