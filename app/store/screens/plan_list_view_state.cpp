/*
 * Keeps the plan cards of one tab in step with the store, the style, the language and the
 * selection, and runs the pull to reload with its header. Each of those changes ends in rebuild,
 * which makes all cards anew but signals only when they differ. A selection goes through select,
 * which either reports it to the owner or stores it here. After a drawing, syncSelection drops a
 * selection that no longer exists or makes the first one. The header moves from idle to reloading,
 * then to a result, and returns to idle by a timer.
 */
#include "app/store/screens/plan_list_view_state.h"

#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/texts_notifier.h"
#include "app/store/screens/plan_card.h"

#include <algorithm>
#include <chrono>

namespace velmor::app {

namespace {

constexpr std::chrono::seconds kHeaderResultShown{1};

bool holdsPid(const std::vector<Plan>& plans, const std::optional<QString>& pid)
{
    return std::any_of(plans.begin(), plans.end(), [&pid](const Plan& plan) { return plan.pid == pid; });
}

QString sessionToken()
{
    const std::optional<User>& session = currentSession();
    return session ? session->token : QString();
}

} // namespace

PlanListViewState::PlanListViewState(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_model = m_options.model ? m_options.model : appStoreModel();
    const std::optional<QString> configured = m_options.configValue
                                                  ? m_options.configValue(QStringLiteral("no_iap_show_plan"))
                                                  : RemoteConfig::value(QStringLiteral("no_iap_show_plan"));
    // A missing setting is read as "on", the same as if it had been configured that way.
    m_showPlansWithoutProducts = isTruthy(std::optional<QString>(configured.value_or(QStringLiteral("on"))));
    m_reviewMode = m_options.reviewMode ? m_options.reviewMode() : RemoteConfig::reviewMode();
    const bool platformFlag = m_options.platformFlag ? m_options.platformFlag() : AppContext::platformFlag();
    // The option alone does not turn product mode on; review mode or the platform flag must hold
    // as well.
    m_productMode = m_options.storeProductMode && (m_reviewMode || platformFlag);
    m_tablet = m_options.isTablet ? m_options.isTablet() : AppContext::isTablet();
    if (StoreModel* store = model())
        connect(store, &StoreModel::changed, this, &PlanListViewState::rebuild);
    connect(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged, this, &PlanListViewState::rebuild);
    // The cards hold their texts (names, units, ribbons) in the language they were made in.
    connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, this, [this] {
        rebuild();
        emit headerChanged();
    });
    // Comes last because it reads the model and the mode flags set above.
    rebuild();
}

PlanListViewState::~PlanListViewState() = default;

StoreModel* PlanListViewState::model() const
{
    return m_model.data();
}

QString PlanListViewState::selectedId() const
{
    return m_options.selected ? m_options.selected->id.value_or(QString()) : QString();
}

void PlanListViewState::rebuild()
{
    m_shown.clear();
    if (StoreModel* store = model()) {
        // In product mode, review mode always removes the plans without a product, while otherwise
        // the setting decides. This changes the store's own list, so it has to run before the list
        // is read below.
        if (m_productMode && (!m_showPlansWithoutProducts || m_reviewMode))
            store->removePlansWithoutProducts(vipTab());
        m_shown = vipTab() ? store->vipPlans() : store->regularPlans();
    }
    QVariantList cards;
    const BrandStyle& style = currentBrandStyle();
    for (std::size_t index = 0; index < m_shown.size(); ++index)
        cards.append(planCardFor(style, static_cast<int>(index), vipTab(), m_shown[index], m_options.selected,
                                 m_productMode));
    // The same cards again (a reload that brought the same plans) would only make the grid
    // build every card anew and draw them once more.
    if (cards == m_cards)
        return;
    // m_shown has been replaced even when this point is not reached, so a tap always picks from
    // the latest plans, including changes that no card shows.
    m_cards = std::move(cards);
    emit cardsChanged();
}

void PlanListViewState::setSelected(std::optional<Plan> plan)
{
    m_options.selected = std::move(plan);
    rebuild();
}

void PlanListViewState::select(const std::optional<Plan>& plan)
{
    // With an onSelect handler the choice is only reported: m_options.selected stays as it was
    // until the owner calls setSelected.
    if (m_options.onSelect)
        m_options.onSelect(plan);
    else
        setSelected(plan);
}

void PlanListViewState::tap(int index)
{
    // The negative check comes first, since a negative index cast to size_t would turn into a huge
    // number. An index left over from a longer list is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= m_shown.size())
        return;
    // Turning the element into an optional copies the plan, so it survives the rebuild that select
    // can cause, which clears m_shown.
    select(m_shown[static_cast<std::size_t>(index)]);
}

void PlanListViewState::drawn()
{
    if (!m_options.autoSelect && !m_options.preselectId && !m_options.preselectPid)
        return;
    // The zero delay lets the current call finish first, so that a rebuild caused by the selection
    // does not run inside it.
    m_syncTimer = clock().singleShot(std::chrono::milliseconds(0), [this] { syncSelection(); }, this);
}

