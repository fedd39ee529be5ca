// The node catalogue on virtual time, on top of the account harness (account model,
// in-memory secure store, recorded analytics, a connection controller with the fake runner),
// with a scripted service behind the catalogue's request routine.
#pragma once

#include "app/connection/model/node_catalog.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/transport/api_hosts.h"

#include "tests/account/account_harness.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmor::app::testing {

inline const QString kNodeListPath = QStringLiteral("/api/v3/node/get");
inline const QString kRegionsPath = QStringLiteral("/api/v3/node/region");
inline const QString kRegionDataPath = QStringLiteral("/api/v3/node/region/miscellaneous");

// Answers the catalogue's requests from queues per path; a path with a standing reply
// answers every request with it. Records path, body and language of every request.
class NodeService {
public:
    struct Request {
        QString path;
        Json body;
        std::optional<QString> lang;
        std::optional<std::chrono::milliseconds> timeout;
    };

    void reply(const QString& path, ReplyEnvelope envelope, std::chrono::milliseconds delay = {})
    {
        m_replies[path].push_back({std::move(envelope), delay});
    }
    void standing(const QString& path, ReplyEnvelope envelope) { m_standing[path] = std::move(envelope); }
    // An answer given as the text of its object, read as the transport reads it: by the
    // caller's reader when the request has one.
    void replyText(const QString& path, std::string text) { m_texts[path].push_back(std::move(text)); }

    [[nodiscard]] NodeRequest routine()
    {
        return [this](QString path, RequestOptions options) { return answer(this, std::move(path), std::move(options)); };
    }

    [[nodiscard]] std::vector<Request> requestsTo(const QString& path) const
    {
        std::vector<Request> found;
        for (const Request& request : m_requests)
            if (request.path == path)
                found.push_back(request);
        return found;
    }
    void clear() { m_requests.clear(); }

private:
    struct Scripted {
        ReplyEnvelope envelope;
        std::chrono::milliseconds delay;
    };

    static QCoro::Task<ReplyEnvelope> answer(NodeService* service, QString path, RequestOptions options)
    {
        service->m_requests.push_back({path, options.body.value_or(Json::object()), options.lang, options.timeout});
        if (auto& texts = service->m_texts[path]; !texts.empty()) {
            const std::string text = std::move(texts.front());
            texts.pop_front();
            const BoundedJsonParse read = options.objectReader ? options.objectReader(text) : parseBoundedJson(text);
            EXPECT_TRUE(read.ok()) << read.message;
            co_return read.value.value_or(Json::object());
        }
        auto& queue = service->m_replies[path];
        if (queue.empty()) {
            const auto standing = service->m_standing.find(path);
            if (standing != service->m_standing.end())
                co_return standing->second;
            ADD_FAILURE() << "no scripted reply for " << path.toStdString();
            co_return Json{{"error", {{"message", "no scripted reply"}, {"reason", "test"}}}};
        }
        Scripted next = std::move(queue.front());
        queue.pop_front();
        co_await delay(next.delay);
        co_return next.envelope;
    }

    std::map<QString, std::deque<Scripted>> m_replies;
    std::map<QString, std::deque<std::string>> m_texts;
    std::map<QString, ReplyEnvelope> m_standing;
    std::vector<Request> m_requests;
};

// One node item as the service sends it.
inline Json nodeItem(const std::string& id, const std::string& type, const std::string& region,
                     const std::string& port = "443")
{
    Json item = Json::object();
    item["id"] = id;
    item["type"] = type;
    item["name"] = "node " + id;
    item["host"] = id + ".nodes.test";
    item["ip"] = "10.0.0." + id;
    item["port"] = port;
    item["region"] = region;
    item["tls_mode"] = "0";
    item["status"] = "online";
    return item;
}

inline ReplyEnvelope nodeListReply(const Json& items)
{
    return Json{{"data", {{"status", "ok"}, {"node_list", items}}}};
}

inline ReplyEnvelope errorReply(const std::string& reason = "timeout")
{
    return Json{{"error", {{"message", "the service is unreachable"}, {"reason", reason}, {"error_code", 503}}}};
}

// A catalogue's collaborators from the harness: its controller, secure store, analytics and
// account model; requests go to `request` (none: the API client's routine).
inline NodeCatalog::Dependencies harnessCatalogDependencies(AccountHarness& h, NodeRequest request = {})
{
    NodeCatalog::Dependencies dependencies;
    dependencies.apiClient = h.m_api;
    dependencies.request = std::move(request);
    dependencies.connection = h.m_connection;
    dependencies.secureStore = h.m_secure;
    dependencies.analytics = [&h] { return h.m_analytics; };
    dependencies.userModel = [&h] { return &h.model(); };
    dependencies.restoreAtCreation = false;
    return dependencies;
}

class NodeTest : public VirtualTimeTest {
protected:
    NodeTest()
    {
        resetNodeSeams();
        resetBrandAssetCacheForTesting();
        // Every flag asset exists unless a test says otherwise.
        setAssetExistsCheck([this](const QString& path) { return !m_missingAssets.count(path); });
        h.start();
        // Region names and data answer with empty maps unless a test scripts them.
        service.standing(kRegionsPath, Json{{"data", Json::object()}});
        service.standing(kRegionDataPath, Json{{"data", Json::object()}});
    }

    ~NodeTest() override
    {
        catalog.reset();
        h.drain();
        resetNodeSeams();
        setAssetExistsCheck({});
        resetBrandAssetCacheForTesting();
    }

    // A fresh catalogue (the previous one goes first), hooked up as the app root would.
    NodeCatalog& makeCatalog(bool restore = false)
    {
        catalog.reset();
        h.drain();
        NodeCatalog::Dependencies dependencies = harnessCatalogDependencies(h, service.routine());
        dependencies.restoreAtCreation = restore;
        catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
        installNodeHooks(*catalog);
        QObject::connect(catalog.get(), &NodeCatalog::changed, [this] { ++notifications; });
        h.drain();
        return *catalog;
    }

    // The app's view tree exists, so the catalogue reads the account model.
    void withView()
    {
        configSeams().hasViewContext = [] { return true; };
    }

    void load(NodeCatalog::LoadNodesOptions options = {})
    {
        h.run(catalog->loadNodes(options));
        h.drain();
    }

    [[nodiscard]] std::optional<Json> stored(const char* key) { return h.run(h.m_secure->readJson(QString::fromUtf8(key))); }

    AccountHarness h{m_clock};
    NodeService service;
    std::set<QString> m_missingAssets;
    std::unique_ptr<NodeCatalog> catalog;
    int notifications = 0;
};

} // namespace velmor::app::testing
