/*
 * Runs the share page: the referral link, spending points on plans, withdrawing them and applying
 * as an agent. onDependenciesChanged() is the hub, which copies the session into members at each
 * model change, resets the page for another user and starts loads when they are due. Redeeming and
 * withdrawing pass through confirmAndRun(), then through m_action, which carries the busy state,
 * and end in a result dialog. Those dialogs go through queueDialog(), so they show one after
 * another. The constructor only wires hooks and listeners; start() has to follow it.
 */
#include "app/store/screens/share_page_state.h"

#include "app/account/model/account_error.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/shared_views.h"
#include "app/shell/views/snack_bar.h"
#include "app/store/model/store_model.h"
#include "app/store/model/store_seams.h"
#include "app/store/records/store_credit.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/agent_page_state.h"

#include <algorithm>
#include <memory>

namespace velmor::app {

namespace {

constexpr QRgb kWarningAccent = 0xFFFBC02Du;
constexpr QRgb kErrorAccent = 0xFFF44336u;
constexpr QRgb kConfirmText = 0xFF000000u;

// The plan and option getters return references, so they need lasting empty lists to refer to when
// there is no model.
const std::vector<Plan> kNoPlans;
const std::vector<RedeemOption> kNoOptions;

// The page's own context counts only while it is mounted; after that the root navigator takes
// over, so a late dialog can still appear.
std::optional<NavigationContext> contextOr(const std::optional<NavigationContext>& context)
{
    if (context && context->mounted())
        return context;
    return rootNavigatorKey().currentContext();
}

// True only for an answer that is the boolean true. A missing context or a dialog closed without
// an answer counts as not pressed.
QCoro::Task<bool> showOnRoot(std::optional<NavigationContext> context, MessageDialogOptions options)
{
    if (!context)
        co_return false;
    auto showing = showMessageDialog(*context, std::move(options));
    const RouteValue answer = co_await std::move(showing);
    const bool* pressed = answer.boolean();
    co_return pressed && *pressed;
}

QCoro::Task<bool> confirmOnRoot(std::optional<NavigationContext> context, ConfirmDialogOptions options)
{
    // Without a context the answer is no, so nothing runs unconfirmed.
    if (!context)
        co_return false;
    auto showing = showConfirmDialog(*context, std::move(options));
    const RouteValue answer = co_await std::move(showing);
    const bool* confirmed = answer.boolean();
    co_return confirmed && *confirmed;
}

// Serves hooks and queued dialogs that must return a task but have nothing to do.
QCoro::Task<void> nothing()
{
    co_return;
}

// Drops the outcome, so that a store call fits the loadPointPlans hook, which returns a plain
// task.
QCoro::Task<void> awaitCallOutcome(QCoro::Task<CallOutcome> call)
{
    (void)co_await std::move(call);
}

// The names scrollToSection() scrolls to; it emits no scroll request for another name.
const QStringList kSections = {QStringLiteral("referral"), QStringLiteral("redeem"), QStringLiteral("withdraw"),
                               QStringLiteral("rules"), QStringLiteral("agent")};

// As soon as one plan has an id, the ids alone decide: a plan with an id and one without differ
// even when their pids are equal. The pid counts only when neither has an id.
bool samePlan(const Plan& a, const Plan& b)
{
    if (a.id || b.id)
        return a.id == b.id;
    return a.pid == b.pid;
}

} // namespace

MessageDialogOptions outcomeDialogOptions(const OutcomeDialog& dialog, const TranslateFirst& translate)
{
    // Each type other than "warning" is drawn as an error.
    const bool warning = dialog.type == QLatin1String("warning");
    MessageDialogOptions options;
    options.topImage = warning ? DialogView::noticeIcon() : DialogView::errorImage();
    options.titleColor = QColor::fromRgba(warning ? kWarningAccent : kErrorAccent);
    options.title = translate({dialog.titleKey}, {});
    options.message = dialog.message;
    // With an action on the button the user also needs a way out that does not take it, hence the
    // close button.
    if (dialog.actionLabel) {
        options.showCloseButton = true;
        options.buttonLabel = *dialog.actionLabel;
    }
    return options;
}

MessageDialogOptions SharePageState::successDialogOptions(const SuccessDialog& dialog)
{
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed("check_circle"), 60, currentBrandStyle().accentColor());
    options.title = dialog.title;
    options.message = dialog.message;
    options.showCloseButton = dialog.closeIcon;
    options.buttonLabel = dialog.actionLabel;
    return options;
}

