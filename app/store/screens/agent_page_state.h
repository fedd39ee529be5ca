#pragma once
// The agent page (route "agentPage"): where a member of the agent programme keeps the USDT
// wallet address for payouts and a contact e-mail. The fields are filled once, from the
// kept agent record, else from the account's e-mail and a status load; the page saves both
// as typed and leads to the share poster and to the share page's withdrawal section.
#include "app/account/model/user_model.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

// Whether withdrawal is on: the configuration's "agent_feature_status" read as JSON (its
// "withdraw" entry when it is a map), true when absent, else isTruthy.
[[nodiscard]] bool withdrawalEnabled(const std::optional<Json>& featureStatus);

class AgentPageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(QString walletText READ walletText WRITE setWalletText NOTIFY fieldsChanged)
    Q_PROPERTY(QString emailText READ emailText WRITE setEmailText NOTIFY fieldsChanged)
    Q_PROPERTY(bool withdrawAllowed READ withdrawAllowed CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)

public:
    static constexpr std::chrono::seconds kStatusMaxAge{60};

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        // The configuration's "agent_feature_status"; none when absent.
        std::function<std::optional<Json>()> featureStatus = [] {
            return RemoteConfig::jsonValue(QStringLiteral("agent_feature_status"));
        };
        TranslateFirst translate = translateFirstOfApp;
        std::function<bool()> isTablet = [] { return AppContext::isTablet(); };
        std::function<QCoro::Task<void>(UserModel& model, std::chrono::milliseconds maxAge, AgentCallback onLoaded)>
            loadStatus = [](UserModel& model, std::chrono::milliseconds maxAge, AgentCallback onLoaded) {
                return loadAgentStatus(model, maxAge, std::move(onLoaded));
            };
        std::function<QCoro::Task<void>(UserModel& model, QString email, QString wallet, ErrorCallback onError,
                                        DoneCallback onDone, AgentCallback onSuccess)>
            update = [](UserModel& model, QString email, QString wallet, ErrorCallback onError, DoneCallback onDone,
                        AgentCallback onSuccess) {
                return updateAgent(model, std::move(email), std::move(wallet), std::move(onError), std::move(onDone),
                                   std::move(onSuccess));
            };
        std::function<void()> showProgress;
        std::function<void()> dismissProgress;
        // The failure dialog with its title and the error's message.
        std::function<void(QString title, QString message)> showSaveFailure;
        std::function<void(QString title, QString message)> showSaved;
        // openRoute from the page, pushing or replacing it.
        std::function<void(QString name, RouteValue extra, bool replaceCurrent)> openRoute;
        // Leaves the page.
        std::function<void()> close;
    };

    AgentPageState(TextCallback onBack, std::optional<NavigationContext> context = std::nullopt,
                   Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AgentPageState() override;

    [[nodiscard]] QString walletText() const { return m_wallet; }
    [[nodiscard]] QString emailText() const { return m_email; }
    void setWalletText(const QString& text);
    void setEmailText(const QString& text);
    [[nodiscard]] bool withdrawAllowed() const { return m_withdrawAllowed; }
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    [[nodiscard]] bool initialised() const { return m_initialised; }
    [[nodiscard]] bool tablet() const;
    [[nodiscard]] bool hasOnBack() const { return static_cast<bool>(m_onBack); }

    // The first of `keys` that has a translation (the last key when none has).
    Q_INVOKABLE QString pageText(const QStringList& keys) const;
    // "agent_desc" holds HTML.
    Q_INVOKABLE bool isHtml(const QString& text) const;

    // Fills the fields once (see the class comment); a later change tries again while
    // nothing could fill them.
    void onDependenciesChanged();

    // Saves both fields as typed, unless a save runs.
    Q_INVOKABLE void save();
    // "go_to_share_btn": the share poster in place of this page.
    Q_INVOKABLE void openSharePoster();
    // "agent_withdraw_btn": back to the share page's withdrawal section, or the share page
    // opened there.
    Q_INVOKABLE void openWithdrawal();

    void onSaved(const std::optional<AgentStatus>& status);
    void onSaveFailed(std::exception_ptr error);

signals:
    void fieldsChanged();
    void busyChanged();

private:
    QCoro::Task<void> runSave();

    Dependencies m_deps;
    TextCallback m_onBack;
    std::optional<NavigationContext> m_context;
    QString m_wallet;
    QString m_email;
    bool m_withdrawAllowed = true;
    BusyAction m_action;
    bool m_initialised = false;
};

} // namespace velmor::app
