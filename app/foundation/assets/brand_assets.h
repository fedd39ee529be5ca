#pragma once
// Images that differ by brand source, theme or language are named by asset templates with
// the placeholders "{{source}}", "{{lang}}" (filled with "_" and the language code, so a
// logo template names "logo_en.png") and "{{theme}}". The resolver turns a template into the
// path of an asset that exists in the app's bundle, trying a fixed list of fallbacks, and
// remembers every answer (a missing asset too) per source, language and theme.
//
// Paths are the bundle's own ("assets/images/alias/velmor/icon.png"); assetUrl() gives the
// address a view loads it from.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmor::app {

// The picture shown when nothing better exists.
inline constexpr const char* kFallbackIconPath = "assets/images/icon.png";

// Whether the bundle can load an asset path. By default the app's Qt resources.
using AssetExistsCheck = std::function<bool(const QString& path)>;
void setAssetExistsCheck(AssetExistsCheck check);
[[nodiscard]] bool assetExists(const QString& path);

// ":/" + path, for QFile and QImage; "qrc:/" + path, for views.
[[nodiscard]] QString assetResourcePath(const QString& path);
[[nodiscard]] QUrl assetUrl(const QString& path);

// The theme folder of the current brand style: "brello" for the Brello look, "zorvane"
// otherwise. The brand style installs its reader; without one there is no Brello look.
void setThemeFolderReader(std::function<QString()> reader);
[[nodiscard]] QString currentThemeFolder();

// The brand source as it may go into an asset path. The source can come from the
// clipboard, so only [A-Za-z0-9._|-] is kept, and no "|"-separated part may start with ".".
[[nodiscard]] QString safeBrandSource(const QString& source);

// Every path tried for the template, in order (repeats left out).
[[nodiscard]] QStringList brandAssetCandidates(const QString& assetTemplate, const QString& source,
                                               const QString& theme, const QString& language);

// The first candidate that exists, or none. Source, theme and language default to the app
// context's source, the current theme folder and the current language.
QCoro::Task<std::optional<QString>> resolveBrandAssetTemplate(QString assetTemplate,
                                                              std::optional<QString> source = std::nullopt,
                                                              std::optional<QString> theme = std::nullopt,
                                                              std::optional<QString> language = std::nullopt);
QCoro::Task<std::optional<QString>> resolveBrandAsset(QString assetTemplate);
// The resolved path, or kFallbackIconPath.
QCoro::Task<QString> appIconAssetPath(QString assetTemplate, std::optional<QString> source = std::nullopt,
                                      std::optional<QString> theme = std::nullopt,
                                      std::optional<QString> language = std::nullopt);
// At once, for views being built: the remembered answer for the current source, language and
// theme, or kFallbackIconPath; a template not resolved yet is resolved in the background so
// that a later call finds it.
[[nodiscard]] QString brandIconPath(const QString& assetTemplate);

// Forgets every remembered answer, for tests.
void resetBrandAssetCacheForTesting();

} // namespace velmor::app