SharePageState::SharePageState(std::optional<QString> scrollTo, std::optional<NavigationContext> context,
                               Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_scrollTo(std::move(scrollTo))
    , m_context(std::move(context))
{
    // Hooks the caller left empty are filled from here on, because they need this object. They ask
    // for the model at each call, so one that is missing now may still be found later.
    if (!m_deps.pointPlans) {
        m_deps.pointPlans = [this]() -> const std::vector<Plan>& {
            const StoreModel* store = m_deps.storeModel();
            return store ? store->pointPlans() : kNoPlans;
        };
    }
    if (!m_deps.pointPlansFetching) {
        m_deps.pointPlansFetching = [this] {
            // Without a user or an API client nothing counts as fetching, so the load rule is not
            // held back.
            const UserModel* user = m_deps.userModel();
            const std::shared_ptr<ApiClient> api = user ? user->api() : nullptr;
            return api && !api->isStale(QString::fromLatin1(StoreModel::kPlansMarker), QStringLiteral("point"), false);
        };
    }
    if (!m_deps.agentStatusFetching) {
        m_deps.agentStatusFetching = [this] {
            const UserModel* user = m_deps.userModel();
            const std::shared_ptr<ApiClient> api = user ? user->api() : nullptr;
            return api && !api->isStale(QString::fromLatin1(kAgentStatusMarker), QString(), false);
        };
    }
    if (!m_deps.loadPointPlans) {
        m_deps.loadPointPlans = [this](std::chrono::milliseconds maxAge, QString token) -> QCoro::Task<void> {
            StoreModel* store = m_deps.storeModel();
            // The hook must return a task even without a store, so it gives one that ends at once.
            if (!store)
                return nothing();
            return awaitCallOutcome(store->loadPlans(QStringLiteral("point"), std::move(token), {}, maxAge));
        };
    }
    fillProgressHooks(m_deps.showProgress, m_deps.dismissProgress);
    if (!m_deps.showOutcome) {
        m_deps.showOutcome = [this](OutcomeDialog dialog) {
            // The context is looked up when the dialog is about to show, not when it is queued, as
            // the page may be unmounted in between.
            return showOnRoot(contextOr(m_context), outcomeDialogOptions(dialog, m_deps.translate));
        };
    }
    if (!m_deps.showSuccess) {
        m_deps.showSuccess = [this](SuccessDialog dialog) {
            return showOnRoot(contextOr(m_context), successDialogOptions(dialog));
        };
    }
    if (!m_deps.confirm) {
        m_deps.confirm = [this](QString title, QString message) {
            ConfirmDialogOptions options;
            options.title = std::move(title);
            options.content.push_back(DialogView::text(message, 16.0, false, QColor::fromRgba(kConfirmText)));
            options.showCancel = true;
            return confirmOnRoot(contextOr(m_context), std::move(options));
        };
    }
    // Passed on as a function and not as a value, so the place is worked out when it is called and
    // not fixed in the constructor.
    const PagePlace shown = [this] { return contextOr(m_context); };
    if (!m_deps.requireAccount)
        m_deps.requireAccount = AccountRequest{shown};
    if (!m_deps.openRoute)
        m_deps.openRoute = RouteOpener{shown};

    // Has to follow fillProgressHooks(), since the action is given both hooks as they are at this
    // point.
    m_action = BusyAction({m_deps.showProgress, m_deps.dismissProgress}, [this] { emit changed(); });

    m_withdrawFeature = withdrawalEnabled(m_deps.featureStatus());
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &SharePageState::onDependenciesChanged));
    if (StoreModel* store = m_deps.storeModel())
        addListener(connect(store, &StoreModel::changed, this, &SharePageState::onDependenciesChanged));
    // A language change leaves the members as they are and alters only the texts, so it skips
    // onDependenciesChanged() and its load rule.
    if (LocaleModel* locale = appLocaleModel())
        addListener(connect(locale, &LocaleModel::changed, this, &SharePageState::changed));
}

SharePageState::~SharePageState()
{
    // Done first, while the members that the progress hooks may use still exist.
    m_action.dismissIfBusy();
    dispose();
}

