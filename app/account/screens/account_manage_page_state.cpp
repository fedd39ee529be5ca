/*
 * Keeps the state behind the account management view: three editing sections built from one shared
 * set of dependencies, and a watch on the account model. Construction subscribes to the model's
 * changes and then runs the same check once by hand, so a page opened while signed out and a later
 * sign-out take one path. The check does nothing for a signed-in user; otherwise it queues the
 * account prompt for after the frame.
 */
#include "app/account/screens/account_manage_page_state.h"

#include "app/account/screens/email_edit_section.h"
#include "app/account/screens/password_reset_section.h"
#include "app/account/screens/phone_edit_section.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/account_guard.h"

#include <QPointer>

namespace velmor::app {

// l10n-keys: account_manage_title

AccountManagePageState::AccountManagePageState(NavigationContext context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(std::move(dependencies))
    , m_email(own(std::make_unique<EmailEditSection>(m_dependencies.sections)))
    , m_phone(own(std::make_unique<PhoneEditSection>(m_dependencies.sections)))
    , m_password(own(std::make_unique<PasswordResetSection>(m_dependencies.sections)))
{
    UserModel* model = m_dependencies.sections.userModel ? m_dependencies.sections.userModel : appUserModel();
    if (model)
        addListener(connect(model, &UserModel::changed, this, &AccountManagePageState::sessionChanged));
    sessionChanged();
}

AccountManagePageState::~AccountManagePageState() = default;

QObject* AccountManagePageState::emailSection() const
{
    return m_email;
}

QObject* AccountManagePageState::phoneSection() const
{
    return m_phone;
}

QObject* AccountManagePageState::passwordSection() const
{
    return m_password;
}

void AccountManagePageState::sessionChanged()
{
    const UserModel* model = m_dependencies.sections.userModel ? m_dependencies.sections.userModel : appUserModel();
    // A missing model counts as signed out, so the prompt is queued in that case too.
    if (model && model->isLoggedIn())
        return;
    QPointer<AccountManagePageState> self(this);
    // The callback can run when the page is already gone, so the guarded pointer is tested first
    // and the context read only through it.
    addPostFrameCallback([self] {
        if (self && self->m_context.mounted())
            spawn(self->m_dependencies.requireAccount(self->m_context, true));
    });
}

RoutePage buildAccountManagePage(const NavigationContext& context)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/AccountManagePage.qml"));
    AccountManagePageState::Dependencies dependencies;
    dependencies.sections = AccountEditDependencies::fromServiceLocator(context);
    page.state = std::make_unique<AccountManagePageState>(context, std::move(dependencies));
    return page;
}

} // namespace velmor::app
