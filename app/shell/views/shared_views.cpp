#include "app/shell/views/shared_views.h"
#include "app/shell/views/soft_effects.h"

#include "app/foundation/models/formatters.h"
#include "app/foundation/text/ecma_pattern.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/texts_notifier.h"

#include <QBuffer>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cmath>

namespace velmor::app {

namespace {

// A configured value as text; none when absent or null.
std::optional<QString> configuredText(const char* key)
{
    const auto value = shellSeams().remoteConfigValue(QString::fromLatin1(key));
    // Absent and null both become "nothing", which makes callers use their built-in value. A
    // configured empty string is passed on as it is, because callers give it a meaning of its own.
    if (!value || value->is_null())
        return std::nullopt;
    return textForm(*value);
}

} // namespace

QString shownTextOf(const QString& text)
{
    if (text.size() <= kMaxShownTextChars)
        return text;
    // The limit counts UTF-16 units. If the last unit kept is the first half of a surrogate pair,
    // it is dropped too, so the text never ends in half a character before the ellipsis.
    qsizetype cut = kMaxShownTextChars;
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

bool shownAsHtml(const QString& text)
{
    if (text.size() <= kMaxShownTextChars)
        return containsHtml(text);
    // For a long text only the shown beginning and an equally long tail are searched, which bounds
    // the work of the pattern. Just above the limit the two pieces overlap.
    return containsHtml(shownTextOf(text)) || containsHtml(text.right(kMaxShownTextChars));
}

bool containsHtml(const QString& text)
{
    // Without a configured pattern the default applies; a configured empty one switches the check
    // off, and no text then counts as HTML.
    const QString pattern = configuredText("html_check_regex").value_or(QString::fromUtf8(kDefaultHtmlCheckPattern));
    if (text.isEmpty() || pattern.isEmpty())
        return false;
    // Patterns are compiled once per text of the pattern; the configuration rarely changes.
    static QString cachedSource;
    // The pattern and its source text are shared by all calls without a lock, so callers must stay
    // on one thread.
    static EcmaPattern cached;
    if (cachedSource != pattern || !cached.isValid()) {
        cachedSource = pattern;
        cached = EcmaPattern(pattern);
    }
    return cached.hasMatch(text);
}

QStringList builtInEmailDomains()
{
    return {QStringLiteral("@gmail.com"), QStringLiteral("@outlook.com"), QStringLiteral("@yahoo.com"),
            QStringLiteral("@hotmail.com"), QStringLiteral("@icloud.com")};
}

QStringList emailDomainSuggestions()
{
    return emailDomainSuggestionsFrom(configuredText("email_whitelist"));
}

QStringList emailDomainSuggestionsFrom(const std::optional<QString>& configured)
{
    // Three cases are kept apart: nothing configured gives the built-in list, an empty value gives
    // no suggestions, and other text is parsed.
    if (!configured)
        return builtInEmailDomains();
    // An empty list is the service's way to switch the completion off.
    if (configured->isEmpty())
        return {};
    // The value is written like a pattern: "@(Gmail.com|outlook.com)" becomes
    // "gmail.com|outlook.com" and then "@gmail.com" and "@outlook.com".
    QString text = configured->toLower();
    text.remove(QStringLiteral("@("));
    text.remove(u')');
    QStringList suggestions;
    for (const QString& domain : text.split(u'|')) {
        const QString suffix = QStringLiteral("@") + domain;
        // Compared after lowercasing, so domains that differ only in case appear once, at their
        // first position.
        if (!suggestions.contains(suffix))
            suggestions.append(suffix);
    }
    return suggestions;
}

QUrl decodedImageUrl(const QString& base64)
{
    if (base64.isEmpty())
        return {};
    // With this option a character outside the alphabet fails the decoding instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    QByteArray bytes = decoded.decoded;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // The format is detected from the bytes, not taken from the caller, and becomes the subtype of
    // the URL, such as "png" in "data:image/png;base64,". The full read after it refuses data that
    // starts like a picture but cannot be decoded.
    const QByteArray format = reader.format();
    if (format.isEmpty() || reader.read().isNull())
        return {};
    return QUrl(QStringLiteral("data:image/%1;base64,%2")
                    .arg(QString::fromLatin1(format), QString::fromLatin1(decoded.decoded.toBase64())));
}

InputDecoration inputDecoration(const BrandStyle& style, const QString& hint, bool disabled,
                                std::optional<QString> errorText)
{
    InputDecoration decoration;
    decoration.hint = hint;
    decoration.errorText = std::move(errorText);
    decoration.errorColor = QColor::fromRgba(style.isBrello() ? 0xFFC62828u : 0xFFEF9A9Au);
    // The colour numbers are alpha, red, green, blue; all are opaque. A disabled field differs
    // from an enabled one only in its grey fill.
    decoration.fill = QColor::fromRgba(disabled ? 0xFFE0E0E0u : 0xFFFFFFFFu);
    decoration.border = BorderSide{QColor::fromRgba(0xFF000000u), 1.0};
    decoration.radius = 4.0;
    return decoration;
}

QImage tintedImage(const QImage& source, const QColor& tint)
{
    // The conversion gives the picture an alpha channel, which the composition below needs, and
    // painting leaves the caller's image unchanged.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn replaces the colour and scales the tint by the alpha already there: with an opaque
    // tint, a pixel of alpha 128 becomes the tint at alpha 128, and a clear pixel stays clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    painter.end();
    return image;
}

QUrl tintedImageUrl(const QString& assetPath, const QColor& tint)
{
    // The tint is padded to eight hex digits, so a low alpha keeps its leading zeros: opaque red
    // gives "ffff0000" before the asset path. The path is filled in last, so a percent sign
    // followed by a digit in it is not taken for a placeholder.
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QString::fromLatin1(kTintProviderId))
                    .arg(tint.rgba(), 8, 16, QLatin1Char('0'))
                    .arg(assetPath));
}