void SharePageState::start()
{
    // The listeners report only later changes, so the state at opening is read here.
    onDependenciesChanged();
    if (m_scrollTo) {
        const QString section = *m_scrollTo;
        // Waits for a frame, so that the sections can be laid out before the page scrolls.
        addPostFrameCallback([this, section] { scrollToSection(section); });
    }
}

void SharePageState::onDependenciesChanged()
{
    // Kept to tell a change of user from the many other notifications that lead here.
    const std::optional<QString> oldCode = m_referralCode;
    UserModel* user = m_deps.userModel();
    const std::optional<User> session = user ? user->session() : std::nullopt;
    m_signedIn = user && user->isLoggedIn();
    m_referralCode = m_signedIn && session ? std::optional<QString>(session->uid) : std::nullopt;
    m_balance = session ? session->point : 0;
    // Signing out changes the code too and so asks for a load: the point plans are also loaded for
    // signed-out visitors, with an empty token.
    m_needsLoad = m_needsLoad || m_referralCode != oldCode;
    ensurePlanSelected();

    // The uid "0" is treated as a placeholder. Going from "0" to "123" asks for a load but keeps
    // the load age and the rules tab. Going from "7", or from no code, to "123" sets the age to
    // zero and returns to the first rules tab.
    const bool oldWasPlaceholder = oldCode && *oldCode == QLatin1String("0");
    if (!oldWasPlaceholder && oldCode != m_referralCode && m_referralCode) {
        m_loadAge = std::chrono::milliseconds(0);
        m_agentRulesTabDone = false;
        m_rulesTabIndex = 0;
        m_rulesTabAnimated = false;
    }

    // While a fetch is running m_needsLoad stays set, so a later change tries again. The agent
    // status matters only when signed in, as it is not loaded otherwise.
    if (m_needsLoad && !m_deps.pointPlansFetching() && !(m_signedIn && m_deps.agentStatusFetching())) {
        // Cleared before the loads start: a load that notifies at once comes back here.
        const std::chrono::milliseconds age = m_loadAge;
        m_needsLoad = false;
        // The zero age set for a new user serves one round; later rounds use kLoadAge again.
        m_loadAge = kLoadAge;
        QPointer<SharePageState> self(this);
        // These two loads belong to an account, whereas the plans below are loaded for everybody.
        if (m_signedIn && user) {
            spawn(awaitAgentLoad(m_deps.loadAgentStatus(*user, age), self));
            spawn(awaitOptionLoad(m_deps.loadWithdrawalOptions(*user, age), self));
        }
        spawn(m_deps.loadPointPlans(age, session ? session->token : QString()));
    }
    emit changed();
    // Called at each pass and not just the first, so a replacement for this hook has to bear
    // repeated calls.
    m_deps.showTour(QStringLiteral("share"));
}

// Static, with the page as a weak pointer, because the page may be closed before the load ends.
QCoro::Task<void> SharePageState::awaitAgentLoad(QCoro::Task<void> load, QPointer<SharePageState> self)
{
    co_await std::move(load);
    if (self)
        self->agentRulesStep();
}

QCoro::Task<void> SharePageState::awaitOptionLoad(QCoro::Task<void> load, QPointer<SharePageState> self)
{
    co_await std::move(load);
    if (self)
        self->optionStep();
}

void SharePageState::agentRulesStep()
{
    if (!mounted() || m_agentRulesTabDone)
        return;
    // Set before the test, so the choice is made once per user whatever its result. A later reload
    // then does not pull the reader off the tab they picked; onDependenciesChanged() clears the
    // flag for another user.
    m_agentRulesTabDone = true;
    // The empty last key makes a missing translation come out empty, so the agent tab opens by
    // itself only when it has a text to show.
    if (isAgentActive() && !m_deps.translate({QStringLiteral("rule_agent_body"), QString()}, {}).isEmpty()) {
        m_rulesTabIndex = 1;
        m_rulesTabAnimated = true;
        emit changed();
    }
}

void SharePageState::optionStep()
{
    if (!mounted())
        return;
    const std::vector<RedeemOption>& loaded = options();
    // The reload may have replaced the list, so the choice is compared by value with equals(). If
    // it is still on offer it stays; otherwise the first option takes over, or none when the list
    // is empty.
    const bool kept = m_selectedOption && std::any_of(loaded.begin(), loaded.end(), [this](const RedeemOption& option) {
                          return option.equals(*m_selectedOption);
                      });
    if (kept)
        return;
    m_selectedOption = loaded.empty() ? std::nullopt : std::optional<RedeemOption>(loaded.front());
    emit changed();
}

