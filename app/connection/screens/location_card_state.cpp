/*
 * Turns the catalogue's selection, the account and the language into one view struct and announces
 * it through a single changed signal. Each rebuild computes the whole view anew and schedules a
 * pass after the frame, which may clear a sign-up selection or start the automatic choice. Badge
 * paths take a separate route: a coroutine started in the constructor fills them once, and
 * badgeSource picks among them by the view's badge kind. The coroutines are static and carry an
 * alive flag, which they test after an await before they touch the card again.
 */
#include "app/connection/screens/location_card_state.h"

#include "app/account/model/user_model.h"
#include "app/connection/screens/region_labels.h"
#include "app/connection/screens/screen_seams.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/screens/menu_item.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"

#include <utility>

namespace velmor::app {

namespace {

// l10n-keys: not_selected, region_select, node_svip, node_vip, node_free, node_region_masking_name
QString translated(const LocaleModel* locale, const QString& key)
{
    return locale ? locale->translate(key) : shellSeams().translate(key, std::nullopt);
}

bool isAdmin(const UserModel* user)
{
    return user && user->hasRole(QStringLiteral("admin"));
}

// The order must match the templates array in resolveBadges, which fills m_badges by the same
// index. Any other kind, the empty one of a card without a type included, gives 2, so the index
// stays within the three slots.
int badgeIndex(const QString& kind)
{
    if (kind == QLatin1String("vip"))
        return 0;
    if (kind == QLatin1String("regular"))
        return 1;
    return 2;
}

} // namespace

LocationCardView buildLocationCardView(NodeCatalog& catalog, const UserModel* user, const LocaleModel* locale,
                                       std::optional<bool> autoPick)
{
    LocationCardView view;
    const std::optional<NodeSelection>& selection = catalog.selection();
    // Region and type are read separately because a selection may lack either one; a card without
    // a region can still show a class badge.
    const std::optional<QString> region = selection ? selection->region : std::nullopt;
    const std::optional<QString> type = selection ? selection->type : std::nullopt;
    view.groupCode = region ? regionGroupOf(*region) : QString();
    view.hasRegion = region.has_value();

    if (!view.hasRegion) {
        // An unset autoPick and a stored false both mean that the card's own choice is not
        // running; the catalogue's two flags cover choices started elsewhere.
        view.spinner = autoPick.value_or(false) || catalog.choosing() || catalog.silentChoosing();
        view.choosingText = view.spinner;
        view.text = translated(locale, view.choosingText ? QStringLiteral("region_select") : QStringLiteral("not_selected"));
    } else {
        view.flagPath = catalog.flagAssetPath(view.groupCode);
        if (RemoteConfig::regionMasking())
            view.text = maskedRegionName(locale, maskIndexOf(catalog, type.value_or(QString()), *region));
        else
            view.text = regionDisplayName(catalog, locale, *region, view.groupCode);
    }

    if (type) {
        view.hasType = true;
        // Any type outside vip and regular, free_signup among them, takes the free badge.
        view.badgeKind = *type == QLatin1String("vip") || *type == QLatin1String("regular") ? *type : QStringLiteral("free");
        // Label names sit one step away from the kinds: kind vip reads node_svip, kind regular
        // reads node_vip, and free reads node_free.
        const QString label = view.badgeKind == QLatin1String("vip")       ? QStringLiteral("svip")
                              : view.badgeKind == QLatin1String("regular") ? QStringLiteral("vip")
                                                                            : QStringLiteral("free");
        view.typeLabel = translated(locale, QStringLiteral("node_") + label);
    }

    if (isAdmin(user) && selection && selection->selected) {
        const Node& node = *selection->selected;
        // Missing and empty parts are skipped so that the joined line has no stray commas: name
        // "A", no provider and ISPs "x" and "y" give "A, x, y".
        QStringList parts;
        if (!node.name.value_or(QString()).isEmpty())
            parts << *node.name;
        if (!node.provider.value_or(QString()).isEmpty())
            parts << *node.provider;
        const QString isps = node.ispList ? node.ispList->join(QStringLiteral(", ")) : QString();
        if (!isps.isEmpty())
            parts << isps;
        view.adminDetail = parts.join(QStringLiteral(", "));
        view.adminDetailRed = node.disabled;
    }
    return view;
}

LocationCardState::Dependencies LocationCardState::fromApp()
{
    Dependencies dependencies;
    dependencies.catalog = appNodeCatalog();
    dependencies.userModel = appUserModel();
    dependencies.locale = appLocaleModel();
    return dependencies;
}

LocationCardState::LocationCardState(NavigationContext context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent), m_context(std::move(context)), m_deps(std::move(dependencies))
{
    // A model that is null is simply not listened to. Without a catalogue, rebuild returns early
    // and the card keeps its default view.
    if (m_deps.catalog)
        addListener(connect(m_deps.catalog, &NodeCatalog::changed, this, &LocationCardState::rebuild));
    if (m_deps.userModel)
        addListener(connect(m_deps.userModel, &UserModel::changed, this, &LocationCardState::rebuild));
    if (m_deps.locale)
        addListener(connect(m_deps.locale, &LocaleModel::changed, this, &LocationCardState::rebuild));
    spawn(resolveBadges(aliveFlag(), this));
    rebuild();
}

LocationCardState::~LocationCardState()
{
    // Called from this destructor so that it runs while the card's own members still exist.
    dispose();
}

// The alive flag is a by-value parameter, so it lives in the coroutine's frame and can still be
// read after the card is gone.
QCoro::Task<void> LocationCardState::resolveBadges(AliveFlag alive, LocationCardState* self)
{
    const char* templates[] = {kVipBadge, kRegularBadge, kFreeBadge};
    for (int i = 0; i < 3; ++i) {
        auto resolving = resolveBrandAsset(QString::fromLatin1(templates[i]));
        const std::optional<QString> path = co_await std::move(resolving);
        if (!alive)
            co_return;
        // A badge that does not resolve is stored as an empty path, for which badgeSource returns
        // an empty URL.
        self->m_badges[i] = path.value_or(QString());
    }
    emit self->changed();
}

QUrl LocationCardState::flagSource() const
{
    return m_view.flagPath.isEmpty() ? QUrl() : assetUrl(m_view.flagPath);
}

int LocationCardState::nodesIcon() const
{
    return static_cast<int>(menuIconForRoute(QStringLiteral("nodes")).value_or(0));
}

QUrl LocationCardState::badgeSource() const
{
    // Without a type the index falls to the free slot, which keeps this lookup in range; hasType
    // then decides whether the path is used.
    const QString& path = m_badges[badgeIndex(m_view.badgeKind)];
    return m_view.hasType && !path.isEmpty() ? assetUrl(path) : QUrl();
}

void LocationCardState::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    emit changed();
}

