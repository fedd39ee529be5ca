#pragma once
// The loader of the recommended sites: fetches the current language's "top-sites" contents
// when they are stale, keeps the items meant for this app and channel, and files them on the
// language model by category (see top_site_records.h), replacing the language's whole map.
//
// Bookkeeping in the API client: the fetch marker "top_sites" per language and the in-flight
// flag "top_sites". Without force a load fetches only when the language was never fetched or
// the service's update time for "top_sites" moved past the last fetch; with force it
// fetches unless a load is in flight. A call made while a load runs returns at once.
#include "app/foundation/l10n/locale_model.h"

#include <QCoroTask>
#include <QPointer>

namespace velmor::app {

inline constexpr const char* kTopSitesKey = "top_sites";
inline constexpr const char* kTopSitesContentType = "top-sites";
inline constexpr const char* kTopSitesPrecacheKey = "top_sites_precache_images";

// Loads the top sites of the model's language. Never fails: a failure goes to the model's
// handleError (an ended session to the account, anything else nowhere) and keeps what was
// filed before it; the listeners hear of every finished walk. Afterwards, while the root
// navigator is mounted, the first `top_sites_precache_images` logos of every category are
// handed to the image cache (not awaited).
QCoro::Task<void> loadTopSites(QPointer<LocaleModel> model, bool force = false);

} // namespace velmor::app
