/*
 * Routes the home page's two notice calls to a single popup state owned by the application object.
 * Each hook first stores the calling page's context in a shared slot, then starts the matching
 * coroutine on the state. The state's host callbacks read that slot when they are called, so they
 * act on the page that called last.
 */
#include "app/content/screens/notices/home_notice_hooks.h"

#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_seams.h"
#include "app/content/screens/notices/home_popup.h"
#include "app/foundation/async/spawn.h"

#include <QCoreApplication>
#include <QPointer>

namespace velmor::app {

namespace {

// The home page the notices were last started from.
NavigationContext& homeContext()
{
    static NavigationContext context;
    return context;
}

// Null when the context has no entry or the entry's page state is of another type.
HomePageState* homePageOf(const NavigationContext& context)
{
    const std::shared_ptr<RouteEntry> entry = context.entry();
    return entry ? qobject_cast<HomePageState*>(entry->pageState()) : nullptr;
}

// A QPointer, so it turns null by itself when the application object deletes the state.
QPointer<HomePopupState>& popupSlot()
{
    static QPointer<HomePopupState> state;
    return state;
}

HomePopupState* makePopupState()
{
    HomePopupHost host;
    host.shown = [] { return homeContext().mounted(); };
    host.context = [] { return homeContext(); };
    host.redraw = [] {
        HomePageState* page = homePageOf(homeContext());
        // Tells the page whether the popup is open. The slot is tested because the state may
        // already be gone.
        if (page && popupSlot())
            page->setHomePopupShowing(popupSlot()->homePopupShowing());
    };
    // Lives as long as the application object, as the home page's hooks do.
    return new HomePopupState(std::move(host), HomePopupDependencies::fromServiceLocator(),
                              QCoreApplication::instance());
}

} // namespace

HomePopupState* appHomePopupState()
{
    return popupSlot().data();
}

void installHomeNoticeHooks()
{
    // Made again at each install, over the stores registered now.
    delete popupSlot().data();
    // Deleting the old state has cleared the slot; a showHomePopup() still waiting on it sees its
    // own pointer become null and leaves the members alone.
    popupSlot() = makePopupState();
    HomeSeams& seams = homeSeams();
    seams.showExpiryNotice = [](NavigationContext context) {
        // Must come before the coroutine starts, since the host's shown and context callbacks read
        // this slot.
        homeContext() = std::move(context);
        if (HomePopupState* state = popupSlot())
            spawn(state->showExpiryNotice());
    };
    seams.showHomePopup = [](NavigationContext context) {
        homeContext() = std::move(context);
        if (HomePopupState* state = popupSlot())
            spawn(state->showHomePopup());
    };
}

} // namespace velmor::app
