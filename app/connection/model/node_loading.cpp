// The catalogue's three loads (node list, region names, region data) and the requests
// behind them.
#include "app/connection/model/node_catalog.h"
#include "app/connection/model/country_selection.h"

#include "app/connection/model/node_list_reader.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"

#include <QPointer>
#include <QSet>

#include <exception>

namespace velmor::app {

namespace {

// An unset seam gives an empty text, which the loads below take for a country not known:
// loadNodesSteps then waits for a lookup where it can.
QString effectiveCountry()
{
    const NodeSeams& seams = nodeSeams();
    return seams.effectiveCountry ? seams.effectiveCountry() : QString();
}

// Empty while no country is detected; fetchNodeList then leaves the effective country as it is.
QString detectedCountry()
{
    const NodeSeams& seams = nodeSeams();
    return seams.detectedCountry ? seams.detectedCountry() : QString();
}

// A remote switch listing countries ("CN|HK", "ALL") or holding a plain truthy value.
bool isCountryFeatureOn(const QString& key)
{
    // A switch that is not set reads as an empty text. The value is tried as a country list first,
    // and as a plain truth value when the list does not name the effective country.
    const QString value = RemoteConfig::value(key).value_or(QString());
    if (countryListNames(value, effectiveCountry()))
        return true;
    return isTruthy(QStringView(value));
}

// Rethrows the kept exception to learn its type, so `error` must not be null. The most telling
// text is taken first: the API's own form, then what(), then a fixed text.
void logFailure(const char* what, const std::exception_ptr& error)
{
    QString detail;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& exception) {
        detail = exception.toString();
    } catch (const std::exception& exception) {
        detail = QString::fromUtf8(exception.what());
    } catch (...) {
        detail = QStringLiteral("unknown failure");
    }
    // Both arguments go into one arg() call, so a "%1" or "%2" inside the error's own text is not
    // taken for a placeholder.
    logDebug(LogMessage(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), detail)));
}

// A map of texts from a reply's data; values turned into their text form.
Json textMapOf(const Json& data)
{
    Json map = Json::object();
    if (!data.is_object())
        return map;
    for (const auto& [key, value] : data.items()) {
        // A region whose name is null is left out, so {"HK": "Hong Kong", "US": null} keeps HK
        // alone; data that is no map gives an empty map.
        if (value.is_null())
            continue;
        map[key] = toUtf8String(textForm(value));
    }
    return map;
}

// Keeps every key but makes each value a map: {"HK": {"weight": 3}, "US": null} becomes {"HK":
// {"weight": 3}, "US": {}}. loadRegionData can then look up a weight in every region without
// testing its form.
Json mapOfMapsOf(const Json& data)
{
    Json map = Json::object();
    if (!data.is_object())
        return map;
    for (const auto& [key, value] : data.items())
        map[key] = value.is_object() ? value : Json::object();
    return map;
}

// The region codes alone, for comparing two languages' names whatever their order or wording. A
// value that is no map gives an empty set.
QSet<QString> keysOf(const Json& map)
{
    QSet<QString> keys;
    if (map.is_object())
        for (const auto& [key, value] : map.items())
            keys.insert(toQString(key));
    return keys;
}

// The stored form of one language's names; regionNamesFrom turns such a map back into groups.
Json regionNamesJson(const OrderedGroups<QString>& names)
{
    Json map = Json::object();
    for (const auto& [code, name] : names)
        map[toUtf8String(code)] = toUtf8String(name);
    return map;
}

OrderedGroups<QString> regionNamesFrom(const Json& map)
{
    OrderedGroups<QString> names;
    if (map.is_object())
        for (const auto& [code, name] : map.items())
            names[toQString(code)] = name.is_string() ? toQString(name.get<std::string>()) : textForm(name);
    return names;
}

} // namespace

