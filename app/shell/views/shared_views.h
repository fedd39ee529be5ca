#pragma once
// Text tests and values shared by the screens, and their QML face `SharedViews`.
//
// Dialogs and the in-app message page lay out at most 64 K characters of a text (`shownTextOf`), a
// plain text in parts of 4,096 characters, of which only those in the window and half a window
// around it are made, between frames (`PlainTextView`); the top-sites page lists its cards and rows
// in a `ListView` that lets go of those scrolled a window past, and lays out the sites' titles as
// such plain texts.
#include "app/shell/style/brand_style.h"

#include <QColor>
#include <QImage>
#include <QJSValue>
#include <QObject>
#include <QVariantMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

#include <optional>

namespace velmor::app {


// A closing tag anywhere in the text.
inline constexpr const char* kDefaultHtmlCheckPattern = "</(\"[^\"]*\"|'[^']*'|[^'\">])*>";

// True when the text is not empty and the pattern of the configuration's "html_check_regex"
// (else the built-in closing-tag pattern) finds a match in it. An empty pattern never
// matches, nor does one that is not a valid regular expression.
[[nodiscard]] bool containsHtml(const QString& text);

// The most characters of one text a dialog or message page lays out.
inline constexpr qsizetype kMaxShownTextChars = 64 * 1024;
// The text as a dialog or message page lays it out: a longer one is cut after
// kMaxShownTextChars characters (never between the two halves of a pair), with an ellipsis.
[[nodiscard]] QString shownTextOf(const QString& text);
// Whether a text is shown as HTML: containsHtml of the part shown or, for a text that is
// cut, of its last kMaxShownTextChars characters (where its closing tags are).
[[nodiscard]] bool shownAsHtml(const QString& text);

// The built-in suggestions: five widely used public mail providers.
[[nodiscard]] QStringList builtInEmailDomains();
// The e-mail suffixes offered as completions, each beginning with "@": from the
// configuration's "email_whitelist" alternation ("@(a.com|b.com)", lower-cased, first
// occurrences kept; an empty text: none), else the built-in list.
[[nodiscard]] QStringList emailDomainSuggestions();
// The same from a given configured value (none: not configured).
[[nodiscard]] QStringList emailDomainSuggestionsFrom(const std::optional<QString>& configured);

// A data URL of the picture in a base64 text, or an empty URL when it does not decode to an
// image (the tile then shows its icon).
[[nodiscard]] QUrl decodedImageUrl(const QString& base64);

// The decoration of the app's text fields and drop-downs.
struct InputDecoration {
    QString hint;
    std::optional<QString> errorText;
    QColor errorColor;
    bool dense = true;
    bool filled = true;
    // Grey when the field is shown as disabled; the field itself stays editable.
    QColor fill;
    BorderSide border;
    double radius = 4.0;
};

[[nodiscard]] InputDecoration inputDecoration(const BrandStyle& style, const QString& hint, bool disabled = false,
                                              std::optional<QString> errorText = std::nullopt);

// The image provider of tinted pictures: "image://brandtint/<aarrggbb>/<asset path>" is the
// picture with every pixel in the colour, its alpha kept (drawn the same by every renderer).
inline constexpr const char* kTintProviderId = "brandtint";
[[nodiscard]] QUrl tintedImageUrl(const QString& assetPath, const QColor& tint);
[[nodiscard]] QImage tintedImage(const QImage& source, const QColor& tint);

class SharedViewsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SharedViews)
    QML_SINGLETON
    // LocaleModel.translate for the views, called as SharedViews.translate(key[, default]):
    // a function read as a property, so that every binding that calls it reads it again
    // when the shell's texts change (ShellTextsNotifier).
    Q_PROPERTY(QJSValue translate READ translateFunction NOTIFY textsChanged)

public:
    // Not default-constructible, so that the engine makes it through create().
    explicit SharedViewsQml(QObject* parent);
    Q_DISABLE_COPY_MOVE(SharedViewsQml)

    // Made once per engine, which also gets the tint and round-picture image providers.
    static SharedViewsQml* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // The tinted form of an asset ("qrc:/assets/..." or "assets/...").
    Q_INVOKABLE QUrl tintedImageUrl(const QUrl& asset, const QColor& tint) const;
    // The asset seen through its middle circle (roundPicture), or nothing for no asset.
    Q_INVOKABLE QUrl roundPictureUrl(const QUrl& asset) const;

    Q_INVOKABLE bool containsHtml(const QString& text) const;
    Q_INVOKABLE QStringList emailDomainSuggestions() const;
    Q_INVOKABLE QUrl decodedImageUrl(const QString& base64) const;
    // inputDecoration of the current style: {hint, errorText, hasError, errorColor, dense,
    // filled, fill, borderColor, borderWidth, radius}.
    Q_INVOKABLE QVariantMap inputDecoration(const QString& hint, bool disabled = false,
                                            const QString& errorText = QString()) const;
    // Opens a text as a link without an analytics event (BulletText).
    Q_INVOKABLE void openLink(const QString& text) const;
    // LocaleModel.translate: the translation of a key, else the default text.
    Q_INVOKABLE QString translateText(const QString& key, const QString& defaultText = QString()) const;
    [[nodiscard]] QJSValue translateFunction() const { return m_translate; }

signals:
    void textsChanged();

private:
    QJSValue m_translate;
};

} // namespace velmor::app
