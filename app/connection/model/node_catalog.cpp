// The catalogue's model and its selection: what the views read, the re-check after every
// load, and the selection's persistence.
#include "app/connection/model/node_catalog.h"

#include "app/account/model/account_seams.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"

#include <QPointer>

#include <exception>

namespace velmor::app {

namespace {

// Not owned. Set through setAppNodeCatalog and reset by the destructor of the catalogue it points
// to.
NodeCatalog* g_appCatalog = nullptr;

// The fields that make the runner's node map; none stands for "no node".
struct RunnerFields {
    std::optional<QString> ip;
    std::optional<QString> port;
    std::optional<QString> host;
    // Optional although Node holds a plain bool: "no node" then differs from a node with the
    // setting off.
    std::optional<bool> ipv6Enabled;
    std::optional<QString> tlsMode;
    std::optional<QString> dnsProtocol;
    std::optional<QString> linkupLimit;
    std::optional<QString> linkdownLimit;
    // setSelection compares the old and new fields with this to decide whether the runner needs
    // the node again. A setting the runner uses has to be listed here, or a change of it alone
    // goes unnoticed there.
    bool operator==(const RunnerFields&) const = default;
};

RunnerFields runnerFieldsOf(const std::optional<Node>& node)
{
    if (!node)
        return {};
    // The order must follow the members of RunnerFields; many share one type, so a swapped pair
    // would still compile.
    return {node->ip,      node->port,        node->host,        node->ipv6Enabled,
            node->tlsMode, node->dnsProtocol, node->linkupLimit, node->linkdownLimit};
}

// Rethrows the exception being handled to get at its text, so it may be called only from inside a
// catch block; elsewhere the bare throw ends the program.
void logFailure(const char* what)
{
    QString detail = QStringLiteral("unknown failure");
    try {
        throw;
    } catch (const std::exception& exception) {
        detail = QString::fromUtf8(exception.what());
    } catch (...) {
    }
    logDebug(LogMessage(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), detail)));
}

} // namespace

// restoreSelectedNode reads these same keys back, so a renamed key would lose selections already
// stored.
Json NodeSelection::toJson() const
{
    Json map = Json::object();
    map["type"] = optionalText(type);
    map["region"] = optionalText(region);
    map["selected"] = selected ? selected->toJson() : Json(nullptr);
    return map;
}

NodeCatalog::Dependencies NodeCatalog::fromServiceLocator()
{
    Dependencies dependencies;
    ServiceLocator& locator = serviceLocator();
    dependencies.apiClient = locator.get<ApiClient>();
    dependencies.connection = locator.get<ConnectionController>();
    dependencies.secureStore = locator.get<SecureStore>();
    // A lookup and not the service itself, since analytics may become ready only after the
    // catalogue is built; analytics() calls it when needed.
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    return dependencies;
}

