/*
 * Turns the command line into a running app: the options are parsed, process-wide settings are put
 * in place, and the asynchronous start-up body is spawned while main returns to its caller. The
 * engine given to main is kept as a pointer without ownership, which hostEngine hands out, so the
 * engine has to stay alive as long as anything may ask for it. A driver removal branches off
 * before any part of the start-up is set going.
 */
#include "app/main/app_main.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/async_error.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/app_context.h"
#include "app/main/app_context_wiring.h"
#include "app/shell/desktop/toolkit_binding.h"
#include "app/main/register_services.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/text/heap_policy.h"
#include "app/main/startup.h"
#include "velmor/engine/engine.h"

namespace velmor::app {

namespace {

engine::Engine* g_engine = nullptr;

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

engine::Engine& hostEngine()
{
    Q_ASSERT(g_engine);
    return *g_engine;
}

StartArguments parseStartArguments(const QStringList& options)
{
    StartArguments start;
    if (options.isEmpty())
        return start;
    // Wins over a language option wherever it stands in the list; the language then stays unset.
    if (options.contains(QStringLiteral("--uninstallDriver"))) {
        start.uninstallDriver = true;
        return start;
    }
    const QString prefix = QStringLiteral("--lang=");
    for (const QString& option : options) {
        if (!option.startsWith(prefix))
            continue;
        const QString language = option.mid(prefix.size());
        if (language == QLatin1String("en") || language == QLatin1String("zh_hans"))
            start.language = language;
        // The first "--lang=" option decides even when its value is not accepted: "--lang=fr
        // --lang=en" leaves the language unset.
        break;
    }
    return start;
}

void uninstallDriver()
{
    ConnectionController::uninstallDriver(endProcess);
}

ServiceEnvironment serviceEnvironmentFor(engine::Engine& engine)
{
    const DeploymentSettings settings = DeploymentSettings::load();
    ServiceEnvironment environment;
    // Both pointers are borrowed from the engine, which must outlive the environment.
    environment.plugins = &engine.registry();
    environment.appMessenger = &engine.appMessenger();
    environment.appKey = settings.appKey();
    environment.appId = [] { return AppContext::appId(); };
    for (const AnalyticsProjectOptions& project : settings.analyticsOptions()) {
        AnalyticsOptions options;
        options.apiKey = utf8(project.apiKey);
        options.appId = utf8(project.appId);
        options.messagingSenderId = utf8(project.senderId);
        options.projectId = utf8(project.projectId);
        options.storageBucket = utf8(project.storageBucket);
        options.bundleId = utf8(project.bundleId);
        // Keyed by bundle id: a later project with the same id replaces the earlier one.
        environment.analyticsOptions[project.bundleId] = options;
    }
    return environment;
}

int main(engine::Engine& engine, const QStringList& arguments)
{
    applyHeapPolicy();
    g_engine = &engine;
    const StartArguments start = parseStartArguments(arguments.mid(1));
    if (start.uninstallDriver) {
        uninstallDriver();
        return 0;
    }
    // The language, the seams and the error handler come before the spawn, since the body can
    // begin running as soon as it is called.
    setStartLanguageOverride(start.language);
    connectAppContextSeams();
    setAsyncErrorHandler(reportAsyncStartupError);
    spawn(runMainBody());
    return 0;
}

} // namespace velmor::app
