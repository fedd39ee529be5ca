#pragma once
// The account page (route "account"): the greeting, the way to the editing screen, the
// user's class badge, the store's subscription card and bought plans, and, when the
// service offers it here, the button that deletes the account.
#include "app/account/model/account_seams.h"
#include "app/account/model/input_rules.h"
#include "app/account/screens/account_deletion_flow.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

namespace velmor::app {

class FutureImageState;
class UserModel;

// The badge an access type shows: "vip", "regular", else "free".
[[nodiscard]] QString accountPageBadgeKind(const QString& accessType);
// The brand asset template of a badge kind.
[[nodiscard]] QString accountPageBadgeTemplate(const QString& kind);

class AccountPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString accessType READ accessType NOTIFY changed)
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY changed)
    // The badge image of the current kind (a FutureImageState), made on first use.
    Q_PROPERTY(QObject* badge READ badge NOTIFY changed)
    // The translation of the access type followed by "_user".
    Q_PROPERTY(QString typeText READ typeText NOTIFY changed)
    Q_PROPERTY(bool deletionEnabled READ deletionEnabled CONSTANT)
    Q_PROPERTY(bool deletionConfirmed READ deletionConfirmed NOTIFY changed)
    // The store room's views; empty: nothing is shown in their place.
    Q_PROPERTY(QUrl subscriptionCard READ subscriptionCard CONSTANT)
    Q_PROPERTY(QUrl myPlans READ myPlans CONSTANT)

public:
    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        // The shell's account-required prompt.
        std::function<QCoro::Task<void>(NavigationContext context, bool replaceCurrent)> requireAccount =
            velmor::app::requireAccount;
        std::function<QCoro::Task<std::optional<bool>>(NavigationContext context)> confirmDeletion =
            [](NavigationContext context) { return confirmAccountDeletion(std::move(context)); };
        // The content room's tour (nothing while it is not there).
        std::function<void(QString screen)> showTour = [](QString screen) {
            if (const auto& tour = accountSeams().showTourForPage)
                tour(std::move(screen));
        };
        // The remote switch "acc_deletion_status" for this app.
        std::function<bool()> deletionOffered = [] { return accountDeletionOffered(); };
    };

    AccountPageState(NavigationContext context, Dependencies dependencies, QObject* parent = nullptr);
    ~AccountPageState() override;
    Q_DISABLE_COPY_MOVE(AccountPageState)

    [[nodiscard]] QString displayName() const { return m_displayName; }
    [[nodiscard]] QString accessType() const { return m_accessType; }
    [[nodiscard]] QString greeting() const;
    [[nodiscard]] QString badgeKind() const { return accountPageBadgeKind(m_accessType); }
    [[nodiscard]] QObject* badge();
    [[nodiscard]] QString typeText() const;
    [[nodiscard]] bool deletionEnabled() const { return m_deletionEnabled; }
    [[nodiscard]] bool deletionConfirmed() const { return m_deletionConfirmed; }
    [[nodiscard]] QUrl subscriptionCard() const { return m_subscriptionCard; }
    [[nodiscard]] QUrl myPlans() const { return m_myPlans; }
    // How many badge images were made (each kind at most once).
    [[nodiscard]] std::size_t badgesMade() const { return m_badges.size(); }

    // The edit button: the editing screen, on the root navigator.
    Q_INVOKABLE void edit();
    // The delete button: the confirmation; its true answer marks the deletion confirmed.
    Q_INVOKABLE void deleteAccount();

signals:
    void changed();

private:
    static QCoro::Task<void> confirmDeletion(AliveFlag alive, AccountPageState* self);
    [[nodiscard]] UserModel* userModel() const;
    // Reads the session, then greets a signed-in user with the tour or asks a signed-out one
    // for an account.
    void sessionChanged();
    void readSession();

    NavigationContext m_context;
    Dependencies m_dependencies;
    QString m_displayName;
    QString m_accessType = QStringLiteral("free");
    bool m_deletionEnabled = false;
    bool m_deletionConfirmed = false;
    bool m_deleting = false;
    QUrl m_subscriptionCard;
    QUrl m_myPlans;
    std::map<QString, FutureImageState*> m_badges;
};

// The route table's page for "account".
[[nodiscard]] RoutePage buildAccountPage(const NavigationContext& context);

} // namespace velmor::app
