/*
 * Feeds the coupon centre view from the user model: coupon rows, credit cards, the badge and the
 * loading flags are worked out again at each read, so the page keeps no copy of a list. The
 * constructor fills in the missing dependencies, builds the redeem-code view from them, then
 * listens to the model. Each model change runs the load rule in onDependenciesChanged and then
 * emits changed, which makes QML read the properties again. The remembered uid decides whether
 * that rule loads anything. Taps come back as list positions, which useCoupon and openCredit look
 * up in the model before they open a route.
 */
#include "app/store/screens/coupon_center_page_state.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/open_route.h"
#include "app/store/model/credit_calls.h"
#include "app/store/model/user_coupon_calls.h"
#include "app/store/screens/coupon_row.h"
#include "app/store/screens/store_credit_card.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace velmor::app {

// The value is compared at full width and mapped to a constant, so 4294967297, which a cast to int
// would turn into 1, opens the coupons tab.
int couponCenterTab(qint64 routeTab)
{
    return routeTab == CouponCenterPageState::kStoreCreditTab ? CouponCenterPageState::kStoreCreditTab
                                                              : CouponCenterPageState::kCouponsTab;
}

CouponCenterPageState::CouponCenterPageState(CouponCenterRouteArgs args, std::optional<NavigationContext> context,
                                             Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_context(std::move(context))
    , m_tab(couponCenterTab(args.tab))
{
    // The default looks the user model up at each call. No user or no api counts as not loading.
    if (!m_deps.loading) {
        m_deps.loading = [this](const QString& marker) {
            const UserModel* user = m_deps.userModel();
            return user && user->api() && user->api()->isInFlight(marker);
        };
    }
    if (!m_deps.requireAccount)
        m_deps.requireAccount = AccountRequest{placeAt(m_context), /*replaceCurrent=*/true};
    if (!m_deps.openRoute)
        m_deps.openRoute = RouteOpener{placeAtOrRoot(m_context)};
    // The redeem view shares the page's model and translations unless the caller gave it its own.
    // This has to happen before the view is built, since it is handed these dependencies then.
    if (!m_deps.redeem.userModel)
        m_deps.redeem.userModel = m_deps.userModel;
    if (!m_deps.redeem.translate)
        m_deps.redeem.translate = m_deps.translate;
    m_redeem = own(std::make_unique<RedeemCodeViewState>(args.code, m_deps.redeem));
    if (UserModel* user = m_deps.userModel()) {
        // The load rule runs before the signal, so a load it starts is already spawned when QML
        // reads the lists and loading flags again.
        addListener(connect(user, &UserModel::changed, this, [this] {
            onDependenciesChanged();
            emit changed();
        }));
    }
    // No uid is remembered yet, so a user who is already signed in counts as new and gets the
    // first load.
    onDependenciesChanged();
}

CouponCenterPageState::~CouponCenterPageState()
{
    // Called here because the members are still alive; by the time the base destructor runs they
    // are gone.
    dispose();
}

void CouponCenterPageState::onDependenciesChanged()
{
    UserModel* user = m_deps.userModel();
    const std::optional<QString> uid =
        user && user->isLoggedIn() && user->session() ? std::optional<QString>(user->session()->uid) : std::nullopt;
    // The new uid is stored before any return below, so signing out is remembered too: user A,
    // then nobody, then A again loads the lists a second time.
    const std::optional<QString> previous = std::exchange(m_lastUid, uid);
    if (!uid) {
        if (m_accountAsked)
            return;
        // Further model changes while signed out must not ask again; the flag is lowered once a
        // user is signed in.
        m_accountAsked = true;
        // The page may be destroyed before the frame ends, so the callback holds a guarded pointer
        // instead of this.
        QPointer<CouponCenterPageState> self(this);
        addPostFrameCallback([self] {
            if (self)
                self->m_deps.requireAccount();
        });
        return;
    }
    m_accountAsked = false;
    // The model signals many kinds of change; without this check each one would reload both lists
    // for the same user.
    if (uid == previous)
        return;
    spawn(m_deps.loadUserCoupons(*user));
    // Neither load waits for the other. An empty loadStoreCredits skips the credits, while
    // loadUserCoupons has to be set.
    if (m_deps.loadStoreCredits)
        spawn(m_deps.loadStoreCredits(*user));
}

void CouponCenterPageState::setTab(int tab)
{
    if (tab == m_tab)
        return;
    // Stored before the signals go out, so a handler that reads the tab sees the new one.
    m_tab = tab;
    if (tab != kStoreCreditTab)
        emit focusReleased();
    emit tabChanged();
}

std::vector<UserCoupon> CouponCenterPageState::coupons() const
{
    std::vector<UserCoupon> all;
    const UserModel* user = m_deps.userModel();
    if (!user)
        return all;
    // Usable coupons come first, then the unusable ones. The view's row numbers index this order,
    // so couponRows and useCoupon must both go through here.
    all = user->usableCoupons();
    all.insert(all.end(), user->unusableCoupons().begin(), user->unusableCoupons().end());
    return all;
}

QVariantList CouponCenterPageState::couponRows() const
{
    QVariantList rows;
    for (const UserCoupon& coupon : coupons())
        rows.push_back(couponRowMap(couponRow(coupon, m_deps.translate)));
    return rows;
}

bool CouponCenterPageState::couponsLoading() const
{
    const UserModel* user = m_deps.userModel();
    const bool empty = !user || (user->usableCoupons().empty() && user->unusableCoupons().empty());
    // A reload over a list that already has entries does not count as loading, so the known rows
    // stay on show.
    return empty && m_deps.loading(QString::fromLatin1(kUserCouponsMarker));
}

QVariantList CouponCenterPageState::creditCards() const
{
    QVariantList cards;
    const UserModel* user = m_deps.userModel();
    if (!user)
        return cards;
    for (const StoreCredit& credit : user->storeCredits())
        cards.push_back(storeCreditCardMap(storeCreditCard(credit, m_deps.translate)));
    return cards;
}

bool CouponCenterPageState::creditsLoading() const
{
    const UserModel* user = m_deps.userModel();
    const bool empty = !user || user->storeCredits().empty();
    return empty && m_deps.loading(QString::fromLatin1(kStoreCreditsMarker));
}

int CouponCenterPageState::enabledCreditCount() const
{
    const UserModel* user = m_deps.userModel();
    if (!user)
        return 0;
    // The credit cards show every credit, but only enabled ones are counted: three credits with
    // one disabled give three cards and a count of 2.
    return static_cast<int>(std::count_if(user->storeCredits().begin(), user->storeCredits().end(),
                                          [](const StoreCredit& credit) { return credit.isEnabled(); }));
}

QString CouponCenterPageState::creditCountText() const
{
    // l10n-keys: store_credits_count
    PlaceholderValues args;
    args.insert(QStringLiteral("count"), QString::number(enabledCreditCount()));
    return m_deps.translate({QStringLiteral("store_credits_count")}, args);
}

QString CouponCenterPageState::creditInfo() const
{
    // l10n-keys: store_credit_info_msg
    // The empty last key is what an untranslated list falls back to.
    return m_deps.translate({QStringLiteral("store_credit_info_msg"), QString()}, {});
}

QString CouponCenterPageState::pageText(const QString& key) const
{
    return m_deps.translate({key}, {});
}

void CouponCenterPageState::useCoupon(int row)
{
    const std::vector<UserCoupon> all = coupons();
    // The row number comes from the view, so the bounds are tested before the list is indexed. An
    // unusable coupon is ignored without a message.
    if (row < 0 || row >= static_cast<int>(all.size()) || !all[static_cast<std::size_t>(row)].isUsable())
        return;
    m_deps.openRoute(QStringLiteral("store"),
                     RouteValue(RouteMap{{QStringLiteral("coupon"), RouteValue(all[static_cast<std::size_t>(row)].code)}}));
}

void CouponCenterPageState::openCredit(int index)
{
    const UserModel* user = m_deps.userModel();
    if (!user || index < 0 || index >= static_cast<int>(user->storeCredits().size()))
        return;
    // The route receives the credit itself, not just its code. The index follows the order of
    // creditCards, which walks the same list.
    m_deps.openRoute(QStringLiteral("giftCode"),
                     RouteValue(RouteMap{{QStringLiteral("card"),
                                          RouteValue::object(user->storeCredits()[static_cast<std::size_t>(index)])}}));
}

} // namespace velmor::app
