#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "velmor/engine/plugins/url_launcher.h"

namespace velmor::platform {

// Links go to the desktop's handlers through QDesktopServices. Linux has no general "can
// this be opened" query, so a link counts as openable when it parses, has a scheme, and is
// a web or mail link or names a scheme some installed application declares itself the
// handler of (x-scheme-handler/<scheme> in mimeapps.list, mimeinfo.cache or a desktop
// entry's MimeType).
class UrlLauncherPlugin final : public engine::plugins::UrlLauncher {
public:
    struct Config {
        // Folders holding mimeapps.list (the user's first); empty means the XDG defaults.
        QStringList configFolders;
        // Folders holding desktop entries and mimeinfo.cache; empty means the XDG defaults.
        QStringList applicationFolders;
        // What actually opens a link; empty means QDesktopServices::openUrl.
        std::function<bool(const QUrl&)> opener;
    };

    UrlLauncherPlugin();
    explicit UrlLauncherPlugin(Config config);

    [[nodiscard]] QCoro::Task<bool> canLaunch(QString url) override;
    [[nodiscard]] QCoro::Task<bool> launch(QString url) override;

    // The scheme of a link that parses strictly and has one, lower-cased; empty otherwise.
    [[nodiscard]] static QString schemeOf(const QString& url);
    // Whether an installed application is registered for the scheme.
    [[nodiscard]] bool hasSchemeHandler(const QString& scheme) const;

private:
    Config m_config;
};

} // namespace velmor::platform