namespace {

// A coroutine with its parameters by value: its frame then owns the client, path and options until
// the reply is in, even if the caller has dropped its own.
QCoro::Task<ReplyEnvelope> requestWith(std::shared_ptr<ApiClient> apiClient, QString path, RequestOptions options)
{
    auto requesting = apiClient->request(std::move(path), std::move(options));
    ReplyEnvelope reply = co_await std::move(requesting);
    co_return reply;
}

} // namespace

NodeRequest requestThrough(std::shared_ptr<ApiClient> apiClient)
{
    // The lambda is a plain function that hands its capture on to requestWith. Were it a coroutine
    // itself, the captured client would live in the lambda object and be lost if that object went
    // before the reply came.
    return [apiClient = std::move(apiClient)](QString path, RequestOptions options) {
        return requestWith(apiClient, std::move(path), std::move(options));
    };
}

// The part before the first underscore in lower case, so "US_2" gives "us"; "TW_1" gives "tw",
// which is then mapped to "cn". Regions that differ only in their suffix share one flag.
QString flagCodeOf(const QString& regionCode)
{
    QString code = regionCode.section(QLatin1Char('_'), 0, 0).toLower();
    if (code == QStringLiteral("tw"))
        code = QStringLiteral("cn");
    return code;
}

void addToGroups(GroupedNodes& grouped, Node node)
{
    // A node without a type or a region has no group to stand in, so it is dropped and its region
    // is not counted.
    if (!node.type || !node.region)
        return;
    // Copied out because the node is moved into its group below, while the region is still needed
    // after that.
    const QString type = *node.type;
    const QString region = *node.region;
    NodeGroups& target = node.disabled ? grouped.disabledNodes : grouped.nodes;
    target[type][region].push_back(std::move(node));
    // Disabled nodes count here too, so a region whose nodes are all disabled still belongs to the
    // region codes.
    grouped.regionCodes.insert(region);
}

// The way for a list that is already parsed: the legacy reply, the stored list and a reply read
// without the capture. Elements that are no maps are passed over, and nodes keep the list's order
// within their group.
GroupedNodes groupNodeList(const Json& rawNodes)
{
    GroupedNodes grouped;
    if (!rawNodes.is_array())
        return grouped;
    for (const Json& item : rawNodes) {
        if (item.is_object())
            addToGroups(grouped, Node::fromJson(item));
    }
    return grouped;
}

namespace {

// The text is written anew from the parsed list, so it can differ in spacing from the text the
// service sent, which the capture keeps. loadNodesSteps compares these texts character by
// character.
FetchedNodeList fetchedFrom(const Json& items)
{
    return FetchedNodeList{writeCompactJson(items), groupNodeList(items)};
}

} // namespace