void PlanListViewState::syncSelection()
{
    StoreModel* store = model();
    if (!store)
        return;
    if (m_options.selected) {
        if (!m_options.autoSelect)
            return;
        const std::optional<QString> pid = m_options.selected->pid;
        // Both lists are searched because the selected plan may belong to the other tab. Nothing
        // new is chosen in this pass; a later sync finds no selection and goes on to the steps
        // below.
        if (!holdsPid(store->regularPlans(), pid) && !holdsPid(store->vipPlans(), pid))
            select(std::nullopt);
        return;
    }
    if (m_options.preselectId || m_options.preselectPid) {
        const auto matches = [this](const Plan& plan) {
            return (m_options.preselectId && plan.id == m_options.preselectId)
                   || (m_options.preselectPid && plan.pid == m_options.preselectPid);
        };
        std::optional<Plan> found;
        // Regular plans are searched before VIP ones and the first match on either id or pid wins,
        // so a pid match early in the list beats an id match further on.
        for (const std::vector<Plan>* plans : {&store->regularPlans(), &store->vipPlans()}) {
            const auto it = std::find_if(plans->begin(), plans->end(), matches);
            if (it != plans->end()) {
                found = *it;
                break;
            }
        }
        if (found) {
            const int tab = found->isVip() ? 1 : 0;
            select(found);
            // The tab bar moves once the selection has been drawn.
            m_tabTimer = clock().singleShot(std::chrono::milliseconds(0), [this, tab] { emit tabRequested(tab); }, this);
            return;
        }
    }
    if (!m_options.autoSelect)
        return;
    // Only the plans of this tab are considered, and when none is recommended the selection stays
    // empty.
    const auto recommended = std::find_if(m_shown.begin(), m_shown.end(), [](const Plan& plan) { return plan.recommended; });
    if (recommended != m_shown.end())
        select(*recommended);
}

void PlanListViewState::reload()
{
    // A second pull during a reload is ignored, so one reload runs at a time from this view.
    if (m_header == Header::Reloading)
        return;
    setHeader(Header::Reloading);
    spawn(runReload(m_options.token ? m_options.token() : sessionToken()));
}

QCoro::Task<void> PlanListViewState::runReload(QString token)
{
    // The view may be destroyed while the load runs; the callbacks and the code after the wait
    // check this pointer before touching it.
    QPointer<PlanListViewState> self(this);
    StoreModel* store = model();
    if (!store) {
        setHeader(Header::Failed);
        co_return;
    }
    auto loading = store->loadPlans(
        QStringLiteral("buy"), std::move(token),
        [self](std::exception_ptr) {
            if (self)
                self->onReloadFailed();
        },
        std::nullopt,
        [self](const std::vector<Plan>& plans) {
            if (self)
                self->onReloaded(plans);
        },
        m_options.storeProductMode);
    // On success or failure the callbacks set the header, so the outcome is needed only for a load
    // that did not run.
    const CallOutcome outcome = co_await loading;
    // A load of the plans was already running and answers neither way: the header must
    // not keep spinning.
    if (self && outcome == CallOutcome::NotRun && self->m_header == Header::Reloading)
        self->setHeader(Header::Idle);
}

void PlanListViewState::onReloaded(const std::vector<Plan>& plans)
{
    // The selection is checked against the plans just delivered and dropped when its pid is not
    // among them, before the header reports completion.
    if (m_options.selected && !holdsPid(plans, m_options.selected->pid))
        select(std::nullopt);
    setHeader(Header::Completed);
}

void PlanListViewState::onReloadFailed()
{
    setHeader(Header::Failed);
}

void PlanListViewState::setHeader(Header header)
{
    m_header = header;
    // A pending return to idle must not outlive its result. If a load fails and a new one starts
    // half a second later, the old timer would set the header to idle in the middle of the new
    // load and let reload start another.
    m_headerTimer.cancel();
    if (header == Header::Completed || header == Header::Failed)
        m_headerTimer = clock().singleShot(kHeaderResultShown, [this] { setHeader(Header::Idle); }, this);
    emit headerChanged();
}

QString PlanListViewState::header() const
{
    switch (m_header) {
    case Header::Reloading:
        return QStringLiteral("reloading");
    case Header::Completed:
        return QStringLiteral("completed");
    case Header::Failed:
        return QStringLiteral("failed");
    case Header::Idle:
        break;
    }
    return QStringLiteral("idle");
}

QString PlanListViewState::headerText() const
{
    // Only the two results have a text. It is translated on each call, so the headerChanged sent
    // after a language change is enough to refresh it.
    switch (m_header) {
    case Header::Completed:
        return shellSeams().translate(QStringLiteral("plan_update_success"), std::nullopt);
    case Header::Failed:
        return shellSeams().translate(QStringLiteral("plan_update_failed"), std::nullopt);
    case Header::Idle:
    case Header::Reloading:
        break;
    }
    return {};
}

} // namespace velmor::app
