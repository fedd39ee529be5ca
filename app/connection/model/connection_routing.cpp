// Routing modes and split rules: which modes the configuration allows, the table the
// routing-mode page offers, and how a routing change reaches the runner.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/split_routing.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/text_form.h"

#include <QPointer>

#include <utility>

namespace velmor::app {

namespace {

const char* const kSplitRouteRulesKey = "splitRouteRules";

// A plain substring test: "split_proxy_domain_excluded" gives true, "split_proxy_domain_included"
// false. The answer picks both the remote key for the extra rules and the sense in which the rule
// text is built.
bool isExcludedMode(const QString& modeName) { return modeName.contains(QLatin1String("excluded")); }

Json modeEntry(bool global, const char* method)
{
    Json entry = Json::object();
    entry["global"] = global;
    entry["method"] = method;
    return entry;
}

// Split rows are never global. With a null defaultKey the "default_translation_key" member is
// absent rather than null, so a reader can test for its presence.
Json splitEntry(const char* method, const char* filter, bool available, const char* defaultKey)
{
    Json entry = modeEntry(false, method);
    entry["filter"] = filter;
    entry["available"] = available;
    if (defaultKey)
        entry["default_translation_key"] = defaultKey;
    return entry;
}

} // namespace

// A flag missing from the loaded set counts as off, and asking for it does not add it.
bool ConnectionController::capability(const char* name) const
{
    const auto it = m_splitCapabilities.find(QLatin1String(name));
    return it != m_splitCapabilities.end() && it->second;
}

// Replaces the whole capability set, then checks the filter in use against it. With
// "apps_excluded" selected and split_app_mode_enabled off, the filter is emptied and the mode goes
// back to global. If split mode as a whole is unavailable, or the filter is neither an app nor a
// domain one, the selection is left alone.
void ConnectionController::loadSplitCapabilities(const Json& routingModes)
{
    m_splitCapabilities = splitCapabilitiesFrom(routingModes);
    if (!capability("split_mode_available"))
        return;
    const QString filter = splitFilter();
    bool allowed = false;
    if (filter == QLatin1String("apps_included") || filter == QLatin1String("apps_excluded"))
        allowed = capability("split_app_mode_enabled");
    else if (filter == QLatin1String("domain_included") || filter == QLatin1String("domain_excluded"))
        allowed = capability("split_domain_mode_enabled");
    else
        return;
    if (!allowed) {
        setSplitModeFilter(QString());
        setGlobalMode(true);
    }
}

// The keys are mode names, and applySplitRules looks up modeName() here to find its filter, so a
// renamed row must match on both sides. A transport that is missing drops its rows. A capability
// that is off keeps the split row and only sets "available" to false: included rows follow
// split_domain_mode_enabled, excluded rows split_domain_mode_dynamic.
Json ConnectionController::routingModeTable() const
{
    const bool helper = helperMode();
    const bool packetTunnel = m_hasPacketTunnel;
    const bool enabled = capability("split_domain_mode_enabled");
    const bool dynamic = capability("split_domain_mode_dynamic");
    const bool byDefault = capability("split_mode_default");
    Json table = Json::object();
    if (helper && !m_isWindows7)
        table["global_tun"] = modeEntry(true, "tun");
    if (helper)
        table["global_proxy"] = modeEntry(true, "proxy");
    if (packetTunnel)
        table["global_net_ext"] = modeEntry(true, "net_ext");
    if (helper) {
        table["split_proxy_domain_included"] =
            splitEntry("proxy", "domain_included", enabled, byDefault ? "split_proxy" : nullptr);
        table["split_proxy_domain_excluded"] = splitEntry("proxy", "domain_excluded", dynamic, nullptr);
    }
    if (packetTunnel) {
        table["split_net_ext_domain_included"] =
            splitEntry("net_ext", "domain_included", enabled, byDefault ? "split_net_ext" : nullptr);
        table["split_net_ext_domain_excluded"] = splitEntry("net_ext", "domain_excluded", dynamic, nullptr);
    }
    return table;
}

// Runs one routing change from start to end under m_outerLock, so two changes cannot interleave
// their steps. Force routing goes first, then the split rules, then the switch-on. The controller
// may be destroyed during a wait, hence the check of self before members are used again.
QCoro::Task<void> ConnectionController::applyRoutingState(bool restart)
{
    QPointer<ConnectionController> self(this);
    auto outer = co_await m_outerLock.lock();
    if (!self)
        co_return;
    // Both values are snapshots. The mode is compared again after the waits to notice a change,
    // and m_tunneled is read before the disconnect below is started.
    const bool global = isGlobalMode();
    const bool wasUp = restart && m_tunneled;
    // Queued ahead of the routing calls on the command lock, not awaited here.
    if (wasUp)
        spawn(disconnectAndWait(false));
    // On the first run no state is recorded, so the comparison differs and the state is sent
    // whichever mode is set.
    if (textOfKey(m_lastSetForceRouting, "state") != QLatin1String(global ? "on" : "off")) {
        auto forcing = applyForceRouting(global);
        co_await std::move(forcing);
        if (!self)
            co_return;
    }
    if (!global) {
        auto rules = applySplitRules();
        co_await std::move(rules);
        if (!self)
            co_return;
    }
    // A run that took the tunnel down but found the mode changed leaves m_restartPending set.
    // Example: a run starts in global mode with the tunnel up and disconnects, then the user picks
    // split. That run stops here below without switching on; the next one sees m_tunneled false,
    // yet the flag carries it on to turnOn.
    if (!wasUp && !m_restartPending)
        co_return;
    if (isGlobalMode() != global) {
        // The user changed the mode while this ran: the next application switches on.
        m_restartPending = true;
        co_return;
    }
    auto switching = turnOn(true);
    co_await std::move(switching);
    // Cleared only once turnOn has finished; if it throws, a pending restart stays pending.
    if (self)
        m_restartPending = false;
}

// Takes m_commandLock and holds it until the send is over. Code that already holds that lock calls
// applyForceRoutingHeld instead.
QCoro::Task<void> ConnectionController::applyForceRouting(bool global)
{
    QPointer<ConnectionController> self(this);
    auto guard = co_await m_commandLock.lock();
    if (!self)
        co_return;
    co_await applyForceRoutingHeld(global);
}

// Takes no lock itself: the caller must hold m_commandLock. The state is recorded before the send,
// so applyRoutingState compares against the newest value even while the call is in flight.
QCoro::Task<void> ConnectionController::applyForceRoutingHeld(bool global)
{
    m_lastSetForceRouting["state"] = global ? "on" : "off";
    co_await invokeVpnChannel("set_force_routing", m_lastSetForceRouting);
}

// The text has two sources: with the dynamic capability it is built from the user's own list for
// the current mode, otherwise it comes ready-made from the remote values.
QCoro::Task<void> ConnectionController::applySplitRules()
{
    // Copied before the record is overwritten below. It is empty on the first run, so even an
    // empty text differs from it and is sent once.
    const std::optional<QString> old = textOfKey(m_lastSetRules, "rules");
    QString text;
    if (capability("split_domain_mode_dynamic")) {
        const QString mode = modeName();
        const Json table = routingModeTable();
        const auto entry = table.find(toUtf8String(mode));
        const QString filter = entry != table.end() ? textOfKey(*entry, "filter").value_or(QString()) : QString();
        // An app filter, or a mode without a row in the table, has no domain rules to send. The
        // last recorded rules stay as they are.
        if (!filter.contains(QLatin1String("domain"))) {
            m_refusedRulesBytes.reset();
            co_return;
        }
        const Json& rules = splitRouteRules();
        const auto list = rules.find(toUtf8String(mode));
        // A mode without a stored list yields empty patterns and still goes through the builder,
        // which also receives the mode's extra rules.
        const RulePatterns patterns = list != rules.end() ? patternsOfRules(*list) : RulePatterns{};
        text = buildDomainRulesRegex(patterns.useExtra, patterns.patterns, mode);
        // Past what one pattern can hold, the same list goes as a rule set.
        if (text.size() > kLongestRulesPattern)
            text = domainRuleSet(patterns, isExcludedMode(mode), extraRulesOf(mode));
    } else {
        // The second key counts only when the first is absent; with neither, the text is empty.
        text = remoteValue(QStringLiteral("split_tunnel_rules"))
                   .value_or(remoteValue(QStringLiteral("split_routing_domain_included_rules")).value_or(QString()));
    }
    // Kept before the send: an unchanged text is never sent twice, also while a send runs.
    m_lastSetRules["rules"] = toUtf8String(text);
    if (old == text)
        co_return;
    // A text past what the tunnel's links carry would be dropped on the way without a word:
    // it is not sent, and turnOn refuses to switch on with it.
    const qint64 size = tunnelRulesBytes(text);
    // The limit is inclusive: a text of exactly kMaxTunnelRulesBytes is sent. The size comes from
    // tunnelRulesBytes because QString::size() counts UTF-16 units, not bytes.
    if (size > kMaxTunnelRulesBytes) {
        m_refusedRulesBytes = size;
        logDebug(QStringLiteral("split rules of %1 bytes not sent: the tunnel takes at most %2").arg(size).arg(kMaxTunnelRulesBytes));
        co_return;
    }
    m_refusedRulesBytes.reset();
    co_await invokeVpnChannel("set_rules", m_lastSetRules);
}

QString ConnectionController::extraRulesOf(const QString& modeName) const
{
    return remoteValue(isExcludedMode(modeName) ? QStringLiteral("split_routing_domain_excluded_rules")
                                                : QStringLiteral("split_routing_domain_included_rules"))
        .value_or(QString());
}

QString ConnectionController::buildDomainRulesRegex(bool useExtra, const QStringList& patterns,
                                                    const QString& modeName) const
{
    return domainRulesRegex(useExtra, patterns, isExcludedMode(modeName), extraRulesOf(modeName));
}

// Loads on first use and then hands out the cached object itself. Changes made through the
// reference stay in memory until saveSplitRouteRules writes them.
Json& ConnectionController::splitRouteRules()
{
    if (!m_splitRouteRules)
        m_splitRouteRules = loadSplitRouteRules();
    return *m_splitRouteRules;
}

// Reads the store again even when a cached copy exists, so edits not yet saved are lost.
void ConnectionController::reloadSplitRouteRules()
{
    m_splitRouteRules = loadSplitRouteRules();
}

// When nothing is stored, the defaults are written back at once, and later loads decode them like
// a user's own rules.
Json ConnectionController::loadSplitRouteRules()
{
    const std::optional<QString> stored = readPreferenceString(kSplitRouteRulesKey);
    if (!stored) {
        Json rules = defaultSplitRouteRules();
        writePreferenceString(kSplitRouteRulesKey, toQString(writeCompactJson(rules)));
        return rules;
    }
    return decodeSplitRouteRules(*stored);
}

// Failures end in the debug log and are not passed on to the caller. Without a preference store
// nothing is written or logged.
QCoro::Task<void> ConnectionController::saveSplitRouteRules()
{
    QPointer<ConnectionController> self(this);
    if (!m_preferences)
        co_return;
    // The local shared pointer keeps the store alive across the wait, even if the controller goes
    // away meanwhile.
    const std::shared_ptr<Preferences> preferences = m_preferences;
    QString failure;
    try {
        // The text is taken before the wait, so edits made during the write need another save.
        const QString text = toQString(writeCompactJson(splitRouteRules()));
        auto writing = preferences->setString(QLatin1String(kSplitRouteRulesKey), text);
        const bool written = co_await std::move(writing);
        if (!written)
            failure = QStringLiteral("the preference store refused the value");
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty())
        logDebug(QStringLiteral("Failed to save splitRouteRules: ") + failure);
}

} // namespace velmor::app