// Without a request function of its own the catalogue sends through the API client. That fallback
// reads m_apiClient, which therefore has to be declared before m_request: members are initialised
// in declaration order, whatever the order written here.
NodeCatalog::NodeCatalog(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_apiClient(std::move(dependencies.apiClient)),
      m_request(dependencies.request ? std::move(dependencies.request) : requestThrough(m_apiClient)),
      m_connection(std::move(dependencies.connection)),
      m_secureStore(std::move(dependencies.secureStore)),
      m_analyticsLookup(std::move(dependencies.analytics)),
      m_userModel(std::move(dependencies.userModel)),
      m_speedTestTimeout(dependencies.speedTestTimeout),
      m_choiceSpeedTest(std::move(dependencies.choiceSpeedTest))
{
    spawn(resolveAliasFlag());
    if (dependencies.restoreAtCreation)
        spawn(restoreSelectedNode());
}

NodeCatalog::~NodeCatalog()
{
    // Only the registered catalogue resets the pointer; one that was already replaced must not
    // unregister its successor.
    if (g_appCatalog == this)
        g_appCatalog = nullptr;
}

QCoro::Task<void> NodeCatalog::resolveAliasFlag()
{
    QPointer<NodeCatalog> self(this);
    QString path = co_await appIconAssetPath(QString::fromUtf8(kAliasFlagTemplate));
    // The catalogue may be destroyed during any wait, which turns the QPointer null. The
    // coroutines here that touch members after a co_await check it first, and new waits need the
    // same check.
    if (!self)
        co_return;
    m_aliasFlagPath = std::move(path);
    notifyListeners();
}

// --- for the views

bool NodeCatalog::hasSelection() const
{
    // A selection can exist without a node, so both levels are tested.
    return m_selection && m_selection->selected;
}

QString NodeCatalog::selectedType() const
{
    // An empty text stands both for no selection and for a selection without a type.
    return m_selection ? m_selection->type.value_or(QString()) : QString();
}

QString NodeCatalog::selectedRegion() const
{
    return m_selection ? m_selection->region.value_or(QString()) : QString();
}

QString NodeCatalog::selectedNodeName() const
{
    return hasSelection() ? m_selection->selected->name.value_or(QString()) : QString();
}

QStringList NodeCatalog::regionCodeList() const
{
    QStringList codes;
    for (const QString& code : m_regionCodes)
        codes.append(code);
    return codes;
}

QStringList NodeCatalog::regionsOf(const QString& type) const
{
    const RegionNodes* regions = m_nodes.find(type);
    return regions ? regions->keys() : QStringList();
}

QString NodeCatalog::regionName(const QString& regionCode, const QString& language) const
{
    // An empty language means the app's current one. When the language or the region has no entry,
    // the code itself is returned as the name.
    const QString lang = language.isEmpty() ? appLanguage() : language;
    if (const OrderedGroups<QString>* names = m_regionNames.find(lang))
        if (const QString* name = names->find(regionCode))
            return *name;
    return regionCode;
}

QString NodeCatalog::flagAssetPath(const QString& regionCode) const
{
    const QString flag = flagCodeOf(regionCode);
    // Missing flags are kept by flag code, not region code, so one report covers all regions that
    // share the flag. With region masking on, the alias flag replaces every flag.
    if (m_missingFlags.count(flag) || RemoteConfig::regionMasking())
        return brandIconPath(QString::fromUtf8(kAliasFlagTemplate));
    return QStringLiteral("assets/images/flag/") + flag + QStringLiteral(".png");
}

// Replaces the masks of one type and leaves those of the others alone. Equal masks cause neither a
// write nor a notification.
void NodeCatalog::setMaskedNames(const QString& type, Json masks)
{
    const std::string key = toUtf8String(type);
    if (!m_maskedNodeNames.is_object())
        m_maskedNodeNames = Json::object();
    const auto current = m_maskedNodeNames.find(key);
    if (current != m_maskedNodeNames.end() && *current == masks)
        return;
    m_maskedNodeNames[key] = std::move(masks);
    // The whole map is written, not just this type, because all types share one storage key.
    // Nothing waits for the write, so views are told before it is known to have worked.
    if (m_secureStore)
        spawn(m_secureStore->write(QString::fromUtf8(kMaskedNamesKey), toQString(writeCompactJson(m_maskedNodeNames))));
    notifyListeners();
}

void NodeCatalog::markFlagMissing(const QString& flagCode)
{
    // Only the first report of a flag notifies; otherwise a view that reports it again on each
    // redraw would keep triggering itself.
    if (m_missingFlags.insert(flagCode).second)
        notifyListeners();
}

void NodeCatalog::setChoosing(bool value)
{
    if (m_choosing == value)
        return;
    m_choosing = value;
    notifyListeners();
}

void NodeCatalog::setSilentChoosing(bool value)
{
    if (m_silentChoosing == value)
        return;
    m_silentChoosing = value;
    notifyListeners();
}

// --- helpers

NodeCatalog::SessionFacts NodeCatalog::sessionFacts() const
{
    // Gathers what the catalogue needs to know about the user. When hasView comes back true, a
    // user model was there and the other facts were read from it; otherwise they keep their
    // defaults.
    SessionFacts facts;
    const ConfigSeams& seams = configSeams();
    facts.hasView = seams.hasViewContext && seams.hasViewContext();
    UserModel* model = facts.hasView && m_userModel ? m_userModel() : nullptr;
    if (!model) {
        facts.hasView = false;
        return facts;
    }
    facts.signedIn = model->isLoggedIn();
    facts.admin = model->hasRole(QStringLiteral("admin"));
    facts.token = model->session() ? model->session()->token : QString();
    facts.userType = model->userClass();
    // An administrator of class "vip" gets the user type "vip-admin".
    if (facts.admin)
        facts.userType += QStringLiteral("-admin");
    return facts;
}

std::shared_ptr<AnalyticsService> NodeCatalog::analytics()
{
    // The service is kept once found; until then each call asks again, and the result may be null.
    if (!m_analytics && m_analyticsLookup)
        m_analytics = m_analyticsLookup();
    return m_analytics;
}

bool NodeCatalog::tunnelDown() const
{
    // Without a connection controller the tunnel counts as down.
    return !m_connection || !m_connection->tunneled();
}

std::size_t NodeCatalog::enabledCount(const QString& type, const QString& region) const
{
    // Counts the enabled lists only; disabled nodes are held apart in m_disabledNodes. An unknown
    // type or region counts as 0.
    const RegionNodes* regions = m_nodes.find(type);
    const NodeList* list = regions ? regions->find(region) : nullptr;
    return list ? list->size() : 0;
}

// --- the selection

QCoro::Task<void> NodeCatalog::refreshSelection(bool retest, bool clearWhenMissing)
{
    // Checks the selection against the current lists. It looks for the selected node under the
    // same type and region, clears the selection when it is gone, and otherwise carries the user's
    // tunnel settings over to the fresh entry. A changed disabled flag selects the node anew, and
    // a speed test may follow in the background.
    QPointer<NodeCatalog> self(this);
    if (!m_selection)
        co_return;
    const QString type = m_selection->type.value_or(QString());
    const SessionFacts facts = sessionFacts();
    bool signedIn = false;
    if (facts.hasView) {
        signedIn = facts.signedIn;
        // Being signed in is required for a retest only when there is a view to tell; without one
        // the caller's wish stands.
        retest = retest && signedIn;
    }

    // Region -> the nodes that may stand for the selection, pointing into the lists so that
    // the user's settings carry over to the fresh node.
    OrderedGroups<std::vector<Node*>> candidates;
    if (RegionNodes* enabled = m_nodes.find(type))
        for (auto& [region, list] : *enabled)
            for (Node& node : list)
                candidates[region].push_back(&node);
    // An administrator may keep a disabled node selected; for others such a node counts as
    // missing.
    if (facts.hasView && facts.admin)
        if (RegionNodes* disabled = m_disabledNodes.find(type))
            for (auto& [region, list] : *disabled)
                for (Node& node : list)
                    candidates[region].push_back(&node);

    // No node of this type is known, which may only mean that the lists are not loaded yet, so the
    // caller decides whether that clears the selection.
    if (candidates.empty()) {
        if (clearWhenMissing)
            clearSelectedNode();
        co_return;
    }
    const QString region = m_selection->region.value_or(QString());
    const std::vector<Node*>* inRegion = m_selection->region ? candidates.find(region) : nullptr;
    if (!inRegion || !m_selection->selected) {
        clearSelectedNode();
        co_return;
    }

    // Refers into m_selection and is void once the selection is cleared or replaced, so it must
    // not be used after the waits below.
    const Node& selected = *m_selection->selected;
    Node* fresh = nullptr;
    for (Node* candidate : *inRegion) {
        // Without a known sign-in the id alone is enough, even if host, ip or port differ. The
        // first match wins, and enabled nodes come before disabled ones.
        if (Node::isSameNode(*candidate, selected) || (!signedIn && candidate->id == selected.id)) {
            fresh = candidate;
            break;
        }
    }

    if (!fresh) {
        co_await clearSelectedNodeAsync();
        if (!self)
            co_return;
        const NodeSeams& seams = nodeSeams();
        // The missing node is not among the enabled ones, so a single enabled node is already
        // enough to choose from. The count also guarantees that the list looked up here exists.
        if (retest && !m_choosing && enabledCount(type, region) > 0 && seams.chooseRegionSilently)
            co_await seams.chooseRegionSilently(type, region, m_nodes[type][region]);
        co_return;
    }

    // Writes into the list entry itself, so the catalogue's own list carries the settings as well
    // as the copy below.
    applyTunnelSettings(*fresh, tunnelSettingsOf(selected));
    // A copy: the lists may be replaced while the steps below wait.
    const Node freshNode = *fresh;

    // Only a flip of the disabled flag selects the node anew, and only for a signed-in user;
    // otherwise the selection keeps the record it has.
    if (m_selection->selected->disabled != freshNode.disabled && signedIn) {
        m_selection->selected->disabled = freshNode.disabled;
        co_await selectNode(type, region, freshNode);
        if (!self)
            co_return;
    }

    const NodeSeams& seams = nodeSeams();
    // The selection is looked at again because it may have changed while selectNode was waiting. A
    // disabled node is not tested.
    if (retest && !m_choosing && hasSelection() && !m_selection->selected->disabled && seams.speedTest) {
        const Node tested = *m_selection->selected;
        // Runs on its own, so refreshSelection ends without waiting for the result; the settings
        // go along to be compared afterwards.
        spawn(retestSelected(type, region, tested, tunnelSettingsOf(tested)));
    }
}

// Takes its arguments by value because it outlives the call that started it. A failed test clears
// the selection, a delayed node may give way to another, and changed tunnel settings are selected
// and stored.
QCoro::Task<void> NodeCatalog::retestSelected(QString type, QString region, Node selected, TunnelSettings remembered)
{
    QPointer<NodeCatalog> self(this);
    const std::optional<Node> tested = co_await nodeSeams().speedTest(selected, /*allowRetry=*/true);
    if (!self)
        co_return;
    // A copy of the hook, so that replacing it during the waits below does no harm.
    const auto chooseAgain = nodeSeams().chooseRegionSilently;
    if (!tested) {
        co_await clearSelectedNodeAsync();
        if (!self)
            co_return;
        // More than one, because the node that just failed may still be counted: with a count of 1
        // it could be the only choice.
        if (enabledCount(type, region) > 1 && !m_choosing && chooseAgain)
            co_await chooseAgain(type, region, m_nodes[type][region]);
        co_return;
    }
    // The user may have picked another node, or none, while the test ran; its result is then
    // dropped.
    if (!hasSelection() || !Node::isSameNode(*m_selection->selected, *tested))
        co_return;
    // A delay above 0 starts a new choice, but only with the tunnel down, so that a running
    // connection is not moved. With a delay of 35, three enabled nodes and no tunnel another
    // choice is made; an absent delay reads as 0 and keeps the node.
    if (tested->delayMs.value_or(0) > 0 && enabledCount(type, region) > 1 && !m_choosing && tunnelDown()) {
        if (chooseAgain)
            co_await chooseAgain(type, region, m_nodes[type][region]);
        co_return;
    }
    // A test that left the settings alone ends here, which spares a needless store and another
    // message to the controller.
    if (tunnelSettingsOf(*tested) == remembered)
        co_return;
    co_await selectNode(type, region, *tested);
}

void NodeCatalog::setSelection(std::optional<NodeSelection> selection)
{
    // Copied before the overwrite, since both the analytics defaults and the runner comparison
    // need the old node. This method neither stores the selection nor notifies the views; its
    // callers do that.
    const std::optional<Node> previous = m_selection ? m_selection->selected : std::nullopt;
    m_selection = std::move(selection);
    const std::optional<Node> current = m_selection ? m_selection->selected : std::nullopt;

    // The defaults name the node that was selected until now.
    if (const std::shared_ptr<AnalyticsService> service = analytics()) {
        Json parameters = Json::object();
        parameters["node_name"] = optionalText(previous ? previous->name : std::nullopt);
        parameters["node_type"] = optionalText(previous ? previous->type : std::nullopt);
        spawn(service->setDefaultParameters(std::move(parameters)));
    }

    // In helper mode the runner holds the node even while the tunnel is down, so a change
    // of what it would use is sent at once.
    if (m_connection && m_connection->helperMode() && tunnelDown()
        && !(runnerFieldsOf(previous) == runnerFieldsOf(current)))
        spawn(m_connection->setNode());
}

// Puts the node in force in memory first, then hands it to the controller, stores it and notifies
// the views last. The answer is false when a step threw or the catalogue went away, but true when
// only the store declined.
QCoro::Task<bool> NodeCatalog::selectNode(QString type, QString region, Node node)
{
    QPointer<NodeCatalog> self(this);
    try {
        setSelection(NodeSelection{type, region, node});
        if (m_connection)
            co_await m_connection->setNode();
        if (!self)
            co_return false;
        auto storing = storeSelection();
        const bool stored = co_await std::move(storing);
        if (!self)
            co_return false;
        notifyListeners();
        // A store that did not take it (a full disk) leaves the selection in force: the app
        // goes on with it, and the store's failure has told the user already.
        if (!stored)
            logDebug("node selection not stored");
        co_return true;
    } catch (...) {
        logFailure("node selection");
        co_return false;
    }
}

QCoro::Task<bool> NodeCatalog::storeSelection()
{
    if (!m_secureStore)
        co_return false;
    // Without a selection none is written in place of a text.
    const std::optional<QString> text =
        m_selection ? std::optional(toQString(writeCompactJson(m_selection->toJson()))) : std::nullopt;
    auto writing = m_secureStore->write(QString::fromUtf8(kSelectionKey), text);
    const bool stored = co_await std::move(writing);
    co_return stored;
}

// For callers that cannot wait; the clearing goes on in the background.
void NodeCatalog::clearSelectedNode()
{
    spawn(clearSelectedNodeAsync());
}

QCoro::Task<void> NodeCatalog::clearSelectedNodeAsync()
{
    // Before any host answered the list may be a stale cache: keep the user's choice.
    if (!ApiHosts::hostAnswered())
        co_return;
    QPointer<NodeCatalog> self(this);
    try {
        // The disconnect is started but not waited for, so the selection is dropped without
        // waiting for the tunnel to be down.
        if (m_connection)
            spawn(m_connection->disconnectAndWait());
        setSelection(std::nullopt);
        if (m_secureStore)
            static_cast<void>(co_await m_secureStore->write(QString::fromUtf8(kSelectionKey), std::nullopt));
    } catch (...) {
        logFailure("clearing the node selection");
    }
    // Reached after a failure as well: the selection may already be gone from memory even if the
    // store write threw, and the views have to show that.
    if (self)
        notifyListeners();
}

QCoro::Task<void> NodeCatalog::restoreSelectedNode()
{
    QPointer<NodeCatalog> self(this);
    if (!m_secureStore)
        co_return;
    // One try covers both parts, so an exception while restoring the selection also skips the
    // masked names.
    try {
        const std::optional<Json> stored = co_await m_secureStore->readJson(QString::fromUtf8(kSelectionKey));
        if (!self)
            co_return;
        if (stored && stored->is_object()) {
            const auto selected = stored->find("selected");
            // A selection stored without a node is not restored, not even its type and region.
            if (selected != stored->end() && !selected->is_null()) {
                // Only puts the selection in force; it came from the store and is not written
                // back.
                setSelection(NodeSelection{textOfKey(*stored, "type"), textOfKey(*stored, "region"),
                                           Node::fromJson(*selected)});
                // The lists are still empty here, so the selection stays.
                co_await refreshSelection(/*retest=*/true, /*clearWhenMissing=*/false);
                if (!self)
                    co_return;
                notifyListeners();
            }
        }

        const std::optional<QString> masked = co_await m_secureStore->read(QString::fromUtf8(kMaskedNamesKey));
        if (!self)
            co_return;
        // Built apart and assigned at the end, so that unreadable data leaves the present names
        // untouched. With nothing stored the result is an empty object.
        Json names = Json::object();
        if (masked) {
            const std::optional<Json> decoded = parseJsonOrNone(toUtf8String(*masked));
            // Ends in the catch below, which logs it; nothing reaches the caller.
            if (!decoded)
                throw std::runtime_error("the masked node names are no JSON");
            if (decoded->is_object()) {
                for (const auto& [type, entry] : decoded->items()) {
                    // Brings each type to a map of texts. An entry that is no object becomes an
                    // empty map, so {"vip": 5} is read as {"vip": {}}.
                    Json texts = Json::object();
                    if (entry.is_object())
                        for (const auto& [key, value] : entry.items())
                            texts[key] = toUtf8String(textForm(value));
                    names[type] = std::move(texts);
                }
            }
        }
        m_maskedNodeNames = std::move(names);
    } catch (...) {
        logFailure("restoring the node selection");
    }
}

// --- app-wide

NodeCatalog* appNodeCatalog()
{
    // Null before a catalogue is registered and again after the registered one is destroyed.
    return g_appCatalog;
}

void setAppNodeCatalog(NodeCatalog* catalog)
{
    g_appCatalog = catalog;
}

namespace {

void startRegionLoad(QPointer<NodeCatalog> catalog, const QString& language, OptionalTimeout timeout)
{
    if (!catalog)
        return;
    // Only language and time-out come from the hook; the other options keep their defaults.
    NodeCatalog::LoadRegionsOptions options;
    options.language = language;
    options.timeout = timeout;
    spawn(catalog->loadRegions(std::move(options)));
}

// The account deletion's step that forgets the selection; nothing once the catalogue is gone.
QCoro::Task<void> clearSelectionThrough(QPointer<NodeCatalog> catalog)
{
    if (!catalog)
        co_return;
    // Waited for, so that the account deletion goes on only after the clearing has ended.
    auto clearing = catalog->clearSelectedNodeAsync();
    co_await std::move(clearing);
}

// The catalogue's speed test behind the hook: the tested node, or none on failure.

QCoro::Task<std::optional<Node>> speedTestThrough(QPointer<NodeCatalog> catalog, Node node, bool allowRetry)
{
    if (!catalog)
        co_return std::nullopt;
    // Shared between this coroutine and the callback, so the slot stays valid for as long as
    // either holds it.
    auto tested = std::make_shared<std::optional<Node>>();
    auto test = catalog->speedTest(
        std::move(node), [tested](const Node& answered) { *tested = answered; }, [](const QString&) {}, allowRetry);
    const bool answered = co_await std::move(test);
    // The returned flag decides, not the slot, which is why the error callback above can stay
    // empty.
    if (!answered)
        co_return std::nullopt;
    const std::optional<Node> result = *tested;
    co_return result;
}

} // namespace

// Connects the app-wide hooks to this catalogue. They can outlive it, so they hold a QPointer
// instead of the reference and do nothing, or answer none, once it is gone.
void installNodeHooks(NodeCatalog& catalog)
{
    QPointer<NodeCatalog> pointer(&catalog);
    configSeams().loadNodeRegions = [pointer](const QString& language, OptionalTimeout timeout) {
        startRegionLoad(pointer, language, timeout);
    };
    installPublicIpHooks(catalog.connection());
    // Only the speed test is set here; chooseRegionSilently is not, and the selection code checks
    // that hook before calling it.
    nodeSeams().speedTest = [pointer](Node node, bool allowRetry) {
        return speedTestThrough(pointer, std::move(node), allowRetry);
    };
    accountSeams().clearSelectedNode = [pointer] { return clearSelectionThrough(pointer); };
    if (const std::shared_ptr<ConnectionController> connection = catalog.connection()) {
        connection->setSelectionReader([pointer]() -> std::optional<ConnectionController::SelectionView> {
            // None means that the catalogue is gone; a view without a node means that it exists
            // but nothing is selected.
            if (!pointer)
                return std::nullopt;
            const std::optional<NodeSelection>& selection = pointer->selection();
            return ConnectionController::SelectionView{selection ? selection->selected : std::nullopt};
        });
    }
}

} // namespace velmor::app
