#pragma once
// The share page (route "share"): the referral hub and the points account. It shows the
// referral code and link, the balance with its redeem and withdraw tabs, the programme's
// rules, the way to the points history and the agent card. The page loads the agent
// record, the withdrawal options and the point plans when the account changes (fresh
// after a switch), scrolls to a named section, and runs the three actions that share one
// busy flag: redeeming points, withdrawing USDT and applying to the agent programme.
#include "app/account/model/user_model.h"
#include "app/foundation/async/async_mutex.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/screen_state.h"
#include "app/shell/views/snack_bar.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/model/store_model.h"
#include "app/store/model/store_seams.h"
#include "app/store/records/agent_status.h"
#include "app/store/records/plan.h"
#include "app/store/records/store_credit.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/share_points.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

class StoreModel;

// The outcome dialog's message dialog: the notice icon and yellow for "warning", the
// brand's error image and red for "error", the translated title, and with an action the
// close icon and the action's label on the main button.
[[nodiscard]] MessageDialogOptions outcomeDialogOptions(const OutcomeDialog& dialog, const TranslateFirst& translate);

class SharePageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // Empty while nobody is signed in.
    Q_PROPERTY(QString referralCode READ referralCodeText NOTIFY changed)
    Q_PROPERTY(QString referralLink READ referralLink NOTIFY changed)
    Q_PROPERTY(qint64 balance READ balance NOTIFY changed)
    Q_PROPERTY(bool withdrawFeature READ withdrawFeature CONSTANT)
    Q_PROPERTY(int pointsTabCount READ pointsTabCount CONSTANT)
    Q_PROPERTY(int pointsTabIndex READ pointsTabIndex WRITE setPointsTabIndex NOTIFY changed)
    Q_PROPERTY(int rulesTabIndex READ rulesTabIndex WRITE setRulesTabIndex NOTIFY changed)
    // Whether the last move of the rules tab is animated (the automatic switch is, the
    // reset after an account switch is not).
    Q_PROPERTY(bool rulesTabAnimated READ rulesTabAnimated NOTIFY changed)
    Q_PROPERTY(bool agentHighlight READ agentHighlight NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // "active", "pending" or "none".
    Q_PROPERTY(QString agentKind READ agentKind NOTIFY changed)
    Q_PROPERTY(QStringList planTexts READ planTexts NOTIFY changed)
    Q_PROPERTY(int selectedPlanIndex READ selectedPlanIndex NOTIFY changed)
    Q_PROPERTY(QStringList optionTexts READ optionTexts NOTIFY changed)
    Q_PROPERTY(int selectedOptionIndex READ selectedOptionIndex NOTIFY changed)
    // The agent's wallet address, or the text of "not_applicable".
    Q_PROPERTY(QString walletText READ walletText NOTIFY changed)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)