namespace {

class TintedImageProvider final : public QQuickImageProvider {
public:
    TintedImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        // Undoes tintedImageUrl: "ffff0000/assets/a.png" splits at the first slash into the tint
        // and the resource path. Without a slash, or with a tint that is not hex, ok stays false
        // and a null image is returned.
        const qsizetype slash = id.indexOf(u'/');
        bool ok = false;
        const uint rgba = slash > 0 ? id.left(slash).toUInt(&ok, 16) : 0;
        QImage image;
        if (ok)
            image.load(QStringLiteral(":/") + id.mid(slash + 1));
        if (image.isNull())
            return image;
        image = tintedImage(image, QColor::fromRgba(rgba));
        // The picture fits inside the requested size: 100 by 50 asked for at 40 by 40 becomes 40
        // by 20. A request with one side 0 counts as empty and keeps the natural size.
        if (requestedSize.isValid() && !requestedSize.isEmpty())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size)
            *size = image.size();
        return image;
    }
};

// "image://roundpicture/<asset path>": the asset seen through its middle circle.
class RoundPictureProvider final : public QQuickImageProvider {
public:
    RoundPictureProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        QImage image(QStringLiteral(":/") + id);
        if (image.isNull())
            return image;
        if (requestedSize.isValid() && !requestedSize.isEmpty())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Rounded after scaling, so the circle's edge is made at the final resolution; the size is
        // reported last, from the finished picture.
        image = roundPicture(image);
        if (size)
            *size = image.size();
        return image;
    }
};

// An asset's path in the resources from its URL ("qrc:/assets/...", ":/assets/..." or
// "assets/...").
QString assetPathOf(const QUrl& asset)
{
    // "qrc:/assets/a.png" and ":/assets/a.png" both become "assets/a.png"; the providers put the
    // ":/" back when they load it.
    QString path = asset.toString();
    if (path.startsWith(QLatin1String("qrc:/")))
        path = path.mid(5);
    else if (path.startsWith(QLatin1String(":/")))
        path = path.mid(2);
    return path;
}

} // namespace

SharedViewsQml::SharedViewsQml(QObject* parent)
    : QObject(parent)
{
    connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, this, &SharedViewsQml::textsChanged);
}

