// The home page's joins: its route builder, and the hooks through which guest mode shows
// the home screen's dialogs and starts its connect flow.
#include "app/account/pages/guest_seams.h"
#include "app/connection/screens/home_page_state.h"
#include "app/shell/router/route_table.h"

namespace velmor::app {

namespace {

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
    HomePageState* home = HomePageState::current();
    if (!home)
        co_return;
    auto flow = home->onConnectPressed();
    co_await std::move(flow);
}

} // namespace

void installHomePageHooks()
{
    routePageBuilders().home = [](const NavigationContext& context) { return buildHomePage(context); };

    GuestSeams& guest = guestSeams();
    guest.guestTrialDialog = [](NavigationContext home) {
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
}

} // namespace velmor::app