bool LocationCardState::brello() const
{
    return currentBrandStyle().isBrello();
}

void LocationCardState::rebuild()
{
    if (!mounted() || !m_deps.catalog)
        return;
    // The exchange empties m_failedFlag before the catalogue is called, so a rebuild triggered
    // from inside that call finds nothing left to mark.
    if (!m_failedFlag.isEmpty() && !m_deps.catalog->aliasFlagPath().isEmpty())
        m_deps.catalog->markFlagMissing(std::exchange(m_failedFlag, QString()));
    // A flag of an automatic choice does not outlive the session.
    if (m_autoPick && !(m_deps.userModel && m_deps.userModel->isLoggedIn()))
        m_autoPick.reset();
    m_view = buildLocationCardView(*m_deps.catalog, m_deps.userModel, m_deps.locale, m_autoPick);
    emit changed();
    if (!m_sideEffectsScheduled) {
        m_sideEffectsScheduled = true;
        addPostFrameCallback([this] {
            // Cleared before the side effects run, because they may call rebuild, which must be
            // able to schedule the next pass.
            m_sideEffectsScheduled = false;
            runSideEffects();
        });
    }
}

void LocationCardState::runSideEffects()
{
    // The catalogue is not null here: rebuild schedules this pass only after checking it.
    NodeCatalog& catalog = *m_deps.catalog;
    const UserModel* user = m_deps.userModel;
    const std::optional<NodeSelection>& selection = catalog.selection();
    const bool newUser = user && user->isNewUser();

    // A sign-up node is for new users only.
    if (selection && selection->type == QStringLiteral("free_signup") && !newUser && user && user->session()
        && !isAdmin(user)) {
        // A signed-out user and an administrator keep the sign-up selection, as the condition asks
        // for a session and no admin role.
        catalog.clearSelectedNode();
        return;
    }

    const std::optional<int> accesses = m_deps.enabledAccessCount ? m_deps.enabledAccessCount() : std::nullopt;
    // The test on m_autoPick asks whether a value is present, not whether it is true. The false
    // left by a finished choice therefore blocks another one until rebuild resets it for a user
    // who is not logged in. An unknown access count is taken as zero and also holds the choice
    // back.
    if (newUser && !catalog.hasSelection() && !m_autoPick && accesses.value_or(0) >= 1 && !catalog.choosing())
        startAutomaticChoice();
}

