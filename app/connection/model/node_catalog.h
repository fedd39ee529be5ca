// The app-wide model of all nodes: the node list grouped by node type and region, the
// region names per language and the per-region data, and the user's current selection
// (node type, region, node), kept in the secure store and re-checked after every reload.
// The list and the region names go to the secure store only when they changed, and the
// stored names are read once per store.
//
// Loading never fails towards its callers: before any service host has answered, the last
// list kept in the secure store stands in for the service; a failing reload leaves the
// previous content in place. Everything runs on the UI thread; the API client's in-flight
// marks keep two overlapping loads from fetching twice.
#pragma once

#include "app/connection/model/node.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/node_state.h"
#include "app/foundation/text/json.h"
#include "app/foundation/transport/api_client.h"

#include <QCoroTask>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmor::app {

class AnalyticsService;
class ApiClient;
class ConnectionController;
class NavigationContext;
class RouteValue;
class SecureStore;
class UserModel;
struct RegionChoice;

using OptionalMs = std::optional<std::chrono::milliseconds>;

// A map that keeps its keys in first-insertion order. The catalogue's groups are small
// (a handful of types, a few dozen regions), so a linear look-up beats hashing here.
template <class V>
class OrderedGroups {
public:
    using Entry = std::pair<QString, V>;

    // The entry for `key`, appended empty on first use.
    V& operator[](const QString& key)
    {
        for (Entry& entry : m_entries)
            if (entry.first == key)
                return entry.second;
        m_entries.emplace_back(key, V{});
        return m_entries.back().second;
    }
    [[nodiscard]] const V* find(const QString& key) const
    {
        for (const Entry& entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    [[nodiscard]] V* find(const QString& key)
    {
        for (Entry& entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    [[nodiscard]] bool contains(const QString& key) const { return find(key) != nullptr; }
    [[nodiscard]] QStringList keys() const
    {
        QStringList result;
        for (const Entry& entry : m_entries)
            result.append(entry.first);
        return result;
    }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }
    [[nodiscard]] auto begin() const { return m_entries.begin(); }
    [[nodiscard]] auto end() const { return m_entries.end(); }
    [[nodiscard]] auto begin() { return m_entries.begin(); }
    [[nodiscard]] auto end() { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

using NodeList = std::vector<Node>;
// Region code -> nodes, in list order.
using RegionNodes = OrderedGroups<NodeList>;
// Node type -> region code -> nodes.
using NodeGroups = OrderedGroups<RegionNodes>;

// Whether some region of `type` holds a node.
[[nodiscard]] inline bool hasNodesOfType(const NodeGroups& groups, const QString& type)
{
    const RegionNodes* regions = groups.find(type);
    if (!regions)
        return false;
    for (const auto& [region, list] : *regions)
        if (!list.empty())
            return true;
    return false;
}
// Language -> region code -> name.
using RegionNames = OrderedGroups<OrderedGroups<QString>>;

// The current choice: node type, region and the node itself.
struct NodeSelection {
    std::optional<QString> type;
    std::optional<QString> region;
    std::optional<Node> selected;

    // {"type", "region", "selected": Node::toJson}, as the secure store keeps it.
    [[nodiscard]] Json toJson() const;
};

// The enabled and the disabled nodes of one list, and the set of its region codes.
struct GroupedNodes {
    NodeGroups nodes;
    NodeGroups disabledNodes;
    std::set<QString> regionCodes;
};
// Groups a node list: items that are no map, or whose node has no type or no region, are
// skipped.
[[nodiscard]] GroupedNodes groupNodeList(const Json& rawNodes);
// Adds one node of a list to its groups; skipped without a type or a region.
void addToGroups(GroupedNodes& grouped, Node node);

// A fetched node list: its JSON text (the service's own text of it, or the compact text of
// a list that came another way: a legacy reply, the kept list) and its nodes grouped.
struct FetchedNodeList {
    std::string text;
    GroupedNodes grouped;
};

// The region code's flag code: the part before the first "_", lower-cased, "tw" read as
// "cn".
[[nodiscard]] QString flagCodeOf(const QString& regionCode);

// Operations of other rooms that the catalogue starts or reads, each set by its owner. The
// country and public-IP hooks are set by installPublicIpHooks; by default no country is
// known and none is chosen by hand, and the public-IP lookup completes at once.
// installNodeHooks sets the speed test to the catalogue's; installNodeChoiceHooks the
// silent region choice.
struct NodeSeams {
    // --- public IP, country and ISP (the country selection and the controller)
    std::function<QString()> effectiveCountry;
    std::function<QString()> detectedCountry;
    std::function<bool()> countryChosenByHand;
    // ConnectionController.lookUpPublicIp with the time-out.
    std::function<QCoro::Task<void>(OptionalMs timeout)> lookUpPublicIp;

    // --- node choice
    // NodeCatalog.chooseRegionSilently for a type, a region and its enabled nodes. Set by
    // installNodeChoiceHooks.
    std::function<QCoro::Task<void>(QString type, QString region, NodeList nodes)> chooseRegionSilently;

    // --- node speed test
    // NodeCatalog::speedTest of one node: the tested node (with its results) on success,
    // none on failure. Set by installNodeHooks.
    std::function<QCoro::Task<std::optional<Node>>(Node node, bool allowRetry)> speedTest;
};

[[nodiscard]] NodeSeams& nodeSeams();
// Every hook back to its default, for tests.
void resetNodeSeams();

// How the catalogue sends a request: ApiClient::request, or a stand-in of it in tests.
using NodeRequest = std::function<QCoro::Task<ReplyEnvelope>(QString path, RequestOptions options)>;
[[nodiscard]] NodeRequest requestThrough(std::shared_ptr<ApiClient> apiClient);

// One node-list request: the node list, or an exception (an ApiException with the
// service's reason, or one built from the error map). Before any host answered, the list
// kept in the secure store stands in for a failed request. The current reply's list is
// read into nodes while the reply is read (readNodeListReply), never built as JSON.
QCoro::Task<FetchedNodeList> fetchNodeList(NodeRequest request, OptionalMs timeout, QString token, QString userType,
                                std::shared_ptr<SecureStore> secureStore);
// Region code -> name for the language. A failed request throws once a host has answered;
// before that it gives the kept names of the language, or an empty map.
QCoro::Task<Json> fetchRegions(NodeRequest request, QString language, OptionalMs timeout,
                               std::shared_ptr<SecureStore> secureStore);
// Region code -> map of that region's data; a failed request as for fetchRegions, with the
// kept region data as the fallback.
QCoro::Task<Json> fetchRegionData(NodeRequest request, std::shared_ptr<SecureStore> secureStore);

struct NodeLoadOptions {
    bool force = false;
    bool retest = false;
    OptionalMs timeout = std::nullopt;
};

struct RegionLoadOptions {
    // The cross-language cache of an outer call; none for the outer call itself.
    std::optional<Json> allLanguages = std::nullopt;
    OptionalMs timeout = std::nullopt;
    // Default: the current language.
    std::optional<QString> language = std::nullopt;
    bool force = false;
};

class NodeCatalog : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NodeCatalog)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectedType READ selectedType NOTIFY changed)
    Q_PROPERTY(QString selectedRegion READ selectedRegion NOTIFY changed)
    Q_PROPERTY(QString selectedNodeName READ selectedNodeName NOTIFY changed)
    Q_PROPERTY(QStringList nodeTypes READ nodeTypes NOTIFY changed)
    Q_PROPERTY(QStringList regionCodes READ regionCodeList NOTIFY changed)
    Q_PROPERTY(bool choosing READ choosing NOTIFY changed)
    Q_PROPERTY(bool silentChoosing READ silentChoosing NOTIFY changed)
    Q_PROPERTY(QString aliasFlagPath READ aliasFlagPath NOTIFY changed)

public:
    // Secure-store keys.
    static constexpr const char* kNodesKey = "nodes";
    static constexpr const char* kSelectionKey = "node";
    static constexpr const char* kRegionNamesKey = "remoteRegions";
    static constexpr const char* kRegionDataKey = "regionData";
    static constexpr const char* kMaskedNamesKey = "maskedNoded";
    // Fetch markers and in-flight marks.
    static constexpr const char* kNodeListMarker = "node_list";
    static constexpr const char* kRegionsMarker = "node_regions";
    static constexpr const char* kRegionDataSuffix = "_misc";
    static constexpr const char* kAliasFlagTemplate = "assets/images/alias/{{source}}/flag.png";

    struct Dependencies {
        std::shared_ptr<ApiClient> apiClient;
        // Empty: apiClient->request.
        NodeRequest request;
        std::shared_ptr<ConnectionController> connection;
        std::shared_ptr<SecureStore> secureStore;
        // Looked up until it gives one.
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // The account model of the view tree: the app's account model.
        std::function<UserModel*()> userModel = appUserModel;
        // Start restoreSelectedNode at creation (the app does; tests may start it).
        bool restoreAtCreation = true;
        // The bound of one speed-test attempt; none: the deployment setting.
        std::optional<std::chrono::milliseconds> speedTestTimeout;
        // How the region choice tests one node (onSuccess before true); empty: speedTest
        // with a second attempt allowed.
        std::function<QCoro::Task<bool>(Node node, std::function<void(const Node&)> onSuccess)> choiceSpeedTest;
    };
    [[nodiscard]] static Dependencies fromServiceLocator();

    using LoadNodesOptions = NodeLoadOptions;
    using LoadRegionsOptions = RegionLoadOptions;

    explicit NodeCatalog(Dependencies dependencies, QObject* parent = nullptr);
    ~NodeCatalog() override;

    [[nodiscard]] const std::shared_ptr<ConnectionController>& connection() const { return m_connection; }

    // --- contents
    [[nodiscard]] const NodeGroups& nodes() const { return m_nodes; }
    [[nodiscard]] const NodeGroups& disabledNodes() const { return m_disabledNodes; }
    // The list as fetched (parsed from its kept text).
    [[nodiscard]] Json rawNodes() const;
    [[nodiscard]] const RegionNames& regionNames() const { return m_regionNames; }
    [[nodiscard]] const OrderedGroups<qint64>& regionWeights() const { return m_regionWeights; }
    [[nodiscard]] const std::set<QString>& regionCodes() const { return m_regionCodes; }
    [[nodiscard]] const std::set<QString>& missingFlags() const { return m_missingFlags; }
    [[nodiscard]] const std::optional<NodeSelection>& selection() const { return m_selection; }
    // Node type -> (text -> text); the region list fills and saves it.
    [[nodiscard]] Json& maskedNodeNames() { return m_maskedNodeNames; }
    // Replaces the masks of `type`; when they changed, writes the whole map to the secure
    // store and notifies.
    void setMaskedNames(const QString& type, Json masks);

    // --- for the views
    [[nodiscard]] bool hasSelection() const;
    [[nodiscard]] QString selectedType() const;
    [[nodiscard]] QString selectedRegion() const;
    [[nodiscard]] QString selectedNodeName() const;
    [[nodiscard]] QStringList nodeTypes() const { return m_nodes.keys(); }
    [[nodiscard]] QStringList regionCodeList() const;
    // Region codes of a node type, in list order.
    Q_INVOKABLE [[nodiscard]] QStringList regionsOf(const QString& type) const;
    // The region's name in the language (default: the current one); the code when unknown.
    Q_INVOKABLE [[nodiscard]] QString regionName(const QString& regionCode, const QString& language = QString()) const;
    Q_INVOKABLE [[nodiscard]] QString flagAssetPath(const QString& regionCode) const;
    // A flag image that failed to load: from now on its regions show the alias flag.
    void markFlagMissing(const QString& flagCode);
    [[nodiscard]] bool choosing() const { return m_choosing; }
    [[nodiscard]] bool silentChoosing() const { return m_silentChoosing; }
    void setChoosing(bool value);
    void setSilentChoosing(bool value);
    [[nodiscard]] const QString& aliasFlagPath() const { return m_aliasFlagPath; }

    // --- loading; none of these fails
    QCoro::Task<void> loadNodes(LoadNodesOptions options = {});
    QCoro::Task<void> loadRegions(LoadRegionsOptions options = {});
    QCoro::Task<void> loadRegionData();

    // --- the selection
    QCoro::Task<void> refreshSelection(bool retest, bool clearWhenMissing = true);
    void setSelection(std::optional<NodeSelection> selection);
    // Selects, tells the controller, stores; false when the selection or the controller
    // failed (what was done stays). A store that does not take it changes nothing here: the
    // selection stays in force for the run, only not kept for the next.
    QCoro::Task<bool> selectNode(QString type, QString region, Node node);
    // Writes the selection held now under "node" (deletes the key without one); false when
    // the store did not take it.
    QCoro::Task<bool> storeSelection();
    // Started, not awaited; clearSelectedNodeAsync awaits the same steps.
    void clearSelectedNode();
    QCoro::Task<void> clearSelectedNodeAsync();
    QCoro::Task<void> restoreSelectedNode();
    // The store that the selection and the node caches are read from and written to from
    // now on (the app identity switch re-creates the secure store under the new app id).
    void setSecureStore(std::shared_ptr<SecureStore> store)
    {
        m_secureStore = std::move(store);
        m_storedNodesGeneration = 0;
        m_storedRegionNames.reset();
    }

    // Tells the views that something changed.
    void notifyListeners() { emit changed(); }

    // --- the speed test
    using SpeedTestSuccess = std::function<void(const Node&)>;
    using SpeedTestError = std::function<void(const QString&)>;
    // Asks the node for its state over TLS (certificate verified for the node's host) and
    // stores the answer and the time on the node and on the catalogue's records of it:
    // true for a valid answer, after onSuccess; false after onError (given the failure's
    // text) otherwise, never an exception. `retry` allows one second attempt; `runId` is
    // passed only by that attempt. A newer test of the same node cancels this one at its
    // next step ("Speed test cancelled"); each attempt ends within speedTestTimeout().
    QCoro::Task<bool> speedTest(Node node, SpeedTestSuccess onSuccess, SpeedTestError onError = {},
                                bool retry = true, std::optional<qint64> runId = std::nullopt);
    [[nodiscard]] std::chrono::milliseconds speedTestTimeout() const;

    // --- the region choice (node_choice.cpp, in app_node_choice: it shows the shell's
    // dialogs, so whoever calls these links that library)
    // Tests every node of the region at once and selects one of the best answers by the
    // user's ISP and the delay the nodes ask for; shows the refusal, progress and
    // no-server dialogs over `context` unless silent. Completes once every test ended and
    // the grace rounds passed; a pick may still come later.
    QCoro::Task<void> chooseRegion(QString type, QString region, NodeList nodes, NavigationContext context,
                                   bool silent = false);
    // The silent run from the app's root view; the previous selection comes back, in memory
    // and in the store alike, when nothing was chosen.
    QCoro::Task<void> chooseRegionSilently(QString type, QString region, NodeList nodes);
    // The steps of one run.
    std::vector<QCoro::Task<bool>> startRegionSpeedTests(std::shared_ptr<RegionChoice> run);
    QCoro::Task<void> bucketTestedNode(std::shared_ptr<RegionChoice> run, Node node);
    QCoro::Task<void> pickFromBuckets(std::shared_ptr<RegionChoice> run);
    QCoro::Task<void> onRegionChosen(std::shared_ptr<RegionChoice> run);
    void onNoServerInRegion(const std::shared_ptr<RegionChoice>& run);
    void cancelRegionChoice(const std::shared_ptr<RegionChoice>& run, const RouteValue& result);

signals:
    void changed();

private:
    struct SessionFacts {
        bool hasView = false;
        bool signedIn = false;
        bool admin = false;
        QString token;
        QString userType;
    };
    [[nodiscard]] SessionFacts sessionFacts() const;
    [[nodiscard]] std::shared_ptr<AnalyticsService> analytics();
    [[nodiscard]] bool tunnelDown() const;

    QCoro::Task<bool> loadNodesSteps(LoadNodesOptions options, QString language);
    void applyGroups(GroupedNodes grouped, bool& regionsChanged);
    using TunnelSettings = NodeTunnelSettings;
    [[nodiscard]] std::size_t enabledCount(const QString& type, const QString& region) const;
    QCoro::Task<void> retestSelected(QString type, QString region, Node selected, TunnelSettings remembered);
    QCoro::Task<void> loadRegionsSteps(LoadRegionsOptions options, QString language);
    QCoro::Task<void> resolveAliasFlag();

    // Speed-test steps (speed_test.cpp).
    qint64 beginSpeedTest(Node& node);
    [[nodiscard]] bool isCurrentRun(const Node& node, qint64 runId) const;
    // When the node's test `runId` really started; the run id itself when it is not current.
    [[nodiscard]] qint64 runStartMs(const Node& node, qint64 runId) const;
    // Copies the test's results and the node's answer into every record of the node.
    void updateNodeRecords(const Node& node);
    QCoro::Task<QByteArray> fetchNodeState(Node node, qint64 runId, QString address, quint16 port,
                                           QByteArray request);
    void reportNodeFailure(const Node& node, const QString& failure);

    std::shared_ptr<ApiClient> m_apiClient;
    NodeRequest m_request;
    std::shared_ptr<ConnectionController> m_connection;
    std::shared_ptr<SecureStore> m_secureStore;
    std::function<std::shared_ptr<AnalyticsService>()> m_analyticsLookup;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::function<UserModel*()> m_userModel;

    NodeGroups m_nodes;
    NodeGroups m_disabledNodes;
    // The text of the list as fetched; stored under kNodesKey.
    std::string m_rawNodesText = "[]";
    // Counts the texts m_rawNodesText took; the one the secure store is known to hold under
    // kNodesKey (0: none), so that a list that did not change is not written again.
    quint64 m_rawNodesGeneration = 0;
    quint64 m_storedNodesGeneration = 0;
    // What the secure store holds under kRegionNamesKey, as this catalogue last read or wrote
    // it there (only the catalogue keeps that key); none until then.
    std::optional<Json> m_storedRegionNames;
    RegionNames m_regionNames;
    OrderedGroups<qint64> m_regionWeights;
    std::set<QString> m_regionCodes;
    std::set<QString> m_missingFlags;
    std::optional<NodeSelection> m_selection;
    bool m_choosing = false;
    bool m_silentChoosing = false;
    QString m_aliasFlagPath;
    Json m_maskedNodeNames = Json::object();
    std::optional<std::chrono::milliseconds> m_speedTestTimeout;
    std::function<QCoro::Task<bool>(Node, std::function<void(const Node&)>)> m_choiceSpeedTest;
    // Node key -> the run id of its current test and the test's real start (run ids are
    // bumped past the start when two tests begin within one millisecond).
    struct TestRun {
        qint64 runId = 0;
        qint64 startMs = 0;
    };
    std::map<QString, TestRun> m_testRunIds;
    qint64 m_lastRunId = 0;
};

// The app's catalogue, for code without a view (null while there is none). The app root
// sets it when it creates the catalogue.
[[nodiscard]] NodeCatalog* appNodeCatalog();
void setAppNodeCatalog(NodeCatalog* catalog);

// Connects the catalogue to the rooms that reach it through hooks: the configuration's
// region-name reload and the connection controller's selection reader. The app root calls
// it once for the app's catalogue.
void installNodeHooks(NodeCatalog& catalog);
// The public-IP detection and the country selection behind the hooks that read them (the
// catalogue's country and public-IP lookup, the host registry's tunnel flag and detected
// country, the app context's country codes). Called by installNodeHooks.
void installPublicIpHooks(const std::shared_ptr<ConnectionController>& connection);

} // namespace velmor::app
