/*
 * Turns an asset template into the path of an image that exists. The inputs are gathered into a
 * Request with defaults applied and the source filtered; resolve() then answers from the cache, or
 * tests the candidates in order and stores the outcome. The existence check, theme reader and
 * cache are function-local statics without a lock, so their users have to share one thread.
 * Replacing the check leaves the cache as it is, so install it before the first lookup.
 */
#include "app/foundation/assets/brand_assets.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"

#include <QFileInfo>
#include <QHash>

namespace velmor::app {
namespace {

const QString kSource = QStringLiteral("{{source}}");
const QString kLang = QStringLiteral("{{lang}}");
const QString kTheme = QStringLiteral("{{theme}}");
const QString kAliasFolder = QStringLiteral("assets/images/alias/");
const QString kSharedFolder = QStringLiteral("assets/images/");

bool resourceExists(const QString& path)
{
    return QFileInfo(assetResourcePath(path)).isFile();
}

AssetExistsCheck& existsCheck()
{
    static AssetExistsCheck check = resourceExists;
    return check;
}

std::function<QString()>& themeReader()
{
    static std::function<QString()> reader;
    return reader;
}

// Filled template to resolved path; none remembers that nothing exists.
QHash<QString, std::optional<QString>>& cache()
{
    static QHash<QString, std::optional<QString>> entries;
    return entries;
}

// The replacements run one after another over the whole text, so a placeholder inside an earlier
// value would be filled as well. A source that passed safeBrandSource() has no braces and cannot
// bring one in.
QString fill(QString text, const QString& source, const QString& lang, const QString& theme)
{
    text.replace(kSource, source);
    text.replace(kLang, lang);
    text.replace(kTheme, theme);
    return text;
}

void addOnce(QStringList& list, const QString& path)
{
    if (!list.contains(path))
        list.append(path);
}

struct Request {
    QString assetTemplate;
    QString source;
    QString theme;
    QString language;

