#pragma once
// The route table: for each route name, the arguments read from a navigation (its extra
// map, or else the location's query), their conversions and defaults, and the page built
// with them. Pages belong to their subsystems, which register a builder here when they
// start; a route whose page has no builder yet shows the not-found page, as does any
// failure while the arguments are read or the page is built.
#include "app/foundation/async/completer.h"
#include "app/foundation/models/phone_number.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

// The route arguments that only the app's own navigation may set, through an `openRoute`
// extra: a password the login page shows as restored, the page a sign-in or sign-up goes back
// to, and the payment the service answered that the payment page shows (its address to pay
// to, amount and order). A link from outside the app (a start link, a link handed to the
// running client, their push values) reaches a route only as the location's query, and these
// are taken out of every query here, in one place, whoever wrote the link.
struct InAppOnlyArgument {
    const char* route; // none: every route
    const char* key;
};
inline constexpr std::array<InAppOnlyArgument, 11> kInAppOnlyRouteArguments{{
    {nullptr, "password"},
    {nullptr, "prev"},
    {"paymentPending", "oid"},
    {"paymentPending", "method"},
    {"paymentPending", "amount"},
    {"paymentPending", "expire"},
    {"paymentPending", "mode"},
    {"paymentPending", "payurl"},
    {"paymentPending", "url"},
    {"paymentPending", "qrcode"},
    {"paymentPending", "fromOid"},
}};

// The extra of the link that started the app: the start-up gate's pass ({"initialized": true})
// and nothing else. It carries no arguments: the route reads the link's query.
[[nodiscard]] RouteValue startGatePass();

// The arguments of one navigation: the extra when it is a map (other than the start-up gate's
// pass), else the query parameters without the in-app-only arguments.
struct RouteArguments {
    RouteMap values;
    bool fromExtra = false;
};
[[nodiscard]] RouteArguments routeArguments(const RouterState& state);
// The query parameters of a navigation to `route` as the route may read them: every text but
// the in-app-only ones.
[[nodiscard]] RouteMap queryArguments(const std::optional<QString>& route, const Json& queryParameters);

// Callback shapes that pages take from an extra map.
using TextCallback = std::function<void(QString)>;
using LoginCallback = std::function<QCoro::Task<void>(std::optional<QString>)>;

struct LoginRouteArgs {
    std::optional<QString> name;
    std::optional<QString> password;
    QString prev;
};

struct CodeRouteArgs {
    QString type;
    QString name;
    QString prev;
    std::optional<PhoneNumber> phone;
};

struct CompletionRouteArgs {
    QString type;
    std::optional<QString> accType;
    QString name;
    QString username;
    QString prev;
    std::optional<PhoneNumber> phone;
    std::optional<QString> code;
    std::optional<QString> referral;
    std::optional<bool> sub;
};

struct NodesRouteArgs {
    std::optional<QString> type;
    int initialTab = 0;
};

struct StoreRouteArgs {
    std::optional<QString> type;
    std::optional<QString> coupon;
    std::optional<bool> showIAP;
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<qint64> devices;
};

struct PaymentPendingRouteArgs {
    RouteMap payment;
    bool qrcode = false;
    std::optional<QString> fromOid;
    // "Access" objects.
    std::optional<RouteObject> currentOrder;
    std::optional<RouteObject> upgradeOrder;
};

struct PaymentStatusRouteArgs {
    std::optional<QString> status;
    std::optional<QString> link;
    std::optional<bool> success;
};

struct CouponCenterRouteArgs {
    qint64 tab = 0;
    std::optional<QString> code;
};

struct ShareRouteArgs {
    std::optional<QString> scrollTo;
};

struct AgentRouteArgs {
    TextCallback onBack;
};

struct GiftCodeRouteArgs {
    // A "StoreCredit" object.
    std::optional<RouteObject> card;
    std::optional<QString> cardNo;
    std::optional<QString> giftLink;
};

struct SharePosterRouteArgs {
    std::optional<QString> uid;
    std::optional<QString> referralLink;
};

struct FaqRouteArgs {
    std::optional<QString> title;
    bool contain = false;
};

struct TopSitesRouteArgs {
    // The home screen opens the page itself with this on; the route never does.
    bool afterConnection = false;
};

struct PlanUpgradeRouteArgs {
    std::optional<QString> pid;
    std::optional<qint64> devices;
};

struct DevicesRouteArgs {
    std::optional<std::vector<Json>> tokens;
    LoginCallback login;
};

struct AboutRouteArgs {
    // The brand logo's path, resolving from the moment the page is built.
    Completer<QString> logoPath;
};

struct WebPageRouteArgs {
    QString initUrl;
};

struct RecoverUsernameRouteArgs {
    TextCallback setRecoveredCred;
};

template<class Args>
using PageBuilderFor = std::function<RoutePage(const NavigationContext&, Args)>;
using PlainPageBuilder = std::function<RoutePage(const NavigationContext&)>;

// One builder per page; each subsystem sets those of its pages.
struct RoutePageBuilders {
    PlainPageBuilder init;
    PlainPageBuilder home;
    PageBuilderFor<LoginRouteArgs> login;
    PageBuilderFor<CodeRouteArgs> code;
    PageBuilderFor<CompletionRouteArgs> completion; // "register"
    PageBuilderFor<NodesRouteArgs> nodes;
    PlainPageBuilder menu;
    PlainPageBuilder account;
    PlainPageBuilder accountManage;
    PageBuilderFor<StoreRouteArgs> store;
    PageBuilderFor<PaymentPendingRouteArgs> paymentPending;
    PageBuilderFor<PaymentStatusRouteArgs> paymentStatus;
    PageBuilderFor<CouponCenterRouteArgs> couponCenter; // "couponCenter" and "redeem"
    PageBuilderFor<ShareRouteArgs> share;
    PlainPageBuilder shareHistory;
    PageBuilderFor<AgentRouteArgs> agentPage;
    PageBuilderFor<GiftCodeRouteArgs> giftCode;
    PageBuilderFor<SharePosterRouteArgs> sharePoster;
    PlainPageBuilder refer;
    PlainPageBuilder contact;
    PlainPageBuilder helpMenu;
    PageBuilderFor<FaqRouteArgs> faq;
    PageBuilderFor<TopSitesRouteArgs> topSites;
    PageBuilderFor<PlanUpgradeRouteArgs> planUpgrade;
    PlainPageBuilder setting;
    PlainPageBuilder routingMode;
    PlainPageBuilder languages;
    PlainPageBuilder country;
    PageBuilderFor<DevicesRouteArgs> unbind;
    PageBuilderFor<AboutRouteArgs> about;
    PageBuilderFor<WebPageRouteArgs> webPage;
    PlainPageBuilder myPlans;
    PlainPageBuilder accountMenu;
    PageBuilderFor<RecoverUsernameRouteArgs> recoverUsername;
    PlainPageBuilder inAppMessage;
    // The page around the shell navigator (the navigation shell with its bar); none: a
    // plain frame around the navigator.
    std::function<RoutePage(const NavigationContext&, const RouterState&, NavigatorStack* shellNavigator)> shell;
};

[[nodiscard]] RoutePageBuilders& routePageBuilders();
// Forgets every builder, for tests.
void resetRoutePageBuilders();

// The page of `name` for the navigation described by `state`.
[[nodiscard]] RoutePage buildRoutePage(const QString& name, const NavigationContext& context, const RouterState& state);

} // namespace velmor::app