QString SharePageState::referralLink() const
{
    // An empty result stands for no link, so the link builder is not called with a blank code.
    if (!m_referralCode || m_referralCode->isEmpty())
        return QString();
    return m_deps.referralLink(*m_referralCode);
}

void SharePageState::setPointsTabIndex(int index)
{
    // An index out of range or already current is dropped without a signal. With a
    // pointsTabCount() of 1, index 1 is refused.
    if (index < 0 || index >= pointsTabCount() || index == m_pointsTabIndex)
        return;
    m_pointsTabIndex = index;
    emit changed();
}

void SharePageState::setRulesTabIndex(int index)
{
    // There are two tabs, and index 1 holds the agent rules. A change made here is animated, while
    // the reset for another user is not.
    if (index < 0 || index > 1 || index == m_rulesTabIndex)
        return;
    m_rulesTabIndex = index;
    m_rulesTabAnimated = true;
    emit changed();
}

bool SharePageState::isAgentActive() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->agentStatus() && user->agentStatus()->isActive();
}

bool SharePageState::isAgentPending() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->agentStatus() && user->agentStatus()->isInReview();
}

// Active is tested before pending, so it wins if a status should report both. No user and no
// status both read as "none".
QString SharePageState::agentKind() const
{
    if (isAgentActive())
        return QStringLiteral("active");
    if (isAgentPending())
        return QStringLiteral("pending");
    return QStringLiteral("none");
}

const std::vector<Plan>& SharePageState::pointPlans() const
{
    return m_deps.pointPlans();
}

// Returned by reference, so a caller must not keep the list past the next model change.
const std::vector<RedeemOption>& SharePageState::options() const
{
    const UserModel* user = m_deps.userModel();
    return user ? user->withdrawalOptions() : kNoOptions;
}

// Keeps the order of pointPlans(), so a position in these texts is the index that selectPlan()
// takes and selectedPlanIndex() returns.
QStringList SharePageState::planTexts() const
{
    QStringList texts;
    for (const Plan& plan : pointPlans())
        texts << planOptionText(plan, m_deps.translate);
    return texts;
}

int SharePageState::selectedPlanIndex() const
{
    if (!m_selectedPlan)
        return -1;
    // m_selectedPlan is a copy that outlives a reload, so its position is searched for at each
    // call. The result is -1 when the plan is no longer listed.
    const std::vector<Plan>& plans = pointPlans();
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (samePlan(plans[i], *m_selectedPlan))
            return static_cast<int>(i);
    }
    return -1;
}

QStringList SharePageState::optionTexts() const
{
    QStringList texts;
    for (const RedeemOption& option : options())
        texts << withdrawOptionText(option, m_deps.translate);
    return texts;
}

int SharePageState::selectedOptionIndex() const
{
    if (!m_selectedOption)
        return -1;
    const std::vector<RedeemOption>& loaded = options();
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].equals(*m_selectedOption))
            return static_cast<int>(i);
    }
    return -1;
}

QString SharePageState::walletText() const
{
    const UserModel* user = m_deps.userModel();
    // An empty address is shown like a missing one, as the translation of "not_applicable".
    if (user && user->agentStatus() && !user->agentStatus()->usdtWalletAddress.isEmpty())
        return user->agentStatus()->usdtWalletAddress;
    return m_deps.translate({QStringLiteral("not_applicable")}, {});
}

bool SharePageState::tablet() const
{
    return m_deps.isTablet();
}

QString SharePageState::pageText(const QStringList& keys) const
{
    return m_deps.translate(keys, {});
}

bool SharePageState::isHtml(const QString& text) const
{
    return containsHtml(text);
}

void SharePageState::selectPlan(int index)
{
    const std::vector<Plan>& plans = pointPlans();
    // An index outside the list, -1 included, leaves the choice as it was.
    if (index < 0 || static_cast<std::size_t>(index) >= plans.size())
        return;
    m_selectedPlan = plans[static_cast<std::size_t>(index)];
    emit changed();
}

