/*
 * Small steps that tie the account pages to the brand assets, the remote configuration, the node
 * catalogue, the account hooks and the navigator. A step wrapped in spawn returns to its caller at
 * once, while one that gives a task completes with the work it awaits. A catalogue, hook or
 * navigator that is not there turns its step into a no-op, so callers need no check of their own.
 */
#include "app/account/screens/page_steps.h"

#include "app/account/model/account_seams.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/account/model/input_rules.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/clipboard.h"
#include "app/shell/desktop/install_params.h"

namespace velmor::app {

using namespace std::chrono_literals;

QCoro::Task<void> resolvePageLogo(AliveFlag alive, std::function<void(QUrl)> apply)
{
    const QString path = co_await appIconAssetPath(QString::fromLatin1(kAccountLogoTemplate));
    // The test has to follow the await: the page can close while the path is being resolved, and
    // apply must not run then.
    if (alive)
        apply(assetUrl(path));
}

QString codePageMode(const QString& type)
{
    return QString::fromLatin1(type == QLatin1String(kModePassSet) ? kModePassSet : kModeRegister);
}

void copyWithNotice(const NavigationContext& context, const QString& text)
{
    spawn(copyToClipboard(context, text));
}

QCoro::Task<void> reloadRecentConfig()
{
    return RemoteConfig::refresh(60s);
}

void startNodeReload()
{
    if (NodeCatalog* catalog = appNodeCatalog())
        spawn(catalog->loadNodes());
}

QCoro::Task<void> reloadNodeCatalog()
{
    if (NodeCatalog* catalog = appNodeCatalog()) {
        auto loading = catalog->loadNodes();
        co_await std::move(loading);
    }
}

QCoro::Task<Json> rereadInstallParams()
{
    auto reading = readInstallParamsFromClipboard();
    co_await std::move(reading);
    co_return installParams();
}

void startPublicIpLookup()
{
    if (const auto& lookUp = nodeSeams().lookUpPublicIp)
        spawn(lookUp(std::nullopt));
}

void startClearingNodeSelection()
{
    if (NodeCatalog* catalog = appNodeCatalog())
        catalog->clearSelectedNode();
}

QCoro::Task<void> loadSessionAccesses(QString token)
{
    if (const auto& load = accountSeams().loadAccesses) {
        auto loading = load(std::move(token));
        co_await std::move(loading);
    }
}

void closeUntilPrevious(const NavigationContext& context, const QString& prev)
{
    NavigatorStack* navigator = context.navigator();
    if (!navigator)
        return;
    // Entries without a name never match. With the stack home, login, recovery, code and prev
    // "login", this pops code and recovery, and the pop below then removes login, leaving home on
    // top.
    navigator->popUntil([&prev](const RouteEntry& entry) { return entry.name() && *entry.name() == prev; });
    if (navigator->canPop())
        navigator->pop();
}

} // namespace velmor::app
