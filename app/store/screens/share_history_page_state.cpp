/*
 * Turns the user's points history into list rows and decides when to load it. Each UserModel
 * change first runs the load rule in onDependenciesChanged(), then hands the history to
 * HistoryRowsModel, which resets only when the list differs. Rows are made by row() on first
 * request and kept until the list or the language changes.
 */
#include "app/store/screens/share_history_page_state.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/models/formatters.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/texts_notifier.h"
#include "app/store/model/rewards_calls.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace velmor::app {

namespace {

// The text form of an entry; empty for a missing or null one.
QString historyEntryText(const Json& item, const char* key)
{
    return textOfKey(item, key).value_or(QString());
}

bool historyHas(const Json& item, const char* key)
{
    return textOfKey(item, key).has_value();
}

} // namespace

HistoryRow historyRow(const Json& item, const TranslateFirst& translate)
{
    const QString notApplicable = translate({QStringLiteral("not_applicable")}, {});
    HistoryRow row;
    const std::optional<DateTime> date = pointsHistoryDate(item);
    // The day is taken in local time, so an event near midnight may show another date than it has
    // in UTC.
    row.date = date ? dateText(date->toLocal()) : notApplicable;
    row.points = textOfKey(item, "points").value_or(notApplicable);

    // Without an activity the key "not_applicable" stands in, so the description still has a key
    // to translate.
    const QString activity = textOfKey(item, "activity").value_or(QStringLiteral("not_applicable"));
    row.code = historyEntryText(item, "cardno");
    const bool hasStatus = historyHas(item, "status");
    const QString status = historyEntryText(item, "status");
    // Activity "invite" with status "paid" tries "invite_paid" first, then plain "paid".
    const QString statusText =
        hasStatus ? translate({activity + QLatin1Char('_') + status, status}, {}) : notApplicable;
    // "rmb" is read only when "amount" has no text. If the text is not a number, the item's own
    // "amount" entry stays as the placeholder.
    const QString amountText = textOfKey(item, "amount").value_or(textOfKey(item, "rmb").value_or(QString()));
    const std::optional<double> amount = parseReal(amountText);
    const bool hasRewardType = historyHas(item, "reward_type");
    const QString rewardType = historyEntryText(item, "reward_type");

    QStringList keys;
    if (hasRewardType)
        keys << activity + QLatin1Char('_') + rewardType;
    keys << activity;

    // The item's raw entries go in first, so that the worked-out values below replace those of the
    // same name, such as "amount".
    PlaceholderValues args;
    if (item.is_object()) {
        for (const auto& [key, value] : item.items())
            args.insert(toQString(key), value.is_null() ? QString() : textForm(value));
    }
    // Read again for each row: a name the service gives per language follows the app's.
    args.insert(QStringLiteral("item"), pointsHistoryItemName(item).value_or(historyEntryText(item, "activityItem")));
    if (hasStatus)
        args.insert(QStringLiteral("activityStatus"), statusText);
    if (hasRewardType)
        args.insert(QStringLiteral("rewardType"),
                    translate({activity + QLatin1Char('_') + rewardType + QStringLiteral("_type"), rewardType}, {}));
    if (amount)
        args.insert(QStringLiteral("amount"), formatCurrency(*amount, textOfKey(item, "currency")));
    row.description = translate(keys, args);

    if (!row.code.isEmpty()) {
        PlaceholderValues chipArgs;
        chipArgs.insert(QStringLiteral("code"), row.code);
        chipArgs.insert(QStringLiteral("status"), statusText);
        row.chip = translate({QStringLiteral("history_store_credit_code"), QStringLiteral("store_credit_code")}, chipArgs);
    }
    return row;
}

HistoryRowsModel::HistoryRowsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void HistoryRowsModel::setItems(const Json& items, TranslateFirst translate)
{
    // Stored before the early return, so a new function is kept even for an unchanged list; rows
    // already made keep their texts until retranslate().
    m_translate = std::move(translate);
    const Json list = items.is_array() ? items : Json::array();
    if (list == m_items)
        return;
    beginResetModel();
    m_items = list;
    // One empty slot per item: m_rows and m_items must keep the same length, since row() uses one
    // index for both.
    m_rows.assign(m_items.size(), std::nullopt);
    m_widestPoints.clear();
    // The column is a quarter of the list at the most: longer texts wrap in it, and are not
    // measured whole.
    constexpr qsizetype kMeasured = 64;
    // Length is counted in characters, not in drawn width, and on a tie the earlier text stays.
    for (const Json& item : m_items) {
        const QString points = textOfKey(item, "points").value_or(QString()).left(kMeasured);
        if (points.size() > m_widestPoints.size())
            m_widestPoints = points;
    }
    endResetModel();
}

