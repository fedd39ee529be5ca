/*
 * Decides whether a screen's tour may appear, puts it into the root overlay and records that it
 * was seen. Requests come in through the hooks set by installTourHooks() and run as the
 * showTourForPage() coroutine, which waits for the tours, checks the screen and passes the
 * description to insertTourOverlay(). The tourShowing flag in TourStore keeps a second tour from
 * starting: it goes up before the overlay is built, then follows the entry's onScreen reports, and
 * comes down when the tour is skipped, finished or fails to show.
 */
#include "app/content/screens/tours/tour_show.h"

#include "app/account/model/account_seams.h"
#include "app/connection/screens/home_seams.h"
#include "app/connection/screens/screen_seams.h"
#include "app/content/model/tours/tour_store.h"
#include "app/content/screens/ads/ad_view_state.h"
#include "app/content/screens/tours/tour_overlay.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/router.h"
#include "app/store/model/store_seams.h"

#include <QPointer>

namespace velmor::app {
namespace {

void clearTourShowing()
{
    TourStore::instance().tourShowing = false;
}

// Whether the screen's route is the router's current top page.
bool screenIsOnTop(const NavigationContext& context, const QString& screen)
{
    // Without a router there is nothing to compare with, so the screen counts as on top. With a
    // router but no page, the location is empty and matches only an empty named location.
    const Router* router = context.router();
    if (!router)
        return true;
    const std::shared_ptr<RouteEntry> top = router->currentPage();
    const QString location = top ? top->state().matchedLocation : QString();
    return router->namedLocation(screen) == location;
}

// The page that the last step may lead to, or nullopt, which makes the last button a close button.
// A page qualifies only if it differs from the current screen and has a tour of its own.
std::optional<QString> nextPageOf(const QString& screen, const Json& description)
{
    const auto field = description.find("field_next_step_page");
    const std::optional<QString> page =
        optionalTextForm(field == description.end() ? nullptr : &*field);
    if (!page || *page == screen || !pageHasTour(*page))
        return std::nullopt;
    // Only a page the app has: the last button would otherwise offer it and only close.
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    // Without a context or router the route check is passed over and the page is kept.
    const Router* router = context ? context->router() : nullptr;
    if (router && !router->hasRouteNamed(*page))
        return std::nullopt;
    return page;
}

void showTourDetached(QString screen)
{
    spawn(showTourForPage(std::move(screen)));
}

} // namespace

// The marking is started but not awaited, so the overlay can close without waiting for it.
bool onTourSkipped(const QString& screen, const Json& description)
{
    spawn(markToursSeen(screen, description));
    clearTourShowing();
    return true;
}

void onTourFinished(const QString& screen, const Json& description, const std::optional<QString>& nextPage)
{
    spawn(markToursSeen(screen, description));
    // The flag has to be down before the route opens, or a tour requested by the next page would
    // find one still showing and give up.
    clearTourShowing();
    if (!nextPage || nextPage->isEmpty())
        return;
    OpenRouteOptions options;
    options.useGo = true;
    openRoute(*nextPage, rootNavigatorKey().currentContext(), options);
}

std::shared_ptr<OverlayEntry> insertTourOverlay(QString screen, Json description, std::optional<QString> nextPage,
                                                QString nextStepLabel)
{
    auto entry = std::make_shared<OverlayEntry>(QUrl(QString::fromLatin1(kTourOverlayView)), nullptr);
    // The entry owns the state, and the state owns the end callback. A shared pointer in that
    // callback would close a cycle and keep the entry alive for good, so it holds a weak one and
    // does nothing once the entry is gone.
    std::weak_ptr<OverlayEntry> weak = entry;
    TourOverlayState::Options options;
    options.description = description;
    options.nextPage = nextPage;
    options.nextStepLabel = std::move(nextStepLabel);
    options.tablet = AppContext::isTablet();
    // The callbacks hold their own copies of the screen and description, since they run long after
    // this function has returned.
    options.onFinished = [screen, description, nextPage] { onTourFinished(screen, description, nextPage); };
    options.onSkipped = [screen, description] { return onTourSkipped(screen, description); };
    options.end = [weak] {
        if (const std::shared_ptr<OverlayEntry> shown = weak.lock())
            shown->remove();
    };
    entry->setState(std::make_unique<TourOverlayState>(std::move(options)));
    rootOverlay().insert(entry);
    return entry;
}

// The screen name is taken by value because the coroutine can be suspended at the wait, after the
// caller's string has gone.
QCoro::Task<void> showTourForPage(QString screen)
{
    TourStore& store = TourStore::instance();
    try {
        auto ready = store.toursReady.future();
        co_await std::move(ready);
        // Checked after the wait, as another tour or an ad may have appeared, or the user may have
        // left the screen, while the tours were loading.
        if (store.tourShowing || AdViewState::openOverlayAdCount() >= 1)
            co_return;
        const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
        if (context && (!context->mounted() || !screenIsOnTop(*context, screen)))
            co_return;
        // No suspension lies between the check above and this line, so two requests woken by the
        // same load cannot both pass. From here on, a path that shows nothing must clear the flag.
        store.tourShowing = true;
        Json description = tourForPage(screen);
        const std::optional<QStringList> medias = descriptionMedias(description);
        if (!medias || medias->isEmpty()) {
            clearTourShowing();
            co_return;
        }
        const std::optional<QString> nextPage = nextPageOf(screen, description);
        const QString label = textOfKey(description, "field_next_step_label").value_or(QString());
        const std::shared_ptr<OverlayEntry> entry =
            insertTourOverlay(screen, std::move(description), nextPage, label);
        // A show that did not reach the screen clears the flag.
        entry->onScreen = [](bool onScreen) { TourStore::instance().tourShowing = onScreen; };
    } catch (const std::exception&) {
        clearTourShowing();
    }
}

void installTourHooks()
{
    configSeams().loadTours = [](OptionalTimeout timeout, const QString& language) {
        spawn(loadTours(timeout, language));
    };
    homeSeams().showTourForPage = &showTourDetached;
    accountSeams().showTourForPage = &showTourDetached;
    storeSeams().showTourForPage = &showTourDetached;
    // This hook hands the task back so its caller can await it; the three above start it detached
    // through showTourDetached().
    connectionScreenSeams().showTour = [](QString page) { return showTourForPage(std::move(page)); };
}

} // namespace velmor::app