void SharePageState::selectOption(int index)
{
    const std::vector<RedeemOption>& loaded = options();
    if (index < 0 || static_cast<std::size_t>(index) >= loaded.size())
        return;
    m_selectedOption = loaded[static_cast<std::size_t>(index)];
    emit changed();
}

// Fills a gap only: a plan already chosen stays chosen through a reload, unlike an option, which
// optionStep() replaces once it is gone.
void SharePageState::ensurePlanSelected()
{
    if (m_selectedPlan)
        return;
    const std::vector<Plan>& plans = pointPlans();
    if (!plans.empty())
        m_selectedPlan = plans.front();
}

void SharePageState::scrollToSection(const QString& name)
{
    // Redeeming is points tab 0 and withdrawing is tab 1, so the tab is chosen before the scroll.
    // With the withdrawal feature off, "withdraw" still scrolls but leaves the tab alone.
    if (name == QLatin1String("withdraw") && m_withdrawFeature)
        setPointsTabIndex(1);
    else if (name == QLatin1String("redeem"))
        setPointsTabIndex(0);
    if (!kSections.contains(name))
        return;
    // The extra frame lets a tab change made above be laid out before the view looks for the
    // section.
    addPostFrameCallback([this, name] { emit scrollRequested(name); });
}

void SharePageState::onScrollEnded(const QString& name)
{
    // Of the sections only "agent" is highlighted, and only once the scroll has ended, so the
    // flash is not spent while it is still out of sight.
    if (name != QLatin1String("agent") || !mounted())
        return;
    m_agentHighlight = true;
    emit changed();
    m_flashTimer = clock().singleShot(
        kFlashTime,
        [self = QPointer<SharePageState>(this)] {
            // The page may be closed before the flash time is over.
            if (!self || !self->mounted())
                return;
            self->m_agentHighlight = false;
            emit self->changed();
        },
        this);
}

void SharePageState::openSharePoster()
{
    RouteMap extra;
    // "uid" is left out without a referral code, while "referral_link" is sent in either case,
    // empty if there is none.
    if (m_referralCode)
        extra.insertOrAssign(QStringLiteral("uid"), RouteValue(*m_referralCode));
    extra.insertOrAssign(QStringLiteral("referral_link"), RouteValue(referralLink()));
    m_deps.openRoute(QStringLiteral("sharePoster"), RouteValue(std::move(extra)));
}

void SharePageState::openHistory()
{
    m_deps.openRoute(QStringLiteral("shareHistory"), RouteValue());
}

void SharePageState::openAgentPage()
{
    QPointer<SharePageState> self(this);
    RouteMap extra;
    // The agent page can call this after the share page is gone, hence the weak pointer. The text
    // it hands back is a section name for scrollToSection().
    extra.insertOrAssign(QStringLiteral("onBack"), RouteValue::callback<void(QString)>(std::function<void(QString)>(
                                                [self](QString section) {
                                                    if (self)
                                                        self->scrollToSection(section);
                                                })));
    m_deps.openRoute(QStringLiteral("agentPage"), RouteValue(std::move(extra)));
}

void SharePageState::onAgentButton()
{
    if (!m_signedIn) {
        m_deps.requireAccount();
        return;
    }
    // An application still in review also opens the page, so the user does not apply a second
    // time.
    if (isAgentActive() || isAgentPending()) {
        openAgentPage();
        return;
    }
    spawn(applyForAgent());
}

QCoro::Task<void> SharePageState::applyForAgent()
{
    UserModel* user = m_deps.userModel();
    if (!user)
        co_return;
    QPointer<SharePageState> self(this);
    // The lambda refers to locals by reference; they live in this coroutine's frame, which lasts
    // until the await below is over. The result callbacks capture only the weak pointer.
    auto applying = m_action.run(
        [&](BusyAction::Failed onError, BusyAction::Done onDone) {
            return m_deps.applyForAgent(*user, std::move(onError), std::move(onDone),
                                        [self](const std::optional<AgentStatus>&) {
                                            if (!self)
                                                return;
                                            self->m_deps.showSnack(
                                                self->m_deps.translate({QStringLiteral("agent_apply_success")}, {}));
                                            self->openAgentPage();
                                        });
        },
        [self](std::exception_ptr error) {
            if (self)
                self->onAgentApplyFailed(error);
        });
    co_await std::move(applying);
}

