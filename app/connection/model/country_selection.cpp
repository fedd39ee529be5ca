/*
 * Keeps the country in effect, the detected one and whether the choice is automatic, and stores
 * all three as one preference string. Every getter and setter first calls load, which reads that
 * string once the preference store is ready. Setters that find a real change write the string back
 * and pass the new value to the analytics defaults and the global status; a new effective country
 * also touches the API client's node list mark. Services are reached through replaceable
 * functions, and the instance that callers share can itself be swapped.
 */
#include "app/connection/model/country_selection.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_client.h"

#include <QStringList>

#include <utility>

namespace velmor::app {

namespace {

const QString kCountryCodeKey = QStringLiteral("countryCode");
const QString kAuto = QStringLiteral("auto");

// The static is built on first use, and both countrySelection and setCountrySelection work on this
// one pointer.
std::shared_ptr<CountrySelection>& replacement()
{
    static std::shared_ptr<CountrySelection> selection;
    return selection;
}

} // namespace

// Each function looks its service up at the time of the call, so a selection may be created before
// the services are ready. A null result makes the step that needed it a no-op.
CountrySelection::Dependencies CountrySelection::fromServiceLocator()
{
    Dependencies dependencies;
    dependencies.preferences = [] { return serviceLocator().getIfReady<Preferences>(); };
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    dependencies.apiClient = [] { return serviceLocator().getIfReady<ApiClient>(); };
    dependencies.globalStatus = [] { return &globalStatus(); };
    dependencies.notifyViews = [] {
        if (LocaleModel* model = appLocaleModel())
            model->notifyListeners();
    };
    return dependencies;
}

CountrySelection::CountrySelection(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

// Case does not matter, spaces do: "us|DE" names "de", but "us| DE" does not. "ALL" matches even
// an empty code, which nothing else does.
bool countryListNames(const QString& list, const QString& countryCode)
{
    const QStringList pieces = list.toUpper().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QString code = countryCode.toUpper();
    return pieces.contains(QStringLiteral("ALL")) || (!code.isEmpty() && pieces.contains(code));
}

void CountrySelection::load()
{
    if (m_loaded)
        return;
    const std::shared_ptr<Preferences> preferences =
        m_dependencies.preferences ? m_dependencies.preferences() : nullptr;
    if (!preferences)
        return;
    // Set only after a store was found, so calls made too early try again later. From here on the
    // string is not read again, even if it was absent.
    m_loaded = true;
    const std::optional<QString> stored = preferences->getString(kCountryCodeKey);
    if (!stored)
        return;
    // The form is effective_detected or effective_auto. "US_DE" gives US in effect, DE detected,
    // manual; "US_auto" gives US for both, automatic; a bare "US" leaves the detected country
    // empty. Splitting always yields at least one part, so constFirst is valid even for an empty
    // string.
    const QStringList parts = stored->split(QLatin1Char('_'));
    m_effective = parts.constFirst();
    m_auto = parts.contains(kAuto);
    if (parts.size() < 2)
        m_detected.clear();
    else
        m_detected = parts[1] == kAuto ? parts[0] : parts[1];
}

QString CountrySelection::effectiveCountry()
{
    load();
    return m_effective;
}

bool CountrySelection::autoCountry()
{
    load();
    return m_auto;
}

QString CountrySelection::detectedCountry()
{
    load();
    return m_detected;
}

// Changes the flag in memory only; setCountryAutomatic is the one that stores and announces it.
void CountrySelection::setAutoCountry(bool value)
{
    load();
    m_auto = value;
}

void CountrySelection::setCountryAutomatic(bool value)
{
    load();
    if (value == m_auto)
        return;
    m_auto = value;
    storeCountryCode();
    // A null value replaces the manual country reported earlier, in both directions of the switch.
    setAnalyticsDefault("country_manual", Json());
    mergeStatus("country_manual", Json());
    if (m_dependencies.notifyViews)
        m_dependencies.notifyViews();
}

void CountrySelection::setDetectedCountry(const QString& code)
{
    load();
    if (code == m_detected)
        return;
    m_detected = code;
    // In automatic mode the detected country becomes the effective one, and setManualCountry does
    // the storing. If it already is in effect, that call returns early and the string, which holds
    // "auto" in place of the detected code, needs no change.
    if (m_auto)
        setManualCountry(code);
    else
        storeCountryCode();
    setAnalyticsDefault("country", Json(code.toStdString()));
    mergeStatus("country", Json(code.toStdString()));
}

void CountrySelection::setManualCountry(const QString& code)
{
    load();
    if (code == m_effective)
        return;
    m_effective = code;
    storeCountryCode();
    setAnalyticsDefault("country_manual", Json(code.toStdString()));
    mergeStatus("country_manual", Json(code.toStdString()));
    // Reached only when the effective country really changed, so setting the same code again
    // leaves the node list mark alone.
    if (const std::shared_ptr<ApiClient> api = m_dependencies.apiClient ? m_dependencies.apiClient() : nullptr)
        api->markFetched(QStringLiteral("node_list"), QString(), /*forget=*/true);
    if (m_dependencies.notifyViews)
        m_dependencies.notifyViews();
}

void CountrySelection::storeCountryCode()
{
    load();
    const std::shared_ptr<Preferences> preferences =
        m_dependencies.preferences ? m_dependencies.preferences() : nullptr;
    if (!preferences)
        return;
    // The write is started and not awaited. In automatic mode the second part is "auto", so the
    // detected code is not stored separately.
    spawn(preferences->setString(kCountryCodeKey, m_effective + QLatin1Char('_') + (m_auto ? kAuto : m_detected)));
}

void CountrySelection::setAnalyticsDefault(const char* key, Json value)
{
    const std::shared_ptr<AnalyticsService> analytics = m_dependencies.analytics ? m_dependencies.analytics() : nullptr;
    if (!analytics)
        return;
    Json parameters = Json::object();
    parameters[key] = std::move(value);
    spawn(analytics->setDefaultParameters(std::move(parameters)));
}

// Merges a single key, so the call carries no other status values.
void CountrySelection::mergeStatus(const char* key, Json value)
{
    GlobalStatus* status = m_dependencies.globalStatus ? m_dependencies.globalStatus() : nullptr;
    if (!status)
        return;
    Json update = Json::object();
    update[key] = std::move(value);
    status->merge(update);
}

// The default instance is created at the first call that finds no replacement, and it keeps its
// state while one is installed.
CountrySelection& countrySelection()
{
    if (replacement())
        return *replacement();
    static CountrySelection selection(CountrySelection::fromServiceLocator());
    return selection;
}

// Passing null brings the default instance back. A reference taken from countrySelection earlier
// stays valid only while something still owns the replaced object.
void setCountrySelection(std::shared_ptr<CountrySelection> selection)
{
    replacement() = std::move(selection);
}

} // namespace velmor::app
