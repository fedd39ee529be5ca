// NodeCatalog's region choice: the permission check, the speed tests of a region's nodes
// into four buckets, the one-second picker and the three endings (chosen, no server,
// cancelled), and the silent run of the catalogue's re-check.
#include "app/connection/model/region_choice.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/location_dialogs.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

namespace velmor::app {

namespace {

using namespace std::chrono_literals;

constexpr QRgb kNoServerAccent = 0xFFF44336u;

bool isFreeType(const QString& type)
{
    return type == QLatin1String("free") || type == QLatin1String("free_signup");
}

// Shows the refusal and, once it closed, what its answer leads to.
QCoro::Task<void> refuseRegion(NavigationContext context, RegionRefusal refusal)
{
    if (refusal == RegionRefusal::Svip) {
        auto shown = svipLocationNotAllowedDialog(context);
        const RouteValue answer = co_await std::move(shown);
        showLocationUpgradeResult(context, answer, RouteValue(RouteMap{{QStringLiteral("type"), RouteValue("vip")}}));
        co_return;
    }
    auto shown = vipLocationNotAllowedDialog(context);
    const RouteValue answer = co_await std::move(shown);
    showLocationUpgradeResult(context, answer);
}

// Closes the page the choice was started from once the progress dialog has gone, so the
// user lands back where the nodes page was opened.
QCoro::Task<void> leaveChoicePage(std::shared_ptr<RegionChoice> run)
{
    const Completer<RouteValue> closed = run->progressClosed;
    (void)co_await closed;
    if (!run->context.mounted())
        co_return;
    NavigatorStack* navigator = run->context.navigator();
    const std::shared_ptr<RouteEntry> page = run->context.entry();
    if (navigator && page && navigator->top() == page)
        navigator->pop();
}

QCoro::Task<void> showNoServer(NavigationContext context)
{
    MessageDialogOptions options;
    options.title = shellSeams().translate(QStringLiteral("region_no_server"), std::nullopt);
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(kNoServerAccent);
    auto shown = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(shown);
}

QCoro::Task<void> chooseSilentlyThrough(QPointer<NodeCatalog> catalog, QString type, QString region, NodeList nodes)
{
    if (!catalog)
        co_return;
    auto choosing = catalog->chooseRegionSilently(std::move(type), std::move(region), std::move(nodes));
    co_await std::move(choosing);
}

} // namespace

RegionRefusal regionRefusalFor(const QString& type, bool hasSession, const QString& accessType, bool admin)
{
    if (isFreeType(type) || admin)
        return RegionRefusal::None;
    if (!hasSession)
        return RegionRefusal::Vip;
    const QString access = accessType.isEmpty() ? QStringLiteral("free") : accessType;
    if (type == QLatin1String("regular"))
        return access != QLatin1String("free") ? RegionRefusal::None : RegionRefusal::Vip;
    if (type == QLatin1String("vip"))
        return access == QLatin1String("vip") ? RegionRefusal::None : RegionRefusal::Svip;
    return RegionRefusal::None;
}

int ispMismatchPenaltyMs()
{
    const std::optional<QString> text = RemoteConfig::value(QStringLiteral("isp_mismatch_delay"));
    bool ok = false;
    const int value = text ? text->toInt(&ok, 10) : 0;
    return ok ? value : kDefaultIspMismatchPenaltyMs;
}

QCoro::Task<void> NodeCatalog::chooseRegion(QString type, QString region, NodeList nodes, NavigationContext context,
                                            bool silent)
{
    if (m_choosing)
        co_return;
    QPointer<NodeCatalog> self(this);

    UserModel* model = m_userModel ? m_userModel() : nullptr;
    const bool hasSession = model && model->session();
    const QString accessType = hasSession ? model->session()->type : QString();
    const bool admin = model && model->hasRole(QStringLiteral("admin"));
    const RegionRefusal refusal = regionRefusalFor(type, hasSession, accessType, admin);
    if (refusal != RegionRefusal::None) {
        if (!silent)
            spawn(refuseRegion(context, refusal));
        co_return;
    }

    auto run = std::make_shared<RegionChoice>();
    run->type = std::move(type);
    run->region = std::move(region);
    run->nodes = std::move(nodes);
    run->context = std::move(context);
    run->silent = silent;
    if (silent) {
        setSilentChoosing(true);
    } else {
        m_choosing = true;
        m_silentChoosing = false;
        notifyListeners();
        const QString message = shellSeams().translate(QStringLiteral("region_select"), std::nullopt);
        const QString cancelLabel = shellSeams().translate(QStringLiteral("cancel_node_test"), std::nullopt);
        auto showing = run->progress.show(run->context, message.isEmpty() ? std::nullopt : std::optional(message),
                                          cancelLabel);
        spawn(std::move(showing), this, [this, run](RouteValue answer) {
            run->progressClosed.complete(answer);
            cancelRegionChoice(run, answer);
        });
    }

    run->wasTunneled = m_connection && m_connection->tunneled();
    if (run->wasTunneled) {
        auto switchingOff = m_connection->disconnectAndWait(/*notify=*/false);
        co_await std::move(switchingOff);
        if (!self)
            co_return;
    }
    // The tests run while the ISP is being found; their answers join the buckets once the
    // keyword is known (bucketTestedNode waits for it).
    std::vector<QCoro::Task<bool>> tests = startRegionSpeedTests(run);
    if (m_connection) {
        // Only a node that lists the ISPs it serves can match a keyword: without one in the
        // region every keyword sorts the nodes alike, and the lookup need not be waited for.
        const bool anyIspList = std::any_of(run->nodes.begin(), run->nodes.end(), [](const Node& node) {
            return node.ispList && !node.ispList->isEmpty();
        });
        if (anyIspList) {
            auto isp = withTimeout(m_connection->awaitIsp(), kRegionIspWait);
            (void)co_await std::move(isp);
            if (!self)
                co_return;
        } else {
            spawn(m_connection->awaitIsp());
        }
        run->ispKeyword = m_connection->effectiveIspKeyword();
    }
    const QString keyword = run->ispKeyword;
    run->anyNodeMatches = !keyword.isEmpty() && std::any_of(run->nodes.begin(), run->nodes.end(),
                                                           [&keyword](const Node& node) { return node.matchesIsp(keyword); });
    run->ispMismatchPenalty = ispMismatchPenaltyMs();
    run->ispKnown.complete();
    if (run->cancelled)
        co_return;

    run->pickerTimer = clock().repeating(
        kRegionPickerPeriod, [this, run] { spawn(pickFromBuckets(run)); }, this);
    auto allTests = whenAll(std::move(tests));
    std::vector<bool> results = co_await std::move(allTests);
    if (!self)
        co_return;
    run->testResults = std::move(results);
    // Every test has ended and no node is on its way into a bucket: the buckets hold all
    // the run will ever have, so the pick need not wait for the next tick.
    if (run->pickerActive() && !run->selecting && run->waitingCount < 1 && run->hasBucketedNode())
        spawn(pickFromBuckets(run));

    // Grace rounds: the picker still has ticks to take the last nodes before the run gives
    // up waiting; rounds in which a node is on its way into a bucket do not count.
    run->graceTicks = kRegionGraceTicks;
    while (run->pickerActive() && run->graceTicks >= 0) {
        if (run->waitingCount < 1)
            --run->graceTicks;
        co_await delay(kRegionPickerPeriod);
        if (!self)
            co_return;
    }
    // A run that switched the tunnel off and did not switch it on again says so.
    if (m_connection)
        m_connection->announceTunnelState();
}

std::vector<QCoro::Task<bool>> NodeCatalog::startRegionSpeedTests(std::shared_ptr<RegionChoice> run)
{
    QPointer<NodeCatalog> self(this);
    std::vector<QCoro::Task<bool>> tests;
    tests.reserve(run->nodes.size());
    for (const Node& node : run->nodes) {
        auto onSuccess = [self, run](const Node& tested) {
            if (self)
                spawn(self->bucketTestedNode(run, tested));
        };
        if (m_choiceSpeedTest)
            tests.push_back(m_choiceSpeedTest(node, std::move(onSuccess)));
        else
            tests.push_back(speedTest(node, std::move(onSuccess), {}, /*retry=*/true));
    }
    return tests;
}

QCoro::Task<void> NodeCatalog::bucketTestedNode(std::shared_ptr<RegionChoice> run, Node node)
{
    if (!run->ispKnown.isCompleted()) {
        // Counted as on its way, so the run cannot end before the node has its bucket.
        ++run->waitingCount;
        const Completer<void> known = run->ispKnown;
        co_await known;
        --run->waitingCount;
    }
    const bool match = !run->ispKeyword.isEmpty() && node.matchesIsp(run->ispKeyword);
    const qint64 delayMs = node.delayMs.value_or(0);
    const std::size_t bucket = match ? (delayMs < 1 ? 0 : 2) : (delayMs < 1 ? 1 : 3);
    const qint64 penalty = !match && run->anyNodeMatches ? run->ispMismatchPenalty : 0;
    if (penalty >= 1)
        node.mismatchPenaltyMs = static_cast<int>(penalty);
    else
        node.mismatchPenaltyMs.reset();
    updateNodeRecords(node);
    notifyListeners();

    const qint64 wait = delayMs + penalty;
    if (wait < 1) {
        run->buckets[bucket].push_back(std::move(node));
        co_return;
    }
    ++run->waitingCount;
    co_await delay(std::chrono::milliseconds(wait));
    run->buckets[bucket].push_back(std::move(node));
    co_await delay(kBucketSettleTime);
    --run->waitingCount;
}

QCoro::Task<void> NodeCatalog::pickFromBuckets(std::shared_ptr<RegionChoice> run)
{
    QPointer<NodeCatalog> self(this);
    while (run->selecting) {
        co_await delay(kSelectingPoll);
        if (!self)
            co_return;
    }
    // A silent run gives way to the user's own choice and to a selection made meanwhile.
    if (run->silent && (m_choosing || m_selection)) {
        run->pickerTimer.cancel();
        setSilentChoosing(false);
        run->selecting = false;
        co_return;
    }
    if (!run->pickerActive())
        co_return;

    const auto bucket = std::find_if(run->buckets.begin(), run->buckets.end(),
                                     [](const NodeList& list) { return !list.empty(); });
    if (bucket != run->buckets.end()) {
        run->selecting = true;
        // A picked node stays in its bucket: a failed selection may pick it again.
        QRandomGenerator generator = QRandomGenerator::securelySeeded();
        const Node picked = (*bucket)[generator.bounded(static_cast<quint32>(bucket->size()))];
        auto selecting = selectNode(run->type, run->region, picked);
        const bool selected = co_await std::move(selecting);
        if (!self)
            co_return;
        if (!selected || !run->pickerActive()) {
            run->selecting = false;
        } else {
            auto chosen = onRegionChosen(run);
            co_await std::move(chosen);
            if (!self)
                co_return;
        }
    }
    if (run->pickerActive() && run->testResults && run->waitingCount < 1)
        onNoServerInRegion(run);
}

QCoro::Task<void> NodeCatalog::onRegionChosen(std::shared_ptr<RegionChoice> run)
{
    QPointer<NodeCatalog> self(this);
    run->pickerTimer.cancel();
    setSilentChoosing(false);
    run->selecting = false;
    setChoosing(false);

    if (run->wasTunneled && tunnelDown() && m_connection) {
        if (UserModel* model = m_userModel ? m_userModel() : nullptr) {
            StatusRefreshOptions options;
            options.used = true;
            const std::optional<Node> selected = m_selection ? m_selection->selected : std::nullopt;
            if (selected && selected->type)
                options.node = selected->name.value_or(QString()) + QLatin1Char('|') + *selected->type;
            spawn(model->refreshUserStatus(std::move(options)));
        }
        auto switchingOn = m_connection->turnOn(/*markVerified=*/true);
        (void)co_await std::move(switchingOn);
        if (!self)
            co_return;
        spawn(desktopSeams().updateTrayMenu());
    }
    if (!run->silent)
        spawn(leaveChoicePage(run));
    run->progress.dismiss();
}

void NodeCatalog::onNoServerInRegion(const std::shared_ptr<RegionChoice>& run)
{
    run->pickerTimer.cancel();
    setSilentChoosing(false);
    clearSelectedNode();
    run->selecting = false;
    setChoosing(false);
    if (run->wasTunneled && m_connection)
        emit m_connection->changed();
    run->progress.dismiss();
    if (run->silent || !run->context.mounted())
        return;

    const std::shared_ptr<RemoteLogService> remoteLog = m_connection ? m_connection->remoteLog() : nullptr;
    if (remoteLog && remoteLog->isReported(QStringLiteral("node_error_region"))) {
        Json names = Json::array();
        Json hosts = Json::array();
        for (const Node& node : run->nodes) {
            names.push_back(optionalText(node.name));
            hosts.push_back(optionalText(node.host));
        }
        Json event = Json::object();
        event["region"] = toUtf8String(run->region);
        event["message"] = toUtf8String(QStringLiteral("No server in the region: ") + run->type + QStringLiteral(" - ")
                                        + run->region);
        event["node_name"] = std::move(names);
        event["node_host"] = std::move(hosts);
        spawn(remoteLog->report(std::move(event)));
    }
    spawn(showNoServer(run->context));
}

void NodeCatalog::cancelRegionChoice(const std::shared_ptr<RegionChoice>& run, const RouteValue& result)
{
    if (!isConfirmed(result))
        return;
    // Tests still running finish unobserved; the tunnel stays as the run left it, and the
    // listeners hear so.
    run->cancelled = true;
    run->pickerTimer.cancel();
    run->selecting = false;
    setChoosing(false);
    if (m_connection)
        m_connection->announceTunnelState();
}

QCoro::Task<void> NodeCatalog::chooseRegionSilently(QString type, QString region, NodeList nodes)
{
    const ConfigSeams& seams = configSeams();
    if (!seams.hasViewContext || !seams.hasViewContext())
        co_return;
    const std::optional<NavigationContext> root = rootNavigatorKey().currentContext();
    if (!root)
        co_return;
    QPointer<NodeCatalog> self(this);
    std::optional<NodeSelection> remembered = m_selection;
    setSelection(std::nullopt);
    auto choosing = chooseRegion(std::move(type), std::move(region), std::move(nodes), *root, /*silent=*/true);
    co_await std::move(choosing);
    if (!self)
        co_return;
    if (!m_selection && remembered) {
        // Back in memory and in the store: the no-server ending cleared both.
        setSelection(std::move(remembered));
        auto storing = storeSelection();
        const bool stored = co_await std::move(storing);
        if (!self)
            co_return;
        if (!stored)
            logDebug("node selection not stored");
    }
    notifyListeners();
}

void installNodeChoiceHooks(NodeCatalog& catalog)
{
    QPointer<NodeCatalog> pointer(&catalog);
    nodeSeams().chooseRegionSilently = [pointer](QString type, QString region, NodeList nodes) {
        return chooseSilentlyThrough(pointer, std::move(type), std::move(region), std::move(nodes));
    };
}

} // namespace velmor::app