void SharePageState::onAgentApplyFailed(std::exception_ptr error)
{
    showOutcome(agentApplyFailureFor(errorMessageOf(error).value_or(QString()), m_deps.translate), {});
}

// Prepares texts, cost and pid up front and leaves the order of checks to confirmAndRun(). As the
// pid is copied here, the plan sent is the one named in the question, even if the selection
// changes while the dialog is open.
void SharePageState::confirmRedeem(const QString& method)
{
    ensurePlanSelected();
    const qint64 cost = planPointCostOrZero(m_selectedPlan);
    // The method's own text comes before the general one: "code" tries
    // "redeem_code_confirmation_title", then "redeem_confirmation_title".
    const QStringList titleKeys{QStringLiteral("redeem_") + method + QStringLiteral("_confirmation_title"),
                                QStringLiteral("redeem_confirmation_title")};
    PlaceholderValues args;
    args.insert(QStringLiteral("points"), QString::number(cost));
    args.insert(QStringLiteral("plan"), m_selectedPlan ? m_selectedPlan->displayName() : QString());
    const qint64 devices = m_selectedPlan ? m_selectedPlan->link : 0;
    args.insert(QStringLiteral("devices"), QString::number(devices));
    // l10n-keys: redeem_confirmation_title, redeem_confirmation_msg, redeem_confirmation_msg_one
    // For one device each text's singular ("_one") comes before it.
    QStringList messageKeys;
    // For method "code" and one device the keys are "redeem_code_confirmation_msg_one",
    // "redeem_code_confirmation_msg", "redeem_confirmation_msg_one", "redeem_confirmation_msg" and
    // the empty key. For three devices the two "_one" keys are left out.
    for (const QString& key : {QStringLiteral("redeem_") + method + QStringLiteral("_confirmation_msg"),
                               QStringLiteral("redeem_confirmation_msg")}) {
        if (devices == 1)
            messageKeys << key + QStringLiteral("_one");
        messageKeys << key;
    }
    messageKeys << QString();
    const QString message = m_deps.translate(messageKeys, args);
    const QString pid = m_selectedPlan ? m_selectedPlan->pid.value_or(QString()) : QString();
    QPointer<SharePageState> self(this);
    spawn(confirmAndRun(
        QStringLiteral("redeem_point"), message,
        [self, pid, method] {
            if (self)
                spawn(self->redeem(pid, method));
        },
        titleKeys,
        [self, cost] {
            // An equal balance is enough: 500 points pay for a cost of 500, while 499 bring the
            // not-enough dialog without a request being sent.
            if (!self || self->m_balance >= cost)
                return false;
            self->showOutcome(redeemFailureFor(QString::fromLatin1(kNotEnoughScore), self->m_deps.translate), {});
            return true;
        }));
}

void SharePageState::submitWithdraw()
{
    const QString message = m_deps.translate({QStringLiteral("withdraw_confirmation_msg"), QString()}, {});
    // Copied before the question, so a reload that replaces the selection meanwhile does not
    // change which option is withdrawn.
    const QString optionId = m_selectedOption ? m_selectedOption->id : QString();
    QPointer<SharePageState> self(this);
    // l10n-keys: withdraw_confirmation_title
    spawn(confirmAndRun(
        QStringLiteral("withdraw"), message,
        [self, optionId] {
            if (self)
                spawn(self->withdraw(optionId));
        },
        {QStringLiteral("withdraw_confirmation_title")},
        [self] {
            if (!self)
                return false;
            const UserModel* user = self->m_deps.userModel();
            // The reason found here goes through the same showWithdrawFailure() as an error from
            // the service, so the same reason leads to the same dialog.
            const std::optional<QString> reason =
                withdrawalRefusal(user ? user->agentStatus() : std::nullopt, self->m_balance, self->m_selectedOption);
            if (reason)
                self->showWithdrawFailure(*reason);
            return reason.has_value();
        }));
}

QCoro::Task<void> SharePageState::confirmAndRun(QString placement, QString content, std::function<void()> action,
                                                QStringList titleKeys, std::function<bool()> refuse)
{
    // The placement hook runs before all checks, so it is also called for signed-out users and for
    // refused actions.
    m_deps.showPlacementAd(std::move(placement));
    if (!m_signedIn) {
        m_deps.requireAccount();
        co_return;
    }
    // Refusing comes before asking, so the user does not confirm something that is then turned
    // down.
    if (refuse && refuse())
        co_return;
    QPointer<SharePageState> self(this);
    auto asking = m_deps.confirm(m_deps.translate(titleKeys, {}), std::move(content));
    const bool confirmed = co_await std::move(asking);
    // The page may have gone during the question, so after the await only self and the action,
    // which is held in this coroutine's frame, are used.
    if (confirmed && self && action)
        action();
}