// Gives the list of a good reply, or the stored list when the host did not answer; everything else
// ends in an exception. The parameters are taken by value, so the waits in here do not depend on
// the catalogue that called.
QCoro::Task<FetchedNodeList> fetchNodeList(NodeRequest request, OptionalMs timeout, QString token, QString userType,
                                std::shared_ptr<SecureStore> secureStore)
{
    QString country = effectiveCountry();
    // For example, with "JP" in effect, "HK" detected and both switches on, the request below
    // carries "HK".
    const QString detected = detectedCountry();
    // A country chosen by hand does not count while the country setting is hidden.
    if (country != detected && !detected.isEmpty() && !userType.endsWith(QStringLiteral("-admin"))
        && isCountryFeatureOn(QStringLiteral("country_setting_hidden"))
        && isCountryFeatureOn(QStringLiteral("country_icon_hidden")))
        country = detected;

    const QString path =
        chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=nodev2"), QStringLiteral("/api/v3/node/get"));
    Json body = Json::object();
    body["token"] = toUtf8String(token);
    body["utype"] = toUtf8String(userType);
    body["node_type"] = "dnode";
    body["country_code"] = toUtf8String(country);
    RequestOptions options;
    options.body = std::move(body);
    options.timeout = timeout;
    // The current reply's list is read into nodes as the reply is read (on the decoding
    // worker for a long list); the capture is read here once the reply is complete.
    const auto capture = std::make_shared<NodeListCapture>();
    // The lambda shares ownership of the capture, so the capture stays alive for the reading even
    // if this coroutine is gone by then.
    options.objectReader = [capture](std::string_view text) { return readNodeListReply(text, *capture); };
    auto requesting = request(path, std::move(options));
    ReplyEnvelope reply = co_await std::move(requesting);

    // A reply is good when "error" is absent or null; "data" must still say so itself in its
    // status.
    if (const auto error = reply.find("error"); error == reply.end() || error->is_null()) {
        // The list is moved out of the reply, never copied: it can hold thousands of nodes.
        const auto found = reply.find("data");
        Json data = found != reply.end() ? std::move(*found) : Json::object();
        // A missing status differs from "ok" as well, so a reply without data ends here. The
        // reason goes in twice: as the message, empty if there is none, and as an optional that
        // keeps the difference.
        if (textOfKey(data, "status") != QStringLiteral("ok"))
            throw ApiException(textOfKey(data, "reason").value_or(QString()), textOfKey(data, "reason"));
        // Stays empty when the reply holds no list where one is looked for; that counts as an
        // empty list, not as a failure.
        Json items = Json::array();
        if (ApiHosts::apiKind() == QStringLiteral("1")) {
            // The legacy reply groups the list in a map; its list values, in map order.
            const auto node = data.find("node");
            if (node != data.end() && node->is_object())
                for (auto& [key, value] : node->items())
                    if (value.is_array())
                        for (Json& item : value)
                            items.push_back(std::move(item));
        } else {
            // After a capture the parsed reply holds an empty array at this place, so the capture
            // has to be asked before the array is used.
            const auto list = data.find("node_list");
            if (list != data.end() && list->is_array()) {
                // The array that stands there is the one the capture took (a later list
                // at the same place replaces an earlier one in both); an answer of the
                // message transport was read the generic way and holds its list.
                if (capture->taken) {
                    FetchedNodeList fetched{std::move(capture->text), std::move(capture->grouped)};
                    co_return fetched;
                }
                items = std::move(*list);
            }
        }
        co_return fetchedFrom(items);
    }

    // The stored list stands in only for a silent host. An error the host itself sent is passed
    // on, even when a list is stored.
    if (!ApiHosts::hostAnswered() && secureStore) {
        auto reading = secureStore->readJson(QString::fromUtf8(NodeCatalog::kNodesKey));
        const std::optional<Json> cached = co_await std::move(reading);
        if (cached && cached->is_array())
            co_return fetchedFrom(*cached);
    }
    throw ApiException::fromErrorMap(reply["error"]);
}

// Gives the names by region code in one language. Unlike the node list, a silent host with nothing
// stored is no failure here: the result is then an empty map.
QCoro::Task<Json> fetchRegions(NodeRequest request, QString language, OptionalMs timeout,
                               std::shared_ptr<SecureStore> secureStore)
{
    const QString path = chooseApiPath(QStringLiteral("/api/all/node_region"), QStringLiteral("/api/v3/node/region"));
    RequestOptions options;
    options.lang = language;
    options.timeout = timeout;
    auto requesting = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(requesting);
    if (const auto error = reply.find("error"); error == reply.end() || error->is_null())
        co_return textMapOf(reply.value("data", Json::object()));
    // Reading "error" from the constant reply needs the key to be there; the test above has
    // returned for a reply without it.
    if (ApiHosts::hostAnswered())
        throw ApiException::fromErrorMap(reply["error"]);
    if (secureStore) {
        auto reading = secureStore->readJson(QString::fromUtf8(NodeCatalog::kRegionNamesKey));
        const std::optional<Json> stored = co_await std::move(reading);
        if (stored && stored->is_object()) {
            // The stored value is a map from language to names, as loadRegionsSteps writes it, so
            // only the entry of the asked language is of use.
            const auto entry = stored->find(toUtf8String(language));
            if (entry != stored->end() && entry->is_object())
                co_return textMapOf(*entry);
        }
    }
    co_return Json::object();
}