    // The key is the filled template, so a change of source, language or theme leads to another
    // entry when the template depends on it. With source "velmor" and language "en",
    // "{{source}}/logo{{lang}}.png" gives "velmor/logo_en.png", whatever the theme.
    [[nodiscard]] QString key() const
    {
        return fill(assetTemplate, source, QStringLiteral("_") + language, theme);
    }
};

Request requestFor(const QString& assetTemplate, const std::optional<QString>& source,
                   const std::optional<QString>& theme, const std::optional<QString>& language)
{
    // A source passed in by the caller is filtered just like the app's own.
    return {assetTemplate, safeBrandSource(source.value_or(appIdentity().source)),
            theme.value_or(currentThemeFolder()), language.value_or(appLanguage())};
}

std::optional<QString> resolve(const Request& request)
{
    const QString key = request.key();
    // An entry that holds none counts as found here, so a known miss returns without testing the
    // candidates again.
    if (const auto it = cache().constFind(key); it != cache().constEnd())
        return *it;
    std::optional<QString> found;
    for (const QString& candidate :
         brandAssetCandidates(request.assetTemplate, request.source, request.theme, request.language)) {
        if (assetExists(candidate)) {
            found = candidate;
            break;
        }
    }
    cache().insert(key, found);
    return found;
}

QCoro::Task<void> resolveInBackground(QString assetTemplate)
{
    co_await appIconAssetPath(std::move(assetTemplate));
}

} // namespace

void setAssetExistsCheck(AssetExistsCheck check)
{
    existsCheck() = check ? std::move(check) : AssetExistsCheck(resourceExists);
}

bool assetExists(const QString& path)
{
    return existsCheck()(path);
}

QString assetResourcePath(const QString& path)
{
    return QStringLiteral(":/") + path;
}

QUrl assetUrl(const QString& path)
{
    return QUrl(QStringLiteral("qrc:/") + path);
}

void setThemeFolderReader(std::function<QString()> reader)
{
    themeReader() = std::move(reader);
}

QString currentThemeFolder()
{
    // The reader's text is compared but not passed on, so the folder can be just one of the two
    // names below.
    if (const auto& reader = themeReader()) {
        if (reader() == u"brello")
            return QStringLiteral("brello");
    }
    return QStringLiteral("zorvane");
}

QString safeBrandSource(const QString& source)
{
    QString kept;
    kept.reserve(source.size());
    bool partStart = true;
    for (const QChar c : source) {
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'|' || c == u'-';
        // A dropped character leaves partStart set, so dots stay barred until a part has its first
        // kept character: "../a|.b-c" becomes "a|b-c".
        if (!allowed || (partStart && c == u'.'))
            continue;
        kept.append(c);
        partStart = c == u'|';
    }
    return kept;
}

// The order is the preference, as resolve() stops at the first hit. For
// "x/{{source}}/logo{{lang}}.png", source "a|b" and language "en", the list starts with
// "x/a|b/logo_en.png", "x/a|b/logo.png" and the two alias icons of "a|b". The same four forms
// follow for "a", "b", "velmor" and "brello", then "assets/images/logo_en.png" and
// "assets/images/logo.png", 22 paths in all.
QStringList brandAssetCandidates(const QString& assetTemplate, const QString& source, const QString& theme,
                                 const QString& language)
{
    const QString withLang = QStringLiteral("_") + language;
    const bool hasLang = assetTemplate.contains(kLang);
    const bool hasSource = assetTemplate.contains(kSource);

    QStringList candidates;
    addOnce(candidates, fill(assetTemplate, source, withLang, theme));
    if (hasLang)
        addOnce(candidates, fill(assetTemplate, source, QString(), theme));
    if (hasSource) {
        addOnce(candidates, kAliasFolder + source + QStringLiteral("/icon.png"));
        addOnce(candidates, kAliasFolder + source + QStringLiteral(".png"));

        QStringList others;
        for (const QString& part : source.split(u'|'))
            others.append(part);
        others.append(QStringLiteral("velmor"));
        others.append(QStringLiteral("brello"));
        // Starts with the whole source so that one without "|" is not repeated: for "velmor" the
        // loop has just "brello" left to add.
        QStringList tried{source};
        for (const QString& other : others) {
            if (tried.contains(other))
                continue;
            tried.append(other);
            addOnce(candidates, fill(assetTemplate, other, withLang, theme));
            if (hasLang)
                addOnce(candidates, fill(assetTemplate, other, QString(), theme));
            addOnce(candidates, kAliasFolder + other + QStringLiteral("/icon.png"));
            addOnce(candidates, kAliasFolder + other + QStringLiteral(".png"));
        }
    }

    // Last: the file name alone among the shared images, its source placeholder left as it is.
    QString fileName = assetTemplate.section(u'/', -1);
    fileName.replace(kTheme, theme);
    QString withLanguage = fileName;
    withLanguage.replace(kLang, withLang);
    addOnce(candidates, kSharedFolder + withLanguage);
    if (hasLang) {
        QString withoutLanguage = fileName;
        withoutLanguage.replace(kLang, QString());
        addOnce(candidates, kSharedFolder + withoutLanguage);
    }
    return candidates;
}

QCoro::Task<std::optional<QString>> resolveBrandAssetTemplate(QString assetTemplate, std::optional<QString> source,
                                                              std::optional<QString> theme,
                                                              std::optional<QString> language)
{
    co_return resolve(requestFor(assetTemplate, source, theme, language));
}

QCoro::Task<std::optional<QString>> resolveBrandAsset(QString assetTemplate)
{
    co_return resolve(requestFor(assetTemplate, std::nullopt, std::nullopt, std::nullopt));
}

QCoro::Task<QString> appIconAssetPath(QString assetTemplate, std::optional<QString> source,
                                      std::optional<QString> theme, std::optional<QString> language)
{
    const std::optional<QString> path = resolve(requestFor(assetTemplate, source, theme, language));
    // The fallback path is returned without an existence test.
    co_return path.value_or(QString::fromLatin1(kFallbackIconPath));
}

QString brandIconPath(const QString& assetTemplate)
{
    // Built with the same defaults as the background lookup, so both arrive at the same key.
    const Request request = requestFor(assetTemplate, std::nullopt, std::nullopt, std::nullopt);
    const auto it = cache().constFind(request.key());
    if (it != cache().constEnd())
        return it->value_or(QString::fromLatin1(kFallbackIconPath));
    // This call still answers with the fallback and nothing announces the resolved path, so a view
    // gets it by asking again.
    spawn(resolveInBackground(assetTemplate));
    return QString::fromLatin1(kFallbackIconPath);
}

void resetBrandAssetCacheForTesting()
{
    cache().clear();
}

} // namespace velmor::app