QCoro::Task<void> SharePageState::redeem(QString pid, QString method)
{
    UserModel* user = m_deps.userModel();
    if (!user)
        co_return;
    // Copied before the request, so the new card carries the name of this plan even if another one
    // is selected by the time the answer arrives.
    const Json planName = m_selectedPlan ? m_selectedPlan->name : Json();
    QPointer<SharePageState> self(this);
    auto redeeming = m_action.run(
        [&](BusyAction::Failed onError, BusyAction::Done onDone) {
            return m_deps.redeem(*user, std::move(pid), method, std::move(onError), std::move(onDone),
                                 [self, method, planName](const Json& data) {
                                     if (self)
                                         self->onRedeemSucceeded(method, data, planName);
                                 });
        },
        [self](std::exception_ptr error) {
            if (self)
                self->onRedeemFailed(error);
        });
    co_await std::move(redeeming);
}

void SharePageState::onRedeemFailed(std::exception_ptr error)
{
    showOutcome(redeemFailureFor(errorMessageOf(error).value_or(QString()), m_deps.translate), {});
}

// l10n-keys: redeem_success, redeem_success_msg, redeem_success_action_btn
void SharePageState::onRedeemSucceeded(const QString& method, const Json& data, const Json& planName)
{
    std::optional<StoreCredit> record;
    if (data.is_object()) {
        if (const auto card = data.find("card"); card != data.end() && card->is_object()) {
            Json map = Json::object();
            // The plan name goes in first, so a "plan_name" within the card itself replaces it.
            map["plan_name"] = planName;
            for (const auto& [key, value] : card->items())
                map[key] = value;
            record = StoreCredit::fromJson(map);
        }
    }
    // The answer's own "cardno" wins; the number of the card record serves when that one is
    // missing, null or empty.
    QString code;
    if (data.is_object()) {
        if (const auto cardNo = data.find("cardno"); cardNo != data.end() && !cardNo->is_null())
            code = textForm(*cardNo);
    }
    if (code.isEmpty() && record)
        code = record->number;

    const QString prefix = QStringLiteral("redeem_") + method;
    const QString label = m_deps.translate(
        {prefix + QStringLiteral("_success_action_btn"), QStringLiteral("redeem_success_action_btn"), QString()}, {});
    SuccessDialog dialog;
    dialog.title = m_deps.translate({prefix + QStringLiteral("_success"), QStringLiteral("redeem_success")}, {});
    PlaceholderValues args;
    args.insert(QStringLiteral("code"), code);
    dialog.message =
        m_deps.translate({prefix + QStringLiteral("_success_msg"), QStringLiteral("redeem_success_msg"), QString()}, args);
    // Without a code there is no gift card page to open, so the dialog offers neither the action
    // label nor the extra close button.
    dialog.closeIcon = !code.isEmpty();
    if (!code.isEmpty() && !label.isEmpty())
        dialog.actionLabel = label;

    QPointer<SharePageState> self(this);
    // The dialog may wait behind another, so the page is tested again when its turn comes.
    // followSuccess() relies on this, as it uses self before its first await.
    queueDialog([self, dialog, code, record]() -> QCoro::Task<void> {
        if (!self)
            return nothing();
        return followSuccess(self, dialog, code, record);
    });
}

QCoro::Task<void> SharePageState::followSuccess(QPointer<SharePageState> self, SuccessDialog dialog, QString code,
                                                std::optional<StoreCredit> record)
{
    auto showing = self->m_deps.showSuccess(std::move(dialog));
    const bool pressed = co_await std::move(showing);
    // An empty code ends here whatever was pressed, which is how a withdrawal shows its success
    // without opening a page.
    if (!pressed || code.isEmpty() || !self)
        co_return;
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("card_no"), RouteValue(code));
    // The record travels along only if the answer held a card; otherwise the gift code page gets
    // the number alone.
    if (record)
        extra.insertOrAssign(QStringLiteral("card"), RouteValue::object(*record));
    self->m_deps.openRoute(QStringLiteral("giftCode"), RouteValue(std::move(extra)));
}