void LocationCardState::startAutomaticChoice()
{
    NodeCatalog& catalog = *m_deps.catalog;
    const bool admin = isAdmin(m_deps.userModel);
    m_autoPick = true;
    // Sign-up nodes are preferred when there are some; for an administrator disabled ones count
    // too. Otherwise the choice is made among the free nodes.
    const QString type = hasNodesOfType(catalog.nodes(), QStringLiteral("free_signup"))
                                 || (admin && hasNodesOfType(catalog.disabledNodes(), QStringLiteral("free_signup")))
                             ? QStringLiteral("free_signup")
                             : QStringLiteral("free");

    // A working copy: an admin's disabled nodes join their regions; the catalogue stays.
    RegionNodes copy;
    if (const RegionNodes* enabled = catalog.nodes().find(type))
        copy = *enabled;
    if (admin)
        if (const RegionNodes* disabled = catalog.disabledNodes().find(type))
            for (const auto& [region, list] : *disabled) {
                // Indexing creates the region if only disabled nodes have it; where both exist,
                // the enabled nodes stay in front.
                NodeList& target = copy[region];
                target.insert(target.end(), list.begin(), list.end());
            }

    // Only the first region and its first node are examined. A missing address, or one without a
    // dot such as plain IPv6 notation, makes the attempt unusable.
    const auto first = copy.begin();
    const bool usable = first != copy.end() && !first->second.empty()
                        && first->second.front().ip.value_or(QString()).contains(QLatin1Char('.'));
    if (!usable) {
        // Nothing to choose from yet: a later build (after the node list came) tries again.
        // No rebuild here, which would only schedule this same attempt once more.
        m_autoPick.reset();
        return;
    }
    // Shows the spinner at once. The pass this schedules finds m_autoPick set and starts no second
    // choice.
    rebuild();
    // Region and nodes go into the coroutine by value, since the working copy ends with this
    // function.
    spawn(automaticChoice(aliveFlag(), this, type, first->first, first->second));
}

QCoro::Task<void> LocationCardState::automaticChoice(AliveFlag alive, LocationCardState* self, QString type,
                                                     QString region, NodeList nodes)
{
    NodeCatalog* catalog = self->m_deps.catalog;
    // The alive flag covers the card only; the catalogue may be destroyed during the wait, and
    // this pointer then becomes null.
    QPointer<NodeCatalog> guard(catalog);
    auto choosing = catalog->chooseRegion(std::move(type), std::move(region), std::move(nodes), self->m_context,
                                          /*silent=*/true);
    co_await std::move(choosing);
    if (!alive || !guard)
        co_return;
    // Stored whatever came of the choice, so a choice that ended without a selection is not
    // repeated by the rebuild below.
    self->m_autoPick = false;
    self->rebuild();
}

void LocationCardState::tap()
{
    RouteValue type;
    // The conditional yields a temporary copy that the reference keeps alive, so later changes in
    // the catalogue do not affect this tap.
    const std::optional<NodeSelection>& selection = m_deps.catalog ? m_deps.catalog->selection() : std::nullopt;
    if (selection && selection->type)
        type = RouteValue(*selection->type);
    else if (m_deps.userModel && m_deps.userModel->session())
        type = RouteValue(m_deps.userModel->session()->type);
    OpenRouteOptions options;
    options.extra = RouteValue(RouteMap{{QStringLiteral("type"), type}});
    options.useGo = true;
    openRoute(QStringLiteral("nodes"), m_context, std::move(options));
}

void LocationCardState::flagFailed()
{
    if (!m_deps.catalog || !m_view.hasRegion)
        return;
    // Until the alias flag is known there is nothing better to show: the build that
    // finds it known marks the flag then.
    if (m_deps.catalog->aliasFlagPath().isEmpty()) {
        // One code is held at a time: a further failure before the alias flag is known replaces
        // it.
        m_failedFlag = m_view.groupCode;
        return;
    }
    m_deps.catalog->markFlagMissing(m_view.groupCode);
}

} // namespace velmor::app
