/*
 * Plugs the store's pages, cards and readings into the seams and route builders through which the
 * rest of the app reaches them. Installing makes no page: it stores callbacks, and a route's
 * builder makes a fresh state each time it is called, pairing it with the address of its QML view
 * in the RoutePage it returns. The page owns that state from then on. Readings that concern the
 * user look the user model up at the call, so they follow whoever is signed in then.
 */
#include "app/store/screens/store_screens_install.h"

#include "app/account/model/account_seams.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/connection/screens/home_seams.h"
#include "app/connection/screens/screen_seams.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/router/route_table.h"
#include "app/store/model/access_model.h"
#include "app/store/screens/agent_page_state.h"
#include "app/store/model/check_in.h"
#include "app/store/screens/gift_code_page_state.h"
#include "app/store/screens/coupon_center_page_state.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/payment_pending_page_state.h"
#include "app/store/screens/payment_status_page_state.h"
#include "app/store/screens/plan_upgrade_page_state.h"
#include "app/store/screens/purchase_update_listener.h"
#include "app/store/screens/refer_page_state.h"
#include "app/store/screens/share_history_page_state.h"
#include "app/store/screens/share_page_state.h"
#include "app/store/screens/share_poster_page_state.h"
#include "app/store/screens/store_page_state.h"
#include "app/store/records/payment_order.h"

#include <QPointer>

namespace velmor::app {

// The callbacks stored here outlive this call, so they must not capture its locals or the
// parameter by reference. All but the access count capture nothing and find what they need when
// they run.
void installStoreScreens(AccessModel& accesses)
{
    // A guarded pointer instead of the reference: it turns null when the model is destroyed, which
    // the count callback below checks before using it.
    QPointer<AccessModel> model(&accesses);
    menuSeams().currentPlanDeviceLimit = []() -> std::optional<qint64> {
        const UserModel* user = appUserModel();
        // No user, no session and no current access all give nullopt, so a caller can tell "no
        // plan" from a plan whose limit happens to be 0.
        if (!user || !user->session() || !user->session()->currentAccess)
            return std::nullopt;
        return user->session()->currentAccess->link;
    };
    // The account page loads these without a state; they make their own from the app's models.
    accountSeams().subscriptionCardView = []() -> std::optional<QUrl> {
        return QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SubscriptionCard.qml"));
    };
    // Like the card above, only an address is handed over, with no state beside it.
    accountSeams().myPlansView = []() -> std::optional<QUrl> {
        return QUrl(QStringLiteral("qrc:/Velmor/Store/qml/MyPlansView.qml"));
    };
    // The state is made without the navigation context, which is why the parameter stays unnamed.
    routePageBuilders().myPlans = [](const NavigationContext&) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/MyPlansPage.qml"));
        page.state = std::make_unique<MyPlansPageState>();
        return page;
    };
    routePageBuilders().paymentPending = [](const NavigationContext& context, PaymentPendingRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/PaymentPendingPage.qml"));
        // The route's arguments are turned into an order first. The local keeps the concrete type,
        // through which start() is called.
        auto state = std::make_unique<PaymentPendingPageState>(PaymentOrder::fromRoute(args), context);
        // Must come before the move two lines down: after it the local pointer is null. The page
        // is thus returned already started, and the same order holds in the other builders that
        // call start().
        state->start();
        page.state = std::move(state);
        return page;
    };
    routePageBuilders().planUpgrade = [](const NavigationContext& context, PlanUpgradeRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/PlanUpgradePage.qml"));
        auto state = std::make_unique<PlanUpgradePageState>(std::move(args), context);
        state->start();
        page.state = std::move(state);
        return page;
    };
    routePageBuilders().paymentStatus = [](const NavigationContext& context, PaymentStatusRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/PaymentStatusPage.qml"));
        // Moving status and link out leaves args.success untouched, so reading it in the same call
        // is fine in whatever order the arguments are evaluated.
        page.state = std::make_unique<PaymentStatusPageState>(std::move(args.status), std::move(args.link),
                                                              args.success, context);
        return page;
    };
    routePageBuilders().agentPage = [](const NavigationContext& context, AgentRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/AgentPage.qml"));
        // The route's onBack is handed on to the state, which gets the context as well; there is
        // no start() step for this page.
        page.state = std::make_unique<AgentPageState>(std::move(args.onBack), context);
        return page;
    };
    routePageBuilders().shareHistory = [](const NavigationContext& context) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ShareHistoryPage.qml"));
        page.state = std::make_unique<ShareHistoryPageState>(context);
        return page;
    };
    routePageBuilders().share = [](const NavigationContext& context, ShareRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePage.qml"));
        // scrollTo is moved into the state at construction, so it is already there when start()
        // runs.
        auto state = std::make_unique<SharePageState>(std::move(args.scrollTo), context);
        state->start();
        page.state = std::move(state);
        return page;
    };
    routePageBuilders().refer = [](const NavigationContext& context) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ReferPage.qml"));
        page.state = std::make_unique<ReferPageState>(context);
        return page;
    };
    routePageBuilders().store = [](const NavigationContext& context, StoreRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/StorePage.qml"));
        // The context goes in here because the store page's default dialogs and routes are filled
        // in through it in the constructor; start() relies on a finished state and so follows.
        auto state = std::make_unique<StorePageState>(std::move(args), context);
        state->start();
        page.state = std::move(state);
        return page;
    };
    routePageBuilders().giftCode = [](const NavigationContext&, GiftCodeRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/GiftCodePage.qml"));
        // Built from the route's arguments alone: this state gets no navigation context.
        auto state = std::make_unique<GiftCodePageState>(std::move(args));
        state->start();
        page.state = std::move(state);
        return page;
    };
    routePageBuilders().sharePoster = [](const NavigationContext&, SharePosterRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePosterPage.qml"));
        page.state = std::make_unique<SharePosterPageState>(std::move(args));
        return page;
    };
    // One page for both routes; "redeem" always asks for the store-credit tab.
    routePageBuilders().couponCenter = [](const NavigationContext& context, CouponCenterRouteArgs args) {
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CouponCenterPage.qml"));
        page.state = std::make_unique<CouponCenterPageState>(std::move(args), context);
        return page;
    };
    // The home page's resume step asks for the check-in counters once their refetch time passed.
    homeSeams().checkInRefetchDue = [] { return checkInRefetchDue(); };
    // The check is a coroutine; spawn lets it run on its own, so the home page's call returns
    // without waiting for the answer.
    homeSeams().checkInStatus = [] { spawn(checkInStatus(appUserModel())); };
    installHomeCards();
    connectionScreenSeams().enabledAccessCount = [model]() -> std::optional<int> {
        // nullopt means the model is gone, while 0 means it is there with no access enabled.
        if (!model)
            return std::nullopt;
        // The count is taken afresh on each call; the cast brings the container's unsigned size to
        // the int the seam returns.
        return static_cast<int>(model->enabledAccesses().size());
    };
    // The home page's listener to the app store's purchase updates.
    installInAppPurchase();
}

// These two seams hold plain addresses, not callbacks, so they are set once here and not asked for
// again. Running it a second time just assigns the same values.
void installHomeCards()
{
    homeSeams().checkInCardView = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CheckInCard.qml"));
    homeSeams().shareCardView = QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ShareHomeCard.qml"));
}

} // namespace velmor::app