QCoro::Task<void> SharePageState::withdraw(QString optionId)
{
    UserModel* user = m_deps.userModel();
    if (!user)
        co_return;
    QPointer<SharePageState> self(this);
    auto withdrawing = m_action.run(
        [&](BusyAction::Failed onError, BusyAction::Done onDone) {
            return m_deps.withdraw(*user, std::move(optionId), std::move(onError), std::move(onDone),
                                   [self](const Json&) {
                                       if (!self)
                                           return;
                                       SuccessDialog dialog;
                                       dialog.title = self->m_deps.translate({QStringLiteral("withdraw_success_title")}, {});
                                       dialog.message = self->m_deps.translate({QStringLiteral("withdraw_success_msg")}, {});
                                       self->queueDialog([self, dialog]() -> QCoro::Task<void> {
                                           if (!self)
                                               return nothing();
                                           return followSuccess(self, dialog, QString(), std::nullopt);
                                       });
                                   });
        },
        [self](std::exception_ptr error) {
            if (self)
                self->onWithdrawFailed(error);
        });
    co_await std::move(withdrawing);
}

void SharePageState::onWithdrawFailed(std::exception_ptr error)
{
    showWithdrawFailure(errorMessageOf(error).value_or(QString()));
}

// Chooses the dialog for a reason and, for some reasons, a next step that runs only if the button
// is pressed. With no step the action stays empty and showOutcomeThen() skips it.
void SharePageState::showWithdrawFailure(const QString& reason)
{
    const WithdrawFailure failure = withdrawFailureFor(reason, m_deps.translate);
    QPointer<SharePageState> self(this);
    std::function<void()> action;
    switch (failure.action) {
    case WithdrawFailureAction::None:
        break;
    case WithdrawFailureAction::ScrollToAgent:
        action = [self] {
            if (self)
                self->scrollToSection(QStringLiteral("agent"));
        };
        break;
    case WithdrawFailureAction::OpenAgentPage:
        action = [self] {
            if (self)
                self->openAgentPage();
        };
        break;
    case WithdrawFailureAction::ViewRules:
        action = [self] {
            if (!self)
                return;
            // Without a text for the agent rules the tab stays as it is, and the page still
            // scrolls to the rules.
            if (!self->m_deps.translate({QStringLiteral("rule_agent_body"), QString()}, {}).isEmpty())
                self->setRulesTabIndex(1);
            self->scrollToSection(QStringLiteral("rules"));
        };
        break;
    }
    showOutcome(failure.dialog, std::move(action));
}

void SharePageState::showOutcome(OutcomeDialog dialog, std::function<void()> action)
{
    QPointer<SharePageState> self(this);
    // Dialog and action are copied into the closure, because it may run long after the caller has
    // returned.
    queueDialog([self, dialog, action]() -> QCoro::Task<void> {
        if (!self)
            return nothing();
        return showOutcomeThen(self, dialog, action);
    });
}

QCoro::Task<void> SharePageState::showOutcomeThen(QPointer<SharePageState> self, OutcomeDialog dialog,
                                                  std::function<void()> action)
{
    auto showing = self->m_deps.showOutcome(std::move(dialog));
    const bool pressed = co_await std::move(showing);
    // self is not tested after the await, so an action has to check for itself that the page still
    // exists, as those of showWithdrawFailure() do.
    if (pressed && action)
        action();
}

// Takes a function and not a task: a task would already be running when handed over, and its
// dialog would open before its turn.
void SharePageState::queueDialog(std::function<QCoro::Task<void>()> dialog)
{
    spawn(runQueued(m_dialogs, std::move(dialog)));
}

QCoro::Task<void> SharePageState::runQueued(std::shared_ptr<AsyncMutex> queue, std::function<QCoro::Task<void>()> dialog)
{
    // The guard is held until this coroutine ends, that is, until the dialog has closed. The mutex
    // is shared by pointer, so it outlives the page while dialogs still wait for it.
    auto guard = co_await queue->lock();
    // If the page has gone meanwhile, this gives a task that ends at once and frees the queue for
    // the next dialog.
    auto showing = dialog();
    co_await std::move(showing);
}

} // namespace velmor::app
