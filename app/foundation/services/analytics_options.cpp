/*
 * Keeps one process-wide table of analytics options and answers lookups by bundle id, using stored
 * values only for the fixed ids.
 */
#include "app/foundation/services/analytics_options.h"

namespace velmor::app {

namespace {

AnalyticsOptionsValues& values()
{
    static AnalyticsOptionsValues table;
    return table;
}

} // namespace

// Replaces the whole table; nothing is merged with earlier values.
void setAnalyticsOptionsValues(AnalyticsOptionsValues table)
{
    values() = std::move(table);
}

bool hasAnalyticsOptions(const QString& bundleId)
{
    for (const char* key : kAnalyticsBundleIds) {
        if (bundleId == QLatin1String(key))
            return true;
    }
    return false;
}

AnalyticsOptions analyticsOptionsFor(const QString& bundleId)
{
    AnalyticsOptions options;
    if (hasAnalyticsOptions(bundleId)) {
        const auto it = values().find(bundleId);
        if (it != values().end())
            options = it->second;
    }
    // Overwrites any id stored in the entry, and fills it in for unknown bundle ids too.
    const QByteArray id = bundleId.toUtf8();
    options.bundleId = std::string(id.constData(), static_cast<std::size_t>(id.size()));
    return options;
}

} // namespace velmor::app