// Takes the same steps as fetchRegions: the reply, then the host's own error, then the stored map,
// then an empty map. The data has no language, so the stored map is used whole.
QCoro::Task<Json> fetchRegionData(NodeRequest request, std::shared_ptr<SecureStore> secureStore)
{
    const QString path = chooseApiPath(QStringLiteral("/api/all/node_region/miscellaneous"),
                                       QStringLiteral("/api/v3/node/region/miscellaneous"));
    auto requesting = request(path, RequestOptions{});
    const ReplyEnvelope reply = co_await std::move(requesting);
    if (const auto error = reply.find("error"); error == reply.end() || error->is_null())
        co_return mapOfMapsOf(reply.value("data", Json::object()));
    if (ApiHosts::hostAnswered())
        throw ApiException::fromErrorMap(reply["error"]);
    if (secureStore) {
        auto reading = secureStore->readJson(QString::fromUtf8(NodeCatalog::kRegionDataKey));
        const std::optional<Json> stored = co_await std::move(reading);
        if (stored && stored->is_object())
            co_return mapOfMapsOf(*stored);
    }
    co_return Json::object();
}

// --- the node list

Json NodeCatalog::rawNodes() const
{
    // Parsed again from the kept text at every call, which is costly for a long list; a text that
    // does not parse, such as one not loaded yet, gives an empty list.
    return parseJsonOrNone(m_rawNodesText).value_or(Json::array());
}

// Loads the list if it is stale, else only refreshes the selection, and then starts both region
// loads in either case. A failure is logged and not passed to the caller.
QCoro::Task<void> NodeCatalog::loadNodes(LoadNodesOptions options)
{
    // The catalogue can be destroyed during any wait. This pointer then turns null, so it is
    // tested after a wait before a member is touched again.
    QPointer<NodeCatalog> self(this);
    // Read once, so that the stale test, the fetched mark and the region names all go by one
    // language even if the user changes it during a wait.
    const QString language = m_apiClient->currentLanguage();
    bool regionsChanged = false;
    // Fetched unless a fetch runs, or (without force) the service's update time of the
    // list is not later than the last fetch.
    const bool stale = m_apiClient->isStale(QString::fromUtf8(kNodeListMarker), QString(), !options.force,
                                            std::nullopt, /*notStaleWithoutServerTime=*/false, language);
    if (!stale) {
        auto refreshing = refreshSelection(options.retest);
        co_await std::move(refreshing);
    } else {
        // Set before the first wait, so that a second call made meanwhile finds the fetch running.
        m_apiClient->setInFlight(QString::fromUtf8(kNodeListMarker), true);
        // Kept past the handler so that the test of `self` comes before the catalogue is touched,
        // after a failure as after a success.
        std::exception_ptr failure;
        try {
            auto loading = loadNodesSteps(options, language);
            regionsChanged = co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            logFailure("node list load", failure);
            // loadNodesSteps clears the mark itself when it gets that far; after an exception it
            // would stay set and hold back later loads.
            m_apiClient->setInFlight(QString::fromUtf8(kNodeListMarker), false);
            regionsChanged = false;
            notifyListeners();
        }
    }
    if (!self)
        co_return;
    LoadRegionsOptions regions;
    regions.timeout = options.timeout;
    regions.language = language;
    // New region codes may lack names, so a changed set makes the names be fetched where they
    // would otherwise count as fresh.
    regions.force = regionsChanged;
    spawn(loadRegions(std::move(regions)));
    spawn(loadRegionData());
}

