#pragma once
// The username recovery page (route "recoverUsername"): the usernames the service knows
// for this device, one to pick, handed back to the login page. A masked name (with "•"
// for hidden characters) is listed but never handed back.
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace velmor::app {

class UserModel;

class RecoverUsernamePageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QStringList usernames READ usernames NOTIFY changed)
    // -1 while none is chosen.
    Q_PROPERTY(int chosenIndex READ chosenIndex WRITE choose NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    // 400 on a tablet; 0: as wide as the label.
    Q_PROPERTY(double buttonWidth READ buttonWidth CONSTANT)
    Q_PROPERTY(QString helpText READ helpText NOTIFY textsChanged)

public:
    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        // AppContext.isTablet.
        std::function<bool()> isTablet = [] { return AppContext::isTablet(); };
        // The username lookup; empty: the account model's recoverUsernames.
        std::function<QCoro::Task<void>(std::function<void(const QStringList&)> onSuccess,
                                        std::function<void(std::exception_ptr)> onError)>
            lookup;
    };

    RecoverUsernamePageState(NavigationContext context, RecoverUsernameRouteArgs args, Dependencies dependencies,
                             QObject* parent = nullptr);
    ~RecoverUsernamePageState() override;
    Q_DISABLE_COPY_MOVE(RecoverUsernamePageState)

    [[nodiscard]] QStringList usernames() const { return m_usernames; }
    [[nodiscard]] int chosenIndex() const { return m_chosen; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString buttonLabel() const;
    [[nodiscard]] double buttonWidth() const { return m_tablet ? 400 : 0; }
    [[nodiscard]] QString helpText() const;

    Q_INVOKABLE void choose(int index);
    // Hands the chosen name back (an empty text for none or a masked one) and closes.
    Q_INVOKABLE void goToLogin();

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void changed();

private:
    void load();
    [[nodiscard]] QString handedName() const;

    NavigationContext m_context;
    TextCallback m_setRecoveredCred;
    Dependencies m_dependencies;
    QStringList m_usernames;
    int m_chosen = -1;
    bool m_loading = false;
    bool m_tablet = false;
};

// The route table's page for "recoverUsername".
[[nodiscard]] RoutePage buildRecoverUsernamePage(const NavigationContext& context, RecoverUsernameRouteArgs args);

} // namespace velmor::app
