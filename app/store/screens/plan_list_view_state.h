#pragma once
// The grid of plan cards of one store tab: the store model's regular or vip plans as card
// values, the caller's selection kept in step with the loaded plans, and the pull to
// reload with its header.
#include "app/foundation/time/clock.h"
#include "app/store/model/store_model.h"
#include "app/store/records/plan.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

class PlanListViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page that shows the plans")
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(bool vipTab READ vipTab CONSTANT)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)
    Q_PROPERTY(bool productMode READ productMode CONSTANT)
    // One map per shown plan, as planCardFor gives it.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY cardsChanged)
    // "idle", "reloading", "completed" or "failed".
    Q_PROPERTY(QString header READ header NOTIFY headerChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY headerChanged)

public:
    enum class Header { Idle, Reloading, Completed, Failed };

    using SelectCallback = std::function<void(const std::optional<Plan>& plan)>;

    struct Options {
        // "vip" shows the vip plans, anything else the regular ones.
        QString type;
        std::optional<Plan> selected;
        // Reports a selection (none clears it). Empty: the list keeps the selection itself.
        SelectCallback onSelect;
        bool autoSelect = false;
        bool storeProductMode = false;
        std::optional<QString> preselectId;
        std::optional<QString> preselectPid;

        // Empty values: the app's store model, RemoteConfig, AppContext and the session.
        StoreModel* model = nullptr;
        std::function<std::optional<QString>(const QString& key)> configValue;
        std::function<bool()> reviewMode;
        std::function<bool()> platformFlag;
        std::function<bool()> isTablet;
        std::function<QString()> token;
    };

    explicit PlanListViewState(Options options, QObject* parent = nullptr);
    ~PlanListViewState() override;
    Q_DISABLE_COPY_MOVE(PlanListViewState)

    [[nodiscard]] const QString& type() const { return m_options.type; }
    [[nodiscard]] bool vipTab() const { return m_options.type == QLatin1String("vip"); }
    [[nodiscard]] bool tablet() const { return m_tablet; }
    [[nodiscard]] bool productMode() const { return m_productMode; }
    [[nodiscard]] bool showPlansWithoutProducts() const { return m_showPlansWithoutProducts; }
    [[nodiscard]] QVariantList cards() const { return m_cards; }
    [[nodiscard]] const std::vector<Plan>& shownPlans() const { return m_shown; }
    [[nodiscard]] const std::optional<Plan>& selected() const { return m_options.selected; }
    [[nodiscard]] QString selectedId() const;
    [[nodiscard]] Header headerState() const { return m_header; }
    [[nodiscard]] QString header() const;
    [[nodiscard]] QString headerText() const;

    // The caller's selection changed: the cards follow.
    void setSelected(std::optional<Plan> plan);

    // A tap on the card at `index` of the shown plans.
    Q_INVOKABLE void tap(int index);
    // The pull gesture: loads the plans for "buy" again.
    Q_INVOKABLE void reload();
    // The view drew the list: with autoSelect or a preselection, the selection is brought
    // in step after this frame.
    Q_INVOKABLE void drawn();

    // The ends of a reload.
    void onReloaded(const std::vector<Plan>& plans);
    void onReloadFailed();
    // The selection step itself.
    void syncSelection();

signals:
    void cardsChanged();
    void headerChanged();
    // The enclosing tab bar should show this tab (0 regular, 1 vip).
    void tabRequested(int tab);

private:
    QCoro::Task<void> runReload(QString token);
    void rebuild();
    void select(const std::optional<Plan>& plan);
    void setHeader(Header header);
    [[nodiscard]] StoreModel* model() const;

    Options m_options;
    QPointer<StoreModel> m_model;
    bool m_showPlansWithoutProducts = true;
    bool m_reviewMode = false;
    bool m_productMode = false;
    bool m_tablet = false;
    std::vector<Plan> m_shown;
    QVariantList m_cards;
    Header m_header = Header::Idle;
    TimerHandle m_syncTimer;
    TimerHandle m_tabTimer;
    TimerHandle m_headerTimer;
};

} // namespace velmor::app
