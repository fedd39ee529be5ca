#pragma once

#include <QCoroTask>
#include <QString>

namespace velmor::engine::plugins {

// Hands links to the applications the desktop has for them (the browser for web links,
// the mail program for mailto: ...). Links are passed in their text form.
class UrlLauncher {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.UrlLauncher";

    virtual ~UrlLauncher() = default;

    // Whether some application on this machine would take the link. Never throws; false
    // for a link that does not parse or has no scheme.
    [[nodiscard]] virtual QCoro::Task<bool> canLaunch(QString url) = 0;

    // Starts opening the link in an outside application; true when that was started.
    [[nodiscard]] virtual QCoro::Task<bool> launch(QString url) = 0;
};

} // namespace velmor::engine::plugins
