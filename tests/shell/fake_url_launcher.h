// A URL launcher that takes web and mail links and records what it was asked to open, and
// the engine that hands it to the app as the platform's.
#pragma once

#include "app/foundation/services/service_environment.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/url_launcher.h"

#include <QStringList>
#include <QUrl>

#include <memory>

namespace velmor::app::testing {

class FakeUrlLauncher final : public engine::plugins::UrlLauncher {
public:
    QStringList asked;
    QStringList launched;
    bool launchAnswer = true;
    bool throwOnCanLaunch = false;

    QCoro::Task<bool> canLaunch(QString url) override
    {
        asked.append(url);
        if (throwOnCanLaunch)
            throw std::runtime_error("launcher broke");
        const QString scheme = QUrl(url).scheme();
        co_return scheme == QLatin1String("https") || scheme == QLatin1String("http")
            || scheme == QLatin1String("mailto");
    }
    QCoro::Task<bool> launch(QString url) override
    {
        launched.append(url);
        co_return launchAnswer;
    }
};

// Publishes a fake launcher in a registry of its own and makes it the app's platform.
class LauncherEnvironment {
public:
    LauncherEnvironment()
    {
        m_engine.registry().publish<engine::plugins::UrlLauncher>(launcher);
        ServiceEnvironment environment;
        environment.plugins = &m_engine.registry();
        setServiceEnvironment(environment);
    }
    ~LauncherEnvironment() { setServiceEnvironment(ServiceEnvironment{}); }
    LauncherEnvironment(const LauncherEnvironment&) = delete;
    LauncherEnvironment& operator=(const LauncherEnvironment&) = delete;

    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();

private:
    engine::Engine m_engine;
};

} // namespace velmor::app::testing