public:
    static constexpr std::chrono::seconds kLoadAge{60};
    static constexpr std::chrono::milliseconds kFlashTime{1200};

    using Translate = TranslateFirst;
    using RedeemCall = std::function<QCoro::Task<void>(UserModel& model, QString pid, QString method,
                                                       ErrorCallback onError, DoneCallback onDone,
                                                       RewardReplyCallback onSuccess)>;
    using WithdrawCall = std::function<QCoro::Task<void>(UserModel& model, QString optionId, ErrorCallback onError,
                                                         DoneCallback onDone, RewardReplyCallback onSuccess)>;
    using ApplyCall = std::function<QCoro::Task<void>(UserModel& model, ErrorCallback onError, DoneCallback onDone,
                                                      AgentCallback onSuccess)>;

    // The success dialog of a redeem or a withdrawal.
    struct SuccessDialog {
        QString title;
        QString message;
        // The close icon in the corner (a redeem that gave a code).
        bool closeIcon = false;
        // The main button's label; none: the dialog's default.
        std::optional<QString> actionLabel;
    };

    // The message dialog of a success (the success icon in the accent colour).
    [[nodiscard]] static MessageDialogOptions successDialogOptions(const SuccessDialog& dialog);

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        std::function<StoreModel*()> storeModel = appStoreModel;
        // The store model's point plans.
        std::function<const std::vector<Plan>&()> pointPlans;
        Translate translate = translateFirstOfApp;
        // The configuration's "agent_feature_status"; none when absent.
        std::function<std::optional<Json>()> featureStatus = [] {
            return RemoteConfig::jsonValue(QStringLiteral("agent_feature_status"));
        };
        std::function<bool()> isTablet = [] { return AppContext::isTablet(); };
        // The referral link of a code.
        std::function<QString(const QString& code)> referralLink = [](const QString& code) {
            return referralLinkFor(code);
        };
        // Whether the point plans or the agent record are being fetched.
        std::function<bool()> pointPlansFetching;
        std::function<bool()> agentStatusFetching;
        std::function<QCoro::Task<void>(UserModel& model, std::chrono::milliseconds maxAge)> loadAgentStatus =
            [](UserModel& model, std::chrono::milliseconds maxAge) {
                return velmor::app::loadAgentStatus(model, maxAge);
            };
        std::function<QCoro::Task<void>(UserModel& model, std::chrono::milliseconds maxAge)> loadWithdrawalOptions =
            [](UserModel& model, std::chrono::milliseconds maxAge) {
                return velmor::app::loadWithdrawalOptions(model, maxAge);
            };
        std::function<QCoro::Task<void>(std::chrono::milliseconds maxAge, QString token)> loadPointPlans;
        RedeemCall redeem = [](UserModel& model, QString pid, QString method, ErrorCallback onError,
                               DoneCallback onDone, RewardReplyCallback onSuccess) {
            return redeemPoints(model, std::move(pid), std::move(method), std::move(onError), std::move(onDone),
                                std::move(onSuccess));
        };
        WithdrawCall withdraw = [](UserModel& model, QString optionId, ErrorCallback onError, DoneCallback onDone,
                                   RewardReplyCallback onSuccess) {
            return withdrawUsdt(model, std::move(optionId), std::move(onError), std::move(onDone),
                                std::move(onSuccess));
        };
        ApplyCall applyForAgent = [](UserModel& model, ErrorCallback onError, DoneCallback onDone,
                                     AgentCallback onSuccess) {
            return velmor::app::applyForAgent(model, std::move(onError), std::move(onDone), std::move(onSuccess));
        };
        std::function<void()> showProgress;
        std::function<void()> dismissProgress;
        // The outcome dialog; true when its main button (the action) was pressed.
        std::function<QCoro::Task<bool>(OutcomeDialog dialog)> showOutcome;
        std::function<QCoro::Task<bool>(SuccessDialog dialog)> showSuccess;
        // The confirmation with its title and message; true when confirmed.
        std::function<QCoro::Task<bool>(QString title, QString message)> confirm;
        std::function<void()> requireAccount;
        std::function<void(QString name, RouteValue extra)> openRoute;
        std::function<void(QString text)> showSnack = [](QString text) {
            (void)showSnackBar(text, std::chrono::seconds(4));
        };
        std::function<void(QString placement)> showPlacementAd = [](QString placement) {
            if (storeSeams().showPlacementAd)
                storeSeams().showPlacementAd(std::move(placement));
        };
        std::function<void(QString page)> showTour = [](QString page) {
            if (storeSeams().showTourForPage)
                storeSeams().showTourForPage(std::move(page));
        };
    };

    // Members not given are the app's models, configuration and calls as declared; the
    // dialogs, routes and loads that need the page are filled in here.
    explicit SharePageState(std::optional<QString> scrollTo = std::nullopt,
                            std::optional<NavigationContext> context = std::nullopt, Dependencies dependencies = {},
                            QObject* parent = nullptr);
    ~SharePageState() override;

    // The set-up that follows the state's creation: the first dependency change, then the
    // route's section after the first frame.
    void start();
    // Re-reads the account; loads what is due (see the class comment).
    void onDependenciesChanged();

    [[nodiscard]] bool signedIn() const { return m_signedIn; }
    [[nodiscard]] const std::optional<QString>& referralCode() const { return m_referralCode; }
    [[nodiscard]] QString referralCodeText() const { return m_referralCode.value_or(QString()); }
    [[nodiscard]] QString referralLink() const;
    [[nodiscard]] qint64 balance() const { return m_balance; }
    [[nodiscard]] bool withdrawFeature() const { return m_withdrawFeature; }
    [[nodiscard]] int pointsTabCount() const { return m_withdrawFeature ? 2 : 1; }
    [[nodiscard]] int pointsTabIndex() const { return m_pointsTabIndex; }
    void setPointsTabIndex(int index);
    [[nodiscard]] int rulesTabIndex() const { return m_rulesTabIndex; }
    void setRulesTabIndex(int index);
    [[nodiscard]] bool rulesTabAnimated() const { return m_rulesTabAnimated; }
    [[nodiscard]] bool agentHighlight() const { return m_agentHighlight; }
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    [[nodiscard]] bool agentRulesTabDone() const { return m_agentRulesTabDone; }
    [[nodiscard]] std::chrono::milliseconds loadAge() const { return m_loadAge; }
    [[nodiscard]] QString agentKind() const;
    [[nodiscard]] bool isAgentActive() const;
    [[nodiscard]] bool isAgentPending() const;
    [[nodiscard]] QStringList planTexts() const;
    [[nodiscard]] int selectedPlanIndex() const;
    [[nodiscard]] const std::optional<Plan>& selectedPlan() const { return m_selectedPlan; }
    [[nodiscard]] QStringList optionTexts() const;
    [[nodiscard]] int selectedOptionIndex() const;
    [[nodiscard]] const std::optional<RedeemOption>& selectedOption() const { return m_selectedOption; }
    [[nodiscard]] QString walletText() const;
    [[nodiscard]] bool tablet() const;

    // The first of `keys` that has a translation; an empty last key makes the empty text
    // the default.
    Q_INVOKABLE QString pageText(const QStringList& keys) const;
    Q_INVOKABLE bool isHtml(const QString& text) const;

    Q_INVOKABLE void selectPlan(int index);
    Q_INVOKABLE void selectOption(int index);

    // The section table: "referral", "redeem", "withdraw", "rules", "agent". Moves the
    // points tab for "redeem" and "withdraw" (the latter only with the withdraw feature),
    // then asks the view to scroll to the section's anchor after the next frame.
    Q_INVOKABLE void scrollToSection(const QString& name);
    // The view finished scrolling to `name`: "agent" flashes the agent card.
    Q_INVOKABLE void onScrollEnded(const QString& name);

    Q_INVOKABLE void openSharePoster();
    Q_INVOKABLE void openHistory();
    // The agent card's button: sign in, the agent page, or the application.
    Q_INVOKABLE void onAgentButton();
    // "plan" (own account) or "store_credit" (a gift code).
    Q_INVOKABLE void confirmRedeem(const QString& method);
    Q_INVOKABLE void submitWithdraw();

    QCoro::Task<void> applyForAgent();
    QCoro::Task<void> redeem(QString pid, QString method);
    QCoro::Task<void> withdraw(QString optionId);
    // The shared way of the two tabs: the placement's ad, the account guard, the check
    // (true: it refused, and showed its tab's own failure), the confirmation, then `action`.
    QCoro::Task<void> confirmAndRun(QString placement, QString content, std::function<void()> action,
                                    QStringList titleKeys, std::function<bool()> refuse);
    // The withdraw failure table's dialog of `reason`, and its action when pressed.
    void showWithdrawFailure(const QString& reason);
    // An outcome dialog after those shown before it; `action` runs when its main button
    // is pressed.
    void showOutcome(OutcomeDialog dialog, std::function<void()> action);
    void onRedeemFailed(std::exception_ptr error);
    // The success step: the gift record from "card" over the plan's name, the code, the
    // dialog, and the gift code page when it is pressed with a code.
    void onRedeemSucceeded(const QString& method, const Json& data, const Json& planName);
    void onWithdrawFailed(std::exception_ptr error);
    void onAgentApplyFailed(std::exception_ptr error);

