#pragma once
// The plan area of the store page on a store build when the route asks for in-app
// purchase: until the app store has answered (or when it is not available) a line saying
// so, else the regular and the vip plan lists in store-product mode. A tap on a plan buys
// its store product through the app store (in review mode, or when the platform flag is
// set and the plan has one) or hands the plan to the page's own checkout.
//
// The owner places IapStoreView with this state as viewState, gives it its tab bar's index
// (0 regular, 1 vip) and keeps the selection: onSelect reports the selected plan, or none
// when a purchase started; setSelected passes the page's selection down to the lists.
#include "app/shell/router/navigator.h"
#include "app/store/model/store_model.h"
#include "app/store/records/plan.h"
#include "app/store/screens/plan_list_view_state.h"
#include "app/foundation/transport/transport_translation.h"
#include "velmor/engine/plugins/store_purchases.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class IapStoreViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the store page that shows it")
    // "connecting", "unavailable" or "plans".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QObject* regularList READ regularList NOTIFY listsChanged)
    Q_PROPERTY(QObject* vipList READ vipList NOTIFY listsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    using SelectCallback = std::function<void(const std::optional<Plan>& plan)>;

    struct Options {
        std::optional<Plan> selected;
        SelectCallback onSelect;
        std::optional<QString> preselectId;
        std::optional<QString> preselectPid;
        // Where dialogs show and whether the owner is still mounted; none: the root
        // navigator's current context.
        std::optional<NavigationContext> context;

        // Empty values: the app's store model and store, RemoteConfig, AppContext, the
        // session, the account guard and the app's translations.
        StoreModel* model = nullptr;
        std::function<std::shared_ptr<engine::plugins::StorePurchases>()> purchases;
        std::function<std::optional<QString>(const QString& key)> configValue;
        std::function<bool()> reviewMode;
        std::function<bool()> platformFlag;
        std::function<bool()> isTablet;
        std::function<std::optional<User>()> session;
        std::function<void(NavigationContext context)> requireAccount;
        TranslateFirst translate;
    };

    explicit IapStoreViewState(Options options, QObject* parent = nullptr);
    ~IapStoreViewState() override;
    Q_DISABLE_COPY_MOVE(IapStoreViewState)

    [[nodiscard]] QString mode() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QObject* regularList() const { return m_regular.data(); }
    [[nodiscard]] QObject* vipList() const { return m_vip.data(); }
    [[nodiscard]] PlanListViewState* list(bool vip) const { return vip ? m_vip.data() : m_regular.data(); }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool showPlansWithoutProducts() const { return m_showPlansWithoutProducts; }
    [[nodiscard]] const std::optional<QString>& preselectId() const { return m_options.preselectId; }
    [[nodiscard]] const std::optional<QString>& preselectPid() const { return m_options.preselectPid; }

    // The page's selection changed: both lists follow.
    void setSelected(std::optional<Plan> plan);

    // A tap on a plan card of either list.
    void selectPlan(const Plan& plan);
    // Starts the purchase of the plan's store product; ends when the store has taken (or
    // refused) it.
    QCoro::Task<void> buy(Plan plan);

signals:
    void changed();
    void listsChanged();

private:
    void makeLists();
    void setBusy(bool busy);
    [[nodiscard]] std::optional<NavigationContext> liveContext() const;
    void showError(const QString& titleKey, const std::optional<QString>& messageKey, const QString& message);
    static QCoro::Task<void> runBuy(QPointer<IapStoreViewState> self, Plan plan);

    Options m_options;
    QPointer<StoreModel> m_model;
    bool m_showPlansWithoutProducts = true;
    bool m_busy = false;
    QPointer<PlanListViewState> m_regular;
    QPointer<PlanListViewState> m_vip;
};

} // namespace velmor::app