SharedViewsQml* SharedViewsQml::create(QQmlEngine* qmlEngine, QJSEngine* jsEngine)
{
    // Looked up first so that each provider is added once per engine; the engine takes ownership
    // of it.
    if (qmlEngine && !qmlEngine->imageProvider(QString::fromLatin1(kTintProviderId)))
        qmlEngine->addImageProvider(QString::fromLatin1(kTintProviderId), new TintedImageProvider);
    if (qmlEngine && !qmlEngine->imageProvider(QString::fromLatin1(kRoundPictureProviderId)))
        qmlEngine->addImageProvider(QString::fromLatin1(kRoundPictureProviderId), new RoundPictureProvider);
    auto* views = new SharedViewsQml(nullptr);
    if (QJSEngine* engine = jsEngine ? jsEngine : qmlEngine) {
        // The engine owns the singleton; the function refers to it for the engine's life.
        const QJSValue make = engine->evaluate(QStringLiteral(
            "(function (views) { return function (key, defaultText) {"
            " return defaultText === undefined ? views.translateText(key) : views.translateText(key, defaultText); }; })"));
        // The returned function carries the singleton in its closure, so QML can call it without
        // naming the object. When the second argument is left out, translateText is called with
        // the key alone.
        views->m_translate = make.call({engine->newQObject(views)});
    }
    return views;
}

QUrl SharedViewsQml::tintedImageUrl(const QUrl& asset, const QColor& tint) const
{
    // Without the app:: qualifier the name would find this member instead of the free function;
    // the same holds for the forwards below.
    return app::tintedImageUrl(assetPathOf(asset), tint);
}

QUrl SharedViewsQml::roundPictureUrl(const QUrl& asset) const
{
    if (asset.isEmpty())
        return {};
    return QUrl(QStringLiteral("image://%1/%2").arg(QString::fromLatin1(kRoundPictureProviderId), assetPathOf(asset)));
}

bool SharedViewsQml::containsHtml(const QString& text) const
{
    return app::containsHtml(text);
}

QStringList SharedViewsQml::emailDomainSuggestions() const
{
    return app::emailDomainSuggestions();
}

QUrl SharedViewsQml::decodedImageUrl(const QString& base64) const
{
    return app::decodedImageUrl(base64);
}

QString SharedViewsQml::translateText(const QString& key, const QString& defaultText) const
{
    // A null default means that none was given; an empty but non-null one is passed on as a real
    // default.
    return shellSeams().translate(key, defaultText.isNull() ? std::nullopt : std::optional<QString>(defaultText));
}

} // namespace velmor::app

namespace velmor::app {

QVariantMap SharedViewsQml::inputDecoration(const QString& hint, bool disabled, const QString& errorText) const
{
    // QML passes an empty string for "no error". The map flattens a missing error to an empty
    // string again, so hasError is what tells whether there is one. The map is a snapshot: it does
    // not follow a later change of the brand style.
    const InputDecoration d = app::inputDecoration(currentBrandStyle(), hint, disabled,
                                                   errorText.isEmpty() ? std::nullopt : std::optional<QString>(errorText));
    return {{QStringLiteral("hint"), d.hint},
            {QStringLiteral("errorText"), d.errorText.value_or(QString())},
            {QStringLiteral("hasError"), d.errorText.has_value()},
            {QStringLiteral("errorColor"), d.errorColor},
            {QStringLiteral("dense"), d.dense},
            {QStringLiteral("filled"), d.filled},
            {QStringLiteral("fill"), d.fill},
            {QStringLiteral("borderColor"), d.border.color},
            {QStringLiteral("borderWidth"), d.border.width},
            {QStringLiteral("radius"), d.radius}};
}

void SharedViewsQml::openLink(const QString& text) const
{
    OpenUrlOptions options;
    options.type = QString();
    // Nobody waits for the result, so the task is handed to spawn, and the text is taken by the
    // call rather than kept here.
    spawn(openUrl(text, std::move(options)));
}

} // namespace velmor::app
