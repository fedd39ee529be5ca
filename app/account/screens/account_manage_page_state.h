#pragma once
// The account management page (route "accountManage"): the e-mail, phone and password
// sections, one above the other. Signed out, it asks for an account after each build.
#include "app/account/screens/account_edit_section.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace velmor::app {

class EmailEditSection;
class PasswordResetSection;
class PhoneEditSection;

class AccountManagePageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QObject* emailSection READ emailSection CONSTANT)
    Q_PROPERTY(QObject* phoneSection READ phoneSection CONSTANT)
    Q_PROPERTY(QObject* passwordSection READ passwordSection CONSTANT)

public:
    struct Dependencies {
        AccountEditDependencies sections;
        // The shell's account-required prompt.
        std::function<QCoro::Task<void>(NavigationContext context, bool replaceCurrent)> requireAccount =
            velmor::app::requireAccount;
    };

    AccountManagePageState(NavigationContext context, Dependencies dependencies, QObject* parent = nullptr);
    ~AccountManagePageState() override;
    Q_DISABLE_COPY_MOVE(AccountManagePageState)

    [[nodiscard]] EmailEditSection* email() const { return m_email; }
    [[nodiscard]] PhoneEditSection* phone() const { return m_phone; }
    [[nodiscard]] PasswordResetSection* passwordReset() const { return m_password; }
    [[nodiscard]] QObject* emailSection() const;
    [[nodiscard]] QObject* phoneSection() const;
    [[nodiscard]] QObject* passwordSection() const;

private:
    // After each reading of the account model: a signed-out user is asked for an account.
    void sessionChanged();

    NavigationContext m_context;
    Dependencies m_dependencies;
    EmailEditSection* m_email;
    PhoneEditSection* m_phone;
    PasswordResetSection* m_password;
};

// The route table's page for "accountManage".
[[nodiscard]] RoutePage buildAccountManagePage(const NavigationContext& context);

} // namespace velmor::app