void HistoryRowsModel::retranslate()
{
    // The number of rows is unchanged, so dataChanged is enough and no reset is needed. The slots
    // fill again as the view asks for them.
    std::fill(m_rows.begin(), m_rows.end(), std::nullopt);
    if (!m_rows.empty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
}

int HistoryRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// The index is not checked here: callers pass 0 to rowCount() - 1, as data() does. The reference
// holds until the next reset or retranslate(), which empty the slots.
const HistoryRow& HistoryRowsModel::row(int index) const
{
    std::optional<HistoryRow>& row = m_rows[static_cast<std::size_t>(index)];
    if (!row) {
        row = historyRow(m_items[static_cast<std::size_t>(index)], m_translate);
        ++m_made;
    }
    return *row;
}

QVariant HistoryRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const HistoryRow& shown = row(index.row());
    switch (role) {
    case DateRole:
        return shown.date;
    case DescriptionRole:
        return shown.description;
    case PointsRole:
        return shown.points;
    case CodeRole:
        return shown.code;
    case ChipRole:
        return shown.chip;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRowsModel::roleNames() const
{
    // QML delegates reach the values by these names, so a renamed role has to be renamed there
    // too.
    return {{DateRole, "date"},
            {DescriptionRole, "description"},
            {PointsRole, "points"},
            {CodeRole, "code"},
            {ChipRole, "chip"}};
}

ShareHistoryPageState::ShareHistoryPageState(std::optional<NavigationContext> context, Dependencies dependencies,
                                             QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_context(std::move(context))
{
    // Without a user or an API client nothing counts as loading.
    if (!m_deps.loading) {
        m_deps.loading = [this] {
            const UserModel* user = m_deps.userModel();
            return user && user->api() && user->api()->isInFlight(QString::fromLatin1(kPointsHistoryMarker));
        };
    }
    if (!m_deps.requireAccount)
        m_deps.requireAccount = AccountRequest{placeAt(m_context), /*replaceCurrent=*/true};
    if (!m_deps.openRoute)
        m_deps.openRoute = RouteOpener{placeAtOrRoot(m_context)};
    if (UserModel* user = m_deps.userModel()) {
        addListener(connect(user, &UserModel::changed, this, [this] {
            onDependenciesChanged();
            updateRows();
            emit changed();
        }));
    }
    // A name the service gives per language, and every text, follows the app's language.
    addListener(connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, this, [this] {
        m_rows.retranslate();
        emit changed();
    }));
    // The listeners report only later changes, so the state at opening is read here, after the
    // hooks that onDependenciesChanged() calls have been filled.
    updateRows();
    onDependenciesChanged();
}

ShareHistoryPageState::~ShareHistoryPageState()
{
    dispose();
}

void ShareHistoryPageState::onDependenciesChanged()
{
    UserModel* user = m_deps.userModel();
    const bool signedIn = user && user->isLoggedIn();
    // Set when the user goes from signed out to signed in, and kept until a load starts: a sign-in
    // that falls within a running load is taken up at a later change.
    m_needsLoad = m_needsLoad || (!m_wasSignedIn && signedIn);
    m_wasSignedIn = signedIn;
    if (!signedIn) {
        if (m_accountAsked)
            return;
        // Asked once per signed-out spell, so further changes do not stack up dialogs; signing in
        // arms it again below.
        m_accountAsked = true;
        QPointer<ShareHistoryPageState> self(this);
        addPostFrameCallback([self] {
            if (self)
                self->m_deps.requireAccount();
        });
        return;
    }
    m_accountAsked = false;
    if (!m_needsLoad || m_deps.loading())
        return;
    // Cleared before the load starts, because a load that notifies at once comes back into this
    // method and would start a second one.
    m_needsLoad = false;
    spawn(m_deps.loadHistory(*user));
    emit changed();
}

void ShareHistoryPageState::updateRows()
{
    const UserModel* user = m_deps.userModel();
    m_rows.setItems(user ? user->shareHistory() : Json::array(), m_deps.translate);
}

QString ShareHistoryPageState::pageText(const QString& key) const
{
    return m_deps.translate({key}, {});
}

void ShareHistoryPageState::openGiftCode(const QString& code)
{
    m_deps.openRoute(QStringLiteral("giftCode"), RouteValue(RouteMap{{QStringLiteral("card_no"), RouteValue(code)}}));
}

} // namespace velmor::app