// Finds the country, fetches and stores the list, groups it and refreshes the selection, in that
// order. Returns whether the set of regions changed; exceptions go to loadNodes.
QCoro::Task<bool> NodeCatalog::loadNodesSteps(LoadNodesOptions options, QString language)
{
    QPointer<NodeCatalog> self(this);
    const SessionFacts facts = sessionFacts();

    // The list request carries the country, so without one (and no hand choice) the
    // lookup is awaited; otherwise it only refreshes a country not detected yet.
    const NodeSeams& seams = nodeSeams();
    const bool manual = seams.countryChosenByHand && seams.countryChosenByHand();
    if (!effectiveCountry().isEmpty() || manual) {
        // Started without waiting, so the list is not held up; a country it changes is noticed by
        // the comparison after the fetch.
        if (detectedCountry().isEmpty() && seams.lookUpPublicIp)
            spawn(seams.lookUpPublicIp(options.timeout));
    } else if (seams.lookUpPublicIp) {
        auto lookingUp = seams.lookUpPublicIp(options.timeout);
        co_await std::move(lookingUp);
        if (!self)
            co_return false;
    }
    // Taken after the awaited lookup, so a country found by that lookup does not count as a change
    // and cause a second fetch.
    const QString countryBefore = effectiveCountry();

    auto fetching = fetchNodeList(m_request, options.timeout, facts.token, facts.userType, m_secureStore);
    FetchedNodeList fetched = co_await std::move(fetching);
    if (!self)
        co_return false;
    // The list the store holds already is not written again: a write seals the text and
    // rewrites the store, which costs the page that waits for the list a good many frames.
    const bool alreadyStored = m_storedNodesGeneration != 0 && m_storedNodesGeneration == m_rawNodesGeneration
                               && fetched.text == m_rawNodesText;
    if (!alreadyStored) {
        m_rawNodesText = std::move(fetched.text);
        // Numbers the kept text so that a write can be matched to it. If text 3 is stored and the
        // write of text 4 fails, the stored number stays 3, and the next load writes again even if
        // the list is the same. Zero means nothing is known to be stored.
        const quint64 generation = ++m_rawNodesGeneration;
        // Held locally because the member may be given another store during the write; the result
        // is then not credited to the new one.
        if (const std::shared_ptr<SecureStore> store = m_secureStore) {
            auto writing = store->write(QString::fromUtf8(kNodesKey), QString::fromStdString(m_rawNodesText));
            const bool stored = co_await std::move(writing);
            if (!self)
                co_return false;
            if (!stored)
                logDebug("node list not stored");
            else if (store == m_secureStore)
                m_storedNodesGeneration = generation;
        }
    }
    m_apiClient->markFetched(QString::fromUtf8(kNodeListMarker), QString(), false, language);

    bool regionsChanged = false;
    applyGroups(std::move(fetched.grouped), regionsChanged);

    auto refreshing = refreshSelection(options.retest);
    co_await std::move(refreshing);
    if (!self)
        co_return false;
    // Cleared before the country is compared: the repeated load below would otherwise find a fetch
    // still running and fetch nothing.
    m_apiClient->setInFlight(QString::fromUtf8(kNodeListMarker), false);

    const QString countryNow = effectiveCountry();
    if (countryNow != countryBefore && !countryNow.isEmpty()) {
        // The country arrived while the list was on its way: the list may differ for it.
        LoadNodesOptions again = options;
        // The list was marked as fetched just above, so without force the repeat could be taken
        // for fresh. With "JP" before and "HK" now it fetches for "HK"; the repeats end once the
        // country holds still during a fetch.
        again.force = true;
        auto loading = loadNodes(again);
        co_await std::move(loading);
    } else {
        notifyListeners();
    }
    // A local value, so it can be returned even if the catalogue went during the repeated load.
    co_return regionsChanged;
}

