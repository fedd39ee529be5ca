#pragma once
// The coupon centre (routes "couponCenter" and "redeem"): the signed-in user's coupons on
// one tab, the redeem-code view and the user's store credits on the other. The lists are
// loaded whenever the page sees a signed-in user other than the one it saw before (the
// first build included); signed out, the page turns into the account-required dialog after
// its frame.
#include "app/account/model/user_model.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/credit_calls.h"
#include "app/store/model/user_coupon_calls.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/redeem_code_view_state.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velmor::app {

class CouponCenterPageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QObject* redeemView READ redeemView CONSTANT)
    Q_PROPERTY(QVariantList couponRows READ couponRows NOTIFY changed)
    Q_PROPERTY(bool couponsLoading READ couponsLoading NOTIFY changed)
    Q_PROPERTY(QVariantList creditCards READ creditCards NOTIFY changed)
    Q_PROPERTY(bool creditsLoading READ creditsLoading NOTIFY changed)
    Q_PROPERTY(QString creditCountText READ creditCountText NOTIFY changed)
    Q_PROPERTY(QString creditInfo READ creditInfo NOTIFY changed)

public:
    // The tabs: the coupons and the store credits.
    static constexpr int kCouponsTab = 0;
    static constexpr int kStoreCreditTab = 1;

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        TranslateFirst translate = translateFirstOfApp;
        std::function<QCoro::Task<void>(UserModel& model)> loadUserCoupons = [](UserModel& model) {
            return velmor::app::loadUserCoupons(model);
        };
        // Loads the store credits (by default the account model's credit list).
        std::function<QCoro::Task<void>(UserModel& model)> loadStoreCredits = [](UserModel& model) {
            return velmor::app::loadStoreCredits(model);
        };
        // Whether a load of a list runs ("user_coupons", "store_credits").
        std::function<bool(const QString& marker)> loading;
        // The account-required dialog in place of the page.
        std::function<void()> requireAccount;
        std::function<void(QString name, RouteValue extra)> openRoute;
        RedeemCodeViewState::Dependencies redeem;
    };

    explicit CouponCenterPageState(CouponCenterRouteArgs args, std::optional<NavigationContext> context = std::nullopt,
                                   Dependencies dependencies = {}, QObject* parent = nullptr);
    ~CouponCenterPageState() override;

    // The load rule (see the class comment).
    void onDependenciesChanged();

    [[nodiscard]] int tab() const { return m_tab; }
    // Leaving the store-credit tab takes the keyboard focus from the code field.
    void setTab(int tab);
    [[nodiscard]] RedeemCodeViewState* redeemView() const { return m_redeem; }
    [[nodiscard]] QVariantList couponRows() const;
    // The first load runs and no coupon is known yet.
    [[nodiscard]] bool couponsLoading() const;
    [[nodiscard]] QVariantList creditCards() const;
    [[nodiscard]] bool creditsLoading() const;
    // The badge: how many credits can still be redeemed.
    [[nodiscard]] int enabledCreditCount() const;
    [[nodiscard]] QString creditCountText() const;
    // Empty when "store_credit_info_msg" has no text: no banner.
    [[nodiscard]] QString creditInfo() const;

    Q_INVOKABLE QString pageText(const QString& key) const;
    // The store with the coupon of a usable row.
    Q_INVOKABLE void useCoupon(int row);
    // The gift code page of a credit.
    Q_INVOKABLE void openCredit(int index);

signals:
    void changed();
    void tabChanged();
    // The view takes the keyboard focus away from every field.
    void focusReleased();

private:
    [[nodiscard]] std::vector<UserCoupon> coupons() const;

    Dependencies m_deps;
    std::optional<NavigationContext> m_context;
    int m_tab = kCouponsTab;
    RedeemCodeViewState* m_redeem = nullptr;
    std::optional<QString> m_lastUid;
    bool m_accountAsked = false;
};

// The tab a route's "tab" opens: 1 is the store-credit tab; anything else, the coupons tab.
[[nodiscard]] int couponCenterTab(qint64 routeTab);

} // namespace velmor::app
