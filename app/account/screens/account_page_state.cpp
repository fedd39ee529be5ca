/*
 * Holds what the account page shows and runs its edit and delete actions. The constructor reads
 * the deletion switch and the store's views once; the account model is followed for as long as the
 * page lives. Each change is first copied from the session into plain fields, from which greeting,
 * type text and badge are worked out when read, and then leads to the tour or, after the frame, to
 * the account prompt. A confirmed deletion sets a flag that holds this prompt back.
 */
#include "app/account/screens/account_page_state.h"

#include "app/account/model/account_seams.h"
#include "app/account/model/input_rules.h"
#include "app/account/screens/account_deletion_flow.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/future_image_state.h"

#include <QPointer>

namespace velmor::app {

// l10n-keys: free_user regular_user vip_user

QString accountPageBadgeKind(const QString& accessType)
{
    // The match is exact: an empty type, "VIP" in capitals or an unknown one all give "free", so
    // the badge path is built from one of three known kinds.
    if (accessType == QLatin1String("vip") || accessType == QLatin1String("regular"))
        return accessType;
    return QStringLiteral("free");
}

QString accountPageBadgeTemplate(const QString& kind)
{
    // Only %1 is filled in here: "vip" gives a path ending in vip_badge.png, with {{theme}} still
    // standing in it.
    return QStringLiteral("assets/images/themes/{{theme}}/%1_badge.png").arg(kind);
}

AccountPageState::AccountPageState(NavigationContext context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(std::move(dependencies))
{
    m_deletionEnabled = m_dependencies.deletionOffered();
    // A hook that is not set and a hook that returns no value both end in an empty URL.
    if (const auto& card = accountSeams().subscriptionCardView)
        m_subscriptionCard = card().value_or(QUrl());
    if (const auto& plans = accountSeams().myPlansView)
        m_myPlans = plans().value_or(QUrl());
    if (UserModel* model = userModel())
        addListener(connect(model, &UserModel::changed, this, &AccountPageState::sessionChanged));
    sessionChanged();
}

AccountPageState::~AccountPageState() = default;

UserModel* AccountPageState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

void AccountPageState::readSession()
{
    const UserModel* model = userModel();
    const std::optional<User>* session = model ? &model->session() : nullptr;
    const bool has = session && session->has_value();
    m_accessType = has && !(*session)->type.isEmpty() ? (*session)->type : QStringLiteral("free");
    const QString name = has && (*session)->name ? *(*session)->name : QString();
    // The name as the service keeps it: a phone account's national digits alone would name
    // another account when typed in again.
    m_displayName = name;
    emit changed();
}

void AccountPageState::sessionChanged()
{
    readSession();
    const UserModel* model = userModel();
    if (model && model->isLoggedIn()) {
        m_dependencies.showTour(QStringLiteral("account"));
        return;
    }
    QPointer<AccountPageState> self(this);
    addPostFrameCallback([self] {
        // The flag is read when the callback runs, not when it is queued, so a confirmation that
        // arrives in between still stops the prompt.
        if (!self || self->m_deletionConfirmed || !self->m_context.mounted())
            return;
        spawn(self->m_dependencies.requireAccount(self->m_context, true));
    });
}

QString AccountPageState::greeting() const
{
    return shellSeams().fillPlaceholders(pageText("user_greeting"), {{QStringLiteral("username"), m_displayName}});
}

QString AccountPageState::typeText() const
{
    return shellSeams().translate(m_accessType + QStringLiteral("_user"), std::nullopt);
}

QObject* AccountPageState::badge()
{
    const QString kind = badgeKind();
    if (const auto found = m_badges.find(kind); found != m_badges.end())
        return found->second;
    // Made once per page and kind: a later change of the type finds it resolved.
    FutureImageState* image = own(std::make_unique<FutureImageState>());
    image->setAssetTemplate(accountPageBadgeTemplate(kind));
    m_badges.emplace(kind, image);
    return image;
}

void AccountPageState::edit()
{
    // Without a root navigator context the page's own context is used, so the route is still
    // opened.
    const std::optional<NavigationContext> root = rootNavigatorKey().currentContext();
    openRoute(QStringLiteral("accountManage"), root ? root : std::optional<NavigationContext>(m_context));
}

void AccountPageState::deleteAccount()
{
    if (m_deleting)
        return;
    // A QCoro task runs at once up to its first suspension, so m_deleting is already set when this
    // call returns and a second press stops at the test above.
    spawn(confirmDeletion(aliveFlag(), this));
}

QCoro::Task<void> AccountPageState::confirmDeletion(AliveFlag alive, AccountPageState* self)
{
    self->m_deleting = true;
    auto confirming = self->m_dependencies.confirmDeletion(self->m_context);
    const std::optional<bool> answer = co_await std::move(confirming);
    // The page can be destroyed while the confirmation is open; self must not be touched before
    // this test.
    if (!alive)
        co_return;
    self->m_deleting = false;
    // No answer and a plain "no" both count as not confirmed, since an empty optional never equals
    // true.
    self->m_deletionConfirmed = answer == true;
    emit self->changed();
}

RoutePage buildAccountPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/AccountPage.qml"));
    page.state = std::make_unique<AccountPageState>(context, AccountPageState::Dependencies{});
    return page;
}

} // namespace velmor::app
