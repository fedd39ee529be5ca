/*
 * Looks up usernames once, when the page state is made, and keeps the list with the index of the
 * chosen one. Both lookup callbacks end the loading state and announce the change. The button
 * label and the name handed back are worked out from list and index on each call, so they cannot
 * disagree.
 */
#include "app/account/screens/recover_username_page_state.h"

#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/shell_seams.h"

#include <QPointer>

namespace velmor::app {
namespace {

const QChar kMask(0x2022);

// The list must not be empty: without a translator its last key is returned as the text.
QString firstTranslated(const QStringList& keys)
{
    const auto& first = shellSeams().translateFirst;
    return first ? first(keys) : keys.last();
}

} // namespace

RecoverUsernamePageState::RecoverUsernamePageState(NavigationContext context, RecoverUsernameRouteArgs args,
                                                   Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_setRecoveredCred(std::move(args.setRecoveredCred))
    , m_dependencies(std::move(dependencies))
{
    // Read once, because buttonWidth is a CONSTANT property. The member is used since the
    // parameter has been moved from by now.
    m_tablet = m_dependencies.isTablet();
    load();
}

RecoverUsernamePageState::~RecoverUsernamePageState() = default;

void RecoverUsernamePageState::load()
{
    UserModel* model = m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
    // A lookup given in the dependencies wins over the model. With neither, the list stays empty
    // and loading stays false.
    if (!m_dependencies.lookup && model)
        m_dependencies.lookup = [model](SuggestionsCallback onSuccess, ErrorCallback onError) {
            return model->recoverUsernames(std::move(onSuccess), std::move(onError));
        };
    if (!m_dependencies.lookup)
        return;
    m_loading = true;
    emit changed();
    // The answer can come after the page is gone, so the callbacks check a guarded pointer and the
    // alive flag before touching a member.
    QPointer<RecoverUsernamePageState> self(this);
    const AliveFlag alive = aliveFlag();
    spawn(m_dependencies.lookup(
        [self, alive](const QStringList& names) {
            if (!self || !alive)
                return;
            self->m_usernames = names;
            // The first name is chosen in advance; -1 goes with an empty list.
            self->m_chosen = names.isEmpty() ? -1 : 0;
            self->m_loading = false;
            emit self->changed();
        },
        [self, alive](std::exception_ptr) {
            if (!self || !alive)
                return;
            // A failed lookup leaves the same state as one that found no names.
            self->m_usernames.clear();
            self->m_chosen = -1;
            self->m_loading = false;
            emit self->changed();
        }));
}

QString RecoverUsernamePageState::handedName() const
{
    if (m_chosen < 0 || m_chosen >= m_usernames.size())
        return QString();
    const QString& name = m_usernames[m_chosen];
    // A masked name counts as none here although its index stays chosen, so the button then offers
    // only the plain login label.
    return name.contains(kMask) ? QString() : name;
}

QString RecoverUsernamePageState::buttonLabel() const
{
    QStringList keys;
    if (!handedName().isEmpty())
        keys.append(QStringLiteral("login_pre_filled_cred"));
    keys.append(QStringLiteral("go_to_login_btn"));
    return firstTranslated(keys);
}

QString RecoverUsernamePageState::helpText() const
{
    return firstTranslated({QStringLiteral("user_account_recovery_msg"), QStringLiteral("user_recovery_msg")});
}

void RecoverUsernamePageState::choose(int index)
{
    // With three names only 0 to 2 pass, so -1 cannot clear the choice. Choosing the same index
    // again emits nothing.
    if (index < 0 || index >= m_usernames.size() || index == m_chosen)
        return;
    m_chosen = index;
    emit changed();
}

void RecoverUsernamePageState::goToLogin()
{
    // Called before the page closes, and with an empty text too when there is no name to hand
    // back.
    if (m_setRecoveredCred)
        m_setRecoveredCred(handedName());
    if (NavigatorStack* navigator = m_context.navigator(); navigator && navigator->canPop())
        navigator->pop();
}

RoutePage buildRecoverUsernamePage(const NavigationContext& context, RecoverUsernameRouteArgs args)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/RecoverUsernamePage.qml"));
    page.state = std::make_unique<RecoverUsernamePageState>(context, std::move(args),
                                                            RecoverUsernamePageState::Dependencies{});
    return page;
}

} // namespace velmor::app