signals:
    void changed();
    // The view scrolls to the anchor of `name` and calls onScrollEnded when it is there;
    // a name whose card is not built does nothing.
    void scrollRequested(const QString& name);

private:
    static QCoro::Task<void> awaitAgentLoad(QCoro::Task<void> load, QPointer<SharePageState> self);
    static QCoro::Task<void> awaitOptionLoad(QCoro::Task<void> load, QPointer<SharePageState> self);
    static QCoro::Task<void> showOutcomeThen(QPointer<SharePageState> self, OutcomeDialog dialog,
                                             std::function<void()> action);
    static QCoro::Task<void> followSuccess(QPointer<SharePageState> self, SuccessDialog dialog, QString code,
                                           std::optional<StoreCredit> record);
    void openAgentPage();
    void ensurePlanSelected();
    void agentRulesStep();
    void optionStep();
    [[nodiscard]] const std::vector<Plan>& pointPlans() const;
    [[nodiscard]] const std::vector<RedeemOption>& options() const;
    // Runs `dialog` after the dialogs shown before it have closed.
    void queueDialog(std::function<QCoro::Task<void>()> dialog);
    static QCoro::Task<void> runQueued(std::shared_ptr<AsyncMutex> queue, std::function<QCoro::Task<void>()> dialog);

    Dependencies m_deps;
    std::optional<QString> m_scrollTo;
    std::optional<NavigationContext> m_context;
    std::optional<QString> m_referralCode = QStringLiteral("0");
    bool m_signedIn = false;
    qint64 m_balance = 0;
    bool m_needsLoad = false;
    std::chrono::milliseconds m_loadAge = kLoadAge;
    bool m_withdrawFeature = true;
    int m_pointsTabIndex = 0;
    int m_rulesTabIndex = 0;
    bool m_rulesTabAnimated = false;
    bool m_agentRulesTabDone = false;
    bool m_agentHighlight = false;
    BusyAction m_action;
    std::optional<Plan> m_selectedPlan;
    std::optional<RedeemOption> m_selectedOption;
    TimerHandle m_flashTimer;
    std::shared_ptr<AsyncMutex> m_dialogs = std::make_shared<AsyncMutex>();
};

} // namespace velmor::app