// Puts the new groups in place of the old ones and compares the region codes; flags are looked up
// only when the codes differ.
void NodeCatalog::applyGroups(GroupedNodes grouped, bool& regionsChanged)
{
    m_nodes = std::move(grouped.nodes);
    m_disabledNodes = std::move(grouped.disabledNodes);
    if (grouped.regionCodes == m_regionCodes) {
        regionsChanged = false;
        return;
    }
    // Worked out before the old codes are moved away. The first fill does not count as a change:
    // from none to {HK} gives false, from {HK} to {HK, US} gives true.
    regionsChanged = !m_regionCodes.empty();
    const std::set<QString> previous = std::move(m_regionCodes);
    m_regionCodes = std::move(grouped.regionCodes);
    for (const QString& region : m_regionCodes) {
        // The flag of a region known before was looked for when that region first came in.
        if (previous.count(region))
            continue;
        if (!assetExists(flagAssetPath(region)))
            m_missingFlags.insert(flagCodeOf(region));
    }
}

// --- region names

QCoro::Task<void> NodeCatalog::loadRegions(LoadRegionsOptions options)
{
    // Read before the options are moved into the steps below.
    const QString language = options.language.value_or(m_apiClient->currentLanguage());
    QPointer<NodeCatalog> self(this);
    try {
        auto loading = loadRegionsSteps(std::move(options), language);
        co_await std::move(loading);
    } catch (...) {
        // The exception ends here, so a failed load of one further language does not stop the
        // outer load that awaits it.
        if (!self)
            co_return;
        logFailure("region names load", std::current_exception());
        m_apiClient->setInFlight(QString::fromUtf8(kRegionsMarker), false);
    }
}

// Works in two stages: fetch this language's names if they are stale, then, in the outer call,
// bring the stored map of all languages up to date. The second stage runs even when nothing was
// fetched.
QCoro::Task<void> NodeCatalog::loadRegionsSteps(LoadRegionsOptions options, QString language)
{
    QPointer<NodeCatalog> self(this);
    const QString marker = QString::fromUtf8(kRegionsMarker);
    if (m_apiClient->isStale(marker, QString(), true, std::nullopt, /*notStaleWithoutServerTime=*/!options.force,
                             language)) {
        m_apiClient->setInFlight(marker, true);
        auto fetching = fetchRegions(m_request, language, options.timeout, m_secureStore);
        const Json names = co_await std::move(fetching);
        if (!self)
            co_return;
        m_regionNames[language] = regionNamesFrom(names);
        m_apiClient->markFetched(marker, QString(), false, language);
        m_apiClient->setInFlight(marker, false);
        notifyListeners();
    }

    // Having allLanguages set marks an inner call, which leaves here. So the loads nest one level
    // deep, and the outer call alone writes the store.
    if (options.allLanguages || !m_secureStore)
        co_return;
    // The outer call keeps every language's names in one stored map, and fills in the
    // languages whose names do not cover the same regions.
    // Read once per store: afterwards the catalogue knows what the store holds, and a read
    // would unseal the whole store again on every load.
    const std::shared_ptr<SecureStore> store = m_secureStore;
    std::optional<Json> stored = m_storedRegionNames;
    if (!stored) {
        auto reading = store->readJson(QString::fromUtf8(kRegionNamesKey));
        stored = co_await std::move(reading);
        if (!self)
            co_return;
        if (stored && store == m_secureStore)
            m_storedRegionNames = stored;
    }
    Json all;
    // Written back only when an entry changed: most loads find the names as they were.
    bool changed = false;
    // Called only once `all` is a map; an equal entry is left alone and does not cause a write.
    const auto put = [&all, &changed](const std::string& key, Json names) {
        const auto entry = all.find(key);
        if (entry != all.end() && *entry == names)
            return;
        all[key] = std::move(names);
        changed = true;
    };
    // A stored value that is no map is treated like none, and the map is built afresh from the
    // names in memory.
    if (stored && stored->is_object()) {
        all = std::move(*stored);
        const OrderedGroups<QString>* current = m_regionNames.find(language);
        if (current)
            put(toUtf8String(language), regionNamesJson(*current));
        // While the host is silent, fetching further languages could bring nothing but the stored
        // names again.
        if (ApiHosts::hostAnswered()) {
            // The codes the other languages are measured by. If they are {HK, US} and "en" covers
            // {HK}, "en" is loaded again, while a "zh_hans" with both is passed over.
            const QSet<QString> codes = keysOf(all[toUtf8String(language)]);
            for (const QString& other : {QStringLiteral("en"), QStringLiteral("zh_hans")}) {
                const std::string key = toUtf8String(other);
                const auto entry = all.find(key);
                if (entry != all.end() && entry->is_object() && keysOf(*entry) == codes)
                    continue;
                LoadRegionsOptions inner;
                inner.allLanguages = all;
                inner.timeout = options.timeout;
                inner.language = other;
                auto loading = loadRegions(std::move(inner));
                co_await std::move(loading);
                if (!self)
                    co_return;
                // No names in memory, as after a failed inner load, leaves the stored entry as it
                // was.
                if (const OrderedGroups<QString>* names = m_regionNames.find(other))
                    put(key, regionNamesJson(*names));
            }
        }
    } else {
        all = Json::object();
        for (const auto& [code, names] : m_regionNames)
            all[toUtf8String(code)] = regionNamesJson(names);
        changed = true;
    }
    if (!changed)
        co_return;
    auto writing = store->write(QString::fromUtf8(kRegionNamesKey), toQString(writeCompactJson(all)));
    const bool written = co_await std::move(writing);
    if (!self)
        co_return;
    // After a failed write the remembered map keeps its old content, so the next load sees the
    // difference again and writes once more.
    if (!written)
        logDebug("region names not stored");
    else if (store == m_secureStore)
        m_storedRegionNames = std::move(all);
}

