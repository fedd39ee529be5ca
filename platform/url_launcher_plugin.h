#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

#include "velmor/engine/plugins/url_launcher.h"

namespace velmor::platform {

// Links go to the desktop's handlers through QDesktopServices. Linux has no general "can
// this be opened" query, so a link counts as openable when it parses, has a scheme, and is
// a web or mail link or names a scheme some installed application declares itself the
// handler of (x-scheme-handler/<scheme> in mimeapps.list, mimeinfo.cache or a desktop
// entry's MimeType).
//
// A link is opened by the desktop's opener program (xdg-open on PATH) and counts as opened
// only when that program says so: an exit status other than 0 ("no method available" on a
// desktop without a browser) is a failed opening. An opener still running after a bound
// has started a browser that keeps it waiting; that link counts as opened. Without such a
// program, or without a desktop (the offscreen and minimal platforms), the link goes to
// QDesktopServices and the URL handlers the app gave it.
class UrlLauncherPlugin final : public engine::plugins::UrlLauncher {
public:
    struct Config {
        // Folders holding mimeapps.list (the user's first); empty means the XDG defaults.
        QStringList configFolders;
        // Folders holding desktop entries and mimeinfo.cache; empty means the XDG defaults.
        QStringList applicationFolders;
        // What actually opens a link; empty means the desktop's opener program below.
        std::function<bool(const QUrl&)> opener;
        // The opener program, handed the link as its one argument; empty means xdg-open
        // found on PATH on a desktop, and QDesktopServices::openUrl otherwise.
        QString openerProgram;
        // How long the opener program's exit status is waited for (on the app's clock).
        std::chrono::milliseconds openerBound{std::chrono::seconds(3)};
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
