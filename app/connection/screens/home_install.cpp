// The home page's joins: its route builder, and the hooks through which guest mode shows
// the home screen's dialogs and starts its connect flow.
#include "app/account/screens/guest_seams.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/model/node_catalog.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_table.h"

namespace velmor::app {

namespace {

// Stands in for a dialog's answer when there is no home page: it finishes with an empty
// RouteValue, so callers can await the hook without testing for a page first.
QCoro::Task<RouteValue> noHomeAnswer()
{
    co_return RouteValue();
}

QCoro::Task<void> noHomeWork()
{
    co_return;
}

QCoro::Task<void> connectFromGuest()
{
    // Null when no home page exists; the task then ends without starting anything.
    HomePageState* home = HomePageState::current();
    if (!home)
        co_return;
    auto flow = home->onConnectPressed();
    co_await std::move(flow);
}

} // namespace

QCoro::Task<void> pickFirstFreeRegion(NodeCatalog* catalog)
{
    // An existing selection, or a choice still under way, is left alone, so this never overrides
    // one.
    if (!catalog || catalog->selection() || catalog->choosing())
        co_return;
    const RegionNodes* free = catalog->nodes().find(QStringLiteral("free"));
    if (!free || free->empty())
        co_return;
    // The first region in the container's own order is taken, with its nodes; the emptiness test
    // above makes begin() valid here.
    const auto& [region, nodes] = *free->begin();
    // Without a root context an empty one is passed on, so the choice is still made.
    const std::optional<NavigationContext> root = rootNavigatorKey().currentContext();
    auto choosing = catalog->chooseRegion(QStringLiteral("free"), region, nodes, root.value_or(NavigationContext()),
                                          /*silent=*/true);
    co_await std::move(choosing);
}

void installHomePageHooks()
{
    routePageBuilders().home = [](const NavigationContext& context) { return buildHomePage(context); };

    GuestSeams& guest = guestSeams();
    guest.guestTrialDialog = [](NavigationContext home) {
        // of() falls back on the current page when the context's entry is not a home page, so null
        // means that neither was found.
        HomePageState* page = HomePageState::of(home);
        return page ? page->guestTrialDialog() : noHomeAnswer();
    };
    guest.showGuestStatusDialog = [](NavigationContext home) {
        HomePageState* page = HomePageState::of(home);
        return page ? page->showGuestStatusDialog() : noHomeWork();
    };
    guest.guestModeOffDialog = [](NavigationContext home) {
        HomePageState* page = HomePageState::of(home);
        return page ? page->guestModeOffDialog() : noHomeWork();
    };
    guest.guestModeFailedDialog = [](NavigationContext home, QString message) {
        HomePageState* page = HomePageState::of(home);
        return page ? page->guestModeFailedDialog(std::move(message)) : noHomeAnswer();
    };
    guest.guestModeSuccessDialog = [](NavigationContext home) {
        HomePageState* page = HomePageState::of(home);
        return page ? page->guestModeSuccessDialog() : noHomeWork();
    };
    guest.onConnectPressed = [] { return connectFromGuest(); };
    guest.pickFirstFreeRegion = [](NodeCatalog* catalog) { return pickFirstFreeRegion(catalog); };
}

} // namespace velmor::app