// --- region data

QCoro::Task<void> NodeCatalog::loadRegionData()
{
    QPointer<NodeCatalog> self(this);
    const QString language = m_apiClient->currentLanguage();
    // The region data shares the marker of the region names and is told apart by the suffix, so
    // the two loads keep separate fetch states.
    const QString key = QString::fromUtf8(kRegionsMarker);
    const QString suffix = QString::fromUtf8(kRegionDataSuffix);
    if (!m_apiClient->isStale(key, suffix, true, std::nullopt, true, language))
        co_return;
    m_apiClient->setInFlight(key + suffix, true);
    try {
        auto fetching = fetchRegionData(m_request, m_secureStore);
        const Json data = co_await std::move(fetching);
        if (!self)
            co_return;
        if (m_secureStore) {
            auto writing = m_secureStore->write(QString::fromUtf8(kRegionDataKey), toQString(writeCompactJson(data)));
            const bool stored = co_await std::move(writing);
            if (!self)
                co_return;
            // A failed write costs only the stored copy; the weights below are still taken from
            // the data in hand.
            if (!stored)
                logDebug("region data not stored");
        }
        m_apiClient->markFetched(key, suffix, false, language);
        m_apiClient->setInFlight(key + suffix, false);
        // Built apart and moved in when complete, so an exception midway leaves the old weights
        // standing.
        OrderedGroups<qint64> weights;
        for (const auto& [code, region] : data.items()) {
            const std::optional<QString> weight = textOfKey(region, "weight");
            // A missing or unreadable weight counts as 0: {"HK": {"weight": "7"}, "US": {}} gives
            // HK 7 and US 0.
            weights[toQString(code)] = weight ? parseInteger(*weight).value_or(0) : 0;
        }
        m_regionWeights = std::move(weights);
        notifyListeners();
    } catch (...) {
        if (!self)
            co_return;
        logFailure("region data load", std::current_exception());
        m_apiClient->setInFlight(key + suffix, false);
    }
}

} // namespace velmor::app
