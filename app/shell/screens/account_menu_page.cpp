/*
 * Turns the configured account menu and the user's session into cards of rows, and serves them
 * with a greeting and a badge to the page's view. Each item first gets its trailing text, a step
 * that can also drop the item, and the remaining rows are grouped by section. The page state does
 * this in rebuild(), once at construction and again when the user model, the language or the menu
 * lists change. Taps are looked up in the sections of the last build, so the view's indices must
 * come from that same build.
 */
#include "app/shell/screens/account_menu_page.h"

#include "app/account/model/input_rules.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/screens/app_menu_page.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"

#include <QVariantMap>

namespace velmor::app {

namespace {

constexpr double kSectionSpace = 10;
constexpr std::chrono::seconds kStatusRefreshAge{60};

// l10n-keys: user_greeting visitor not_applicable menu_account

QVariantMap rowMap(const AccountMenuRow& row)
{
    // Optional fields are flattened for QML: hasColor says whether color counts, and a fontSize of
    // 0 means the item gave none. The view finds the values by these key names, so a renamed key
    // must change there too.
    return QVariantMap{
        {QStringLiteral("route"), row.route},
        {QStringLiteral("title"), row.title},
        {QStringLiteral("trailingText"), row.trailingText},
        {QStringLiteral("icon"), static_cast<int>(row.icon)},
        {QStringLiteral("iconMirrored"), row.iconMirrored},
        {QStringLiteral("trailingIcon"), static_cast<int>(row.trailingIcon)},
        {QStringLiteral("hasColor"), row.color.has_value()},
        {QStringLiteral("color"), row.color ? QColor::fromRgba(*row.color) : QColor()},
        {QStringLiteral("fontSize"), row.fontSize.value_or(0)},
        {QStringLiteral("enabled"), row.enabled},
    };
}

QString greetingFor(const QString& username)
{
    // An empty name is greeted as the translated "visitor". Both branches below put the name into
    // the "username" placeholder, with or without a locale model.
    const QString name = username.isEmpty() ? translateMenuText(QStringLiteral("visitor")) : username;
    const QString key = QStringLiteral("user_greeting");
    if (const LocaleModel* locale = appLocaleModel())
        return locale->translate(key, TranslateOptions{.args = {{QStringLiteral("username"), name}}});
    return LocaleModel::fillPlaceholders(translateMenuText(key), {{QStringLiteral("username"), name}});
}

} // namespace

std::optional<QString> accountMenuTrailingText(const MenuItem& item, const AccountMenuInputs& inputs)
{
    // The item's "trailing" text also selects the computed value, and the route stands in when it
    // has none. With 120 points, trailing "share" gives "120" on whatever route, while an
    // unrecognised text such as "New" is shown as it is.
    const auto own = textOfKey(item, "trailing");
    const QString valueName = own ? *own : menuItemText(item, "route");
    const auto& session = inputs.session;
    if (valueName == QLatin1String("myPlans")) {
        // A missing session and a session without an end time end the same way, in the
        // "not_applicable" text.
        if (session && session->endTime)
            return dateText(*session->endTime);
        return translateMenuText(QStringLiteral("not_applicable"));
    }
    if (valueName == QLatin1String("share"))
        return QString::number(session ? session->point : 0);
    if (valueName == QLatin1String("unbind")) {
        // A plan without a device limit shows no figure (no "n/0").
        if (session && session->deviceCount && inputs.deviceLimit && *inputs.deviceLimit >= 1)
            return QStringLiteral("%1/%2").arg(*session->deviceCount).arg(*inputs.deviceLimit);
        return QString();
    }
    if (valueName == QLatin1String("deleteAccount") && !inputs.deletionAllowed)
        return std::nullopt;
    return own.value_or(QString());
}

std::vector<AccountMenuSection> accountMenuSections(const MenuSections& sections, const AccountMenuInputs& inputs)
{
    std::vector<AccountMenuSection> cards;
    bool holdsSomething = false;
    for (const auto& section : sections) {
        AccountMenuSection card;
        // Tests the configured section, not the rows that survive. If the middle one of three
        // sections loses all its items, it still carries its 10, and with the 10 of the third the
        // outer cards stand 20 apart.
        if (holdsSomething && !section.empty())
            card.spaceBefore = kSectionSpace;
        for (const auto& item : section) {
            const auto trailing = accountMenuTrailingText(item, inputs);
            if (!trailing)
                continue;
            AccountMenuRow row;
            row.route = menuItemText(item, "route");
            row.title = translateMenuText(menuItemText(item, "title"));
            row.trailingText = *trailing;
            row.icon = menuItemIcon(item);
            row.iconMirrored = isMirroredMenuIcon(row.icon);
            row.trailingIcon = menuItemIcon(item, "trailing_icon");
            row.color = menuItemColor(item);
            row.fontSize = menuItemFontSize(item);
            row.enabled = menuItemOpenable(item);
            card.rows.push_back(std::move(row));
        }
        // A section with neither space nor rows is dropped. When the first section loses all its
        // items, holdsSomething stays false and the next one starts without space.
        if (card.spaceBefore > 0 || !card.rows.empty()) {
            holdsSomething = true;
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

QString accountBadgeKind(const QString& userType)
{
    // The comparison is exact and case-sensitive, so "VIP" or an unknown type falls to "free". The
    // result becomes part of a file name in badgeTemplate(), so a new kind needs its own badge
    // image.
    if (userType == QLatin1String("vip") || userType == QLatin1String("regular"))
        return userType;
    return QStringLiteral("free");
}

// A null userModel means the app's own model, and that may be null too, hence the checks below.
// Whether deletion is offered is read once here, which fits the CONSTANT property; later rebuilds
// reuse the value.
AccountMenuPageState::AccountMenuPageState(NavigationContext context, UserModel* userModel, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_userModel(userModel ? userModel : appUserModel())
    , m_deletionAllowed(accountDeletionOffered())
{
    if (m_userModel)
        addListener(connect(m_userModel, &UserModel::changed, this, &AccountMenuPageState::rebuild));
    if (LocaleModel* locale = appLocaleModel())
        addListener(connect(locale, &LocaleModel::changed, this, &AccountMenuPageState::rebuild));
    addListener(connect(&menuListsNotifier(), &MenuListsNotifier::listsChanged, this, &AccountMenuPageState::rebuild));
    // The page is filled from the session at hand before a refresh is considered, so it has
    // content without waiting for the network.
    rebuild();
    refreshStatusWhenStale();
}

void AccountMenuPageState::refreshStatusWhenStale()
{
    // The devices figure comes from the status with its device list: asked for again when
    // the last such refresh is over a minute old. The session's change reaches the page
    // through the model's notification.
    if (!m_userModel || !m_userModel->isLoggedIn())
        return;
    const std::shared_ptr<ApiClient>& api = m_userModel->api();
    if (!api
        || !api->isStale(QString::fromLatin1(UserModel::kStatusMarker), QString::fromLatin1(UserModel::kDeviceSuffix),
                         /*useServerTime=*/false, kStatusRefreshAge))
        return;
    StatusRefreshOptions options;
    options.devices = true;
    // Spawned because a constructor cannot await.
    spawn(m_userModel->refreshUserStatus(std::move(options)));
}

AccountMenuPageState::~AccountMenuPageState() = default;

QString AccountMenuPageState::badgeTemplate() const
{
    const QString kind = badgeKind();
    // Only %1 is filled here: kind "vip" gives "assets/images/themes/{{theme}}/vip_badge.png". The
    // theme placeholder is left in for whoever loads the asset.
    return QStringLiteral("assets/images/themes/{{theme}}/%1_badge.png").arg(kind);
}

// Builds new maps at each read, in the order of m_sections, so the positions in the list are the
// indices tapRow() expects. Sections without rows are kept for their space and count as well.
QVariantList AccountMenuPageState::sections() const
{
    QVariantList list;
    for (const auto& section : m_sections) {
        QVariantList rows;
        for (const auto& row : section.rows)
            rows.append(rowMap(row));
        list.append(QVariantMap{{QStringLiteral("spaceBefore"), section.spaceBefore}, {QStringLiteral("rows"), rows}});
    }
    return list;
}

void AccountMenuPageState::rebuild()
{
    // The user is read again at each build, so the header follows a sign-in while open.
    AccountMenuInputs inputs;
    // Without a model the session stays empty, and the page shows its signed-out form.
    if (m_userModel)
        inputs.session = m_userModel->session();
    inputs.deviceLimit = menuSeams().currentPlanDeviceLimit();
    inputs.deletionAllowed = m_deletionAllowed;

    const auto& session = inputs.session;
    const QString name = session && session->name ? *session->name : QString();
    // An empty name skips the display hook and stays empty, which greetingFor() relies on to
    // choose the visitor text.
    m_username = name.isEmpty() ? QString() : menuSeams().displayUserName(name);
    m_userType = session && !session->type.isEmpty() ? session->type : QStringLiteral("free");
    m_title = translateMenuText(QStringLiteral("menu_account"));
    m_greeting = greetingFor(m_username);
    m_fontScale = configNumber(QStringLiteral("menu_font_scale"), 1);
    m_sections = accountMenuSections(accountMenus(), inputs);
    // Emitted last because this one signal announces all the changing properties; sent earlier, it
    // would let bindings read a mix of old and new values.
    emit changed();
}

void AccountMenuPageState::tapRow(int section, int row)
{
    // The indices come from the view and may be out of range. The test for negative values must
    // precede the cast to size_t, where -1 would become a huge number.
    if (section < 0 || section >= static_cast<int>(m_sections.size()))
        return;
    const auto& rows = m_sections[static_cast<std::size_t>(section)].rows;
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const AccountMenuRow& entry = rows[static_cast<std::size_t>(row)];
    if (!entry.enabled)
        return;
    OpenRouteOptions options;
    options.useGo = true;
    openRoute(entry.route, rootNavigatorKey().currentContext(), options);
}

RoutePage buildAccountMenuPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/AccountMenuPage.qml"));
    // No model is passed, so the state takes the app's own. The page owns the state.
    page.state = std::make_unique<AccountMenuPageState>(context);
    return page;
}

} // namespace velmor::app
