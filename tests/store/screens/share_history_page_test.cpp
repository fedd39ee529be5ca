// The points history page: the texts of its rows (activity, status, reward type, amount,
// gift-code chip, date and points), its load rule and the account-required step, and the
// rendered table offscreen.
#include "app/foundation/config/config_seams.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/screens/share_history_page_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QLocale>
#include <QQuickWindow>
#include <QQuickItem>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmor::app::testing {
namespace {

// A table of translations; keys it lacks are untranslated (translateFirst falls to the
// last key). Placeholders are filled the app's way.
TranslateFirst tableTranslate(QHash<QString, QString> table)
{
    // The returned function owns the table, so callers can pass a temporary. Keys are tried in
    // their order and the first one in the table wins, which lets a specific key come before a
    // general one. An empty list has no last key and gives an empty text.
    return [table](const QStringList& keys, const PlaceholderValues& args) {
        for (const QString& key : keys) {
            if (table.contains(key))
                return fillPlaceholders(table.value(key), PlaceholderValues{}, args);
        }
        return keys.isEmpty() ? QString() : keys.last();
    };
}

// Takes the item by value because the normalisation changes it in place; the rows are always built
// from items in this form.
Json normalised(Json item)
{
    normalizePointsHistoryItem(item);
    return item;
}

TEST(ShareHistoryRows, DescribeEachEventFromItsFields)
{
    // Amounts are written in the default locale's currency form: fix it for the test.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The guard puts the locale back on every way out of the test, including a failed assertion.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    // The table has a text for the status "pending" but none for "done", so the cases show both a
    // translated status and one that is shown as it came.
    const TranslateFirst translate = tableTranslate({
        {QStringLiteral("not_applicable"), QStringLiteral("n/a")},
        {QStringLiteral("history_user_signup"), QStringLiteral("{{item}} signed up")},
        {QStringLiteral("history_withdraw"), QStringLiteral("Withdrew {{amount}} ({{activityStatus}})")},
        {QStringLiteral("history_withdraw_pending"), QStringLiteral("on its way")},
        {QStringLiteral("history_redeem"), QStringLiteral("Redeemed {{item}}")},
        {QStringLiteral("history_store_credit_code"), QStringLiteral("Code {{code}}")},
        {QStringLiteral("referee_buy_desc_first_purchase"), QStringLiteral("First buy: {{rewardType}}, {{points}} pts")},
        {QStringLiteral("referee_buy_desc_first_purchase_type"), QStringLiteral("bonus")},
    });
    // A null date means that only the length of the date is checked, for items that bring a
    // creation time. The amount "12.5" with the currency usdt becomes USDT12.5, while "x" is no
    // number and stays as it is. Missing points read n/a, not 0.
    const struct {
        const char* what;
        Json item;
        const char* date;
        const char* description;
        const char* points;
        const char* chip;
    } cases[] = {
        {"a referral", {{"type", "referral"}, {"points", 100}, {"created", "2024-05-02 12:00:00"}, {"desc", "bob"}},
         nullptr, "bob signed up", "100", ""},
        {"a pending withdrawal",
         {{"type", "redeem_usdt"}, {"status", "pending"}, {"amount", "12.5"}, {"currency", "usdt"}, {"points", -100}},
         "n/a", "Withdrew USDT12.5 (on its way)", "-100", ""},
        {"a status without its own key",
         {{"type", "redeem_usdt"}, {"status", "done"}, {"amount", "x"}, {"currency", "usdt"}},
         "n/a", "Withdrew x (done)", "n/a", ""},
        {"a gift code in the desc",
         {{"type", "redeem_sc"}, {"desc", R"({"name": {"en": "Week", "cn": "周"}, "cardno": "PC1"})"}}, "n/a",
         "Redeemed Week", "n/a", "Code PC1"},
        {"the reward type's keys", {{"type", "referee_buy"}, {"reward_type", "first_purchase"}, {"points", 40}},
         "n/a", "First buy: bonus, 40 pts", "40", ""},
        {"no type", Json::object(), "n/a", "n/a", "n/a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryRow row = historyRow(normalised(c.item), translate);
        if (c.date)
            EXPECT_EQ(row.date, QString::fromLatin1(c.date));
        else
            EXPECT_EQ(row.date.size(), 10) << row.date.toStdString() << " is yyyy-MM-dd";
        // Some fields of the items are nested: in the gift-code case desc is itself JSON text,
        // from which the name in the current language, Week, goes into the description and cardno
        // into the chip.
        EXPECT_EQ(row.description, QString::fromUtf8(c.description));
        EXPECT_EQ(row.points, QString::fromLatin1(c.points));
        EXPECT_EQ(row.chip, QString::fromLatin1(c.chip));
    }
}

// The name of what an item is about is read for each row in the language then, not in the
// one the history was loaded in.
TEST(ShareHistoryRows, AnItemsNameFollowsTheLanguage)
{
    // The language source is shared by the whole process, so the former one is kept and put back
    // when the test ends.
    const auto previous = configSeams().language;
    const auto restore = qScopeGuard([&previous] { configSeams().language = previous; });
    QString language = QStringLiteral("en");
    // The function reads the variable by reference, so assigning to it later switches the language
    // without installing a new source.
    configSeams().language = [&language] { return language; };
    // The item is normalised once, under English, and used for both rows. The second row can
    // therefore only read 周 if all names are kept and one is chosen when the row is built.
    const Json item = normalised({{"type", "redeem_sc"}, {"desc", R"({"name": {"en": "Week", "cn": "周"}})"}});
    const TranslateFirst translate = tableTranslate({{QStringLiteral("history_redeem"), QStringLiteral("Redeemed {{item}}")}});
    EXPECT_EQ(historyRow(item, translate).description, QStringLiteral("Redeemed Week"));
    language = QStringLiteral("zh_hans");
    EXPECT_EQ(historyRow(item, translate).description, QString::fromUtf8("Redeemed 周"));
}

// The page runs on the harness's account model, and whatever it asks of its surroundings is
// written to m_log in order. The tests flip m_loading themselves and notify the model to make the
// page look again.
class ShareHistoryPageTest : public VirtualTimeTest {
protected:
    ShareHistoryPageTest() { h.start(); }

    ShareHistoryPageState& open()
    {
        ShareHistoryPageState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        // With an empty table each text shows the last key it was asked for, which is why a row's
        // description can be compared with history_user_signup.
        deps.translate = tableTranslate({});
        // The load is only noted and ends at once; it leaves the model's history alone, so a test
        // can fill that before it opens the page.
        deps.loadHistory = [this](UserModel&) {
            m_log << QStringLiteral("load");
            return finished();
        };
        deps.loading = [this] { return m_loading; };
        deps.requireAccount = [this] { m_log << QStringLiteral("account required"); };
        // A missing or non-text card_no is logged as an empty text, so the entry then ends in a
        // blank.
        deps.openRoute = [this](QString name, RouteValue extra) {
            const RouteValue* code = extra.find(QStringLiteral("card_no"));
            m_log << QStringLiteral("open ") + name + QLatin1Char(' ') + (code && code->text() ? *code->text() : QString());
        };
        m_page = std::make_unique<ShareHistoryPageState>(std::nullopt, std::move(deps));
        h.drain();
        return *m_page;
    }

    static QCoro::Task<void> finished() { co_return; }

    // Declared before m_page, so the page is destroyed first, while the model it reads still
    // exists.
    AccountHarness h{m_clock};
    std::unique_ptr<ShareHistoryPageState> m_page;
    QStringList m_log;
    bool m_loading = false;
};

TEST_F(ShareHistoryPageTest, LoadsOnceForASignedInUserAndAgainWhenSomeoneSignsIn)
{
    h.signIn();
    open();
    EXPECT_EQ(m_log, QStringList{"load"});
    h.model().notifyListeners();
    EXPECT_EQ(m_log, QStringList{"load"}) << "once per sign-in";

    h.model().setSession(std::nullopt);
    // Setting the session does not notify by itself, and the prompt for an account follows only
    // after the frame, hence the notification and then the drain.
    h.model().notifyListeners();
    h.drain();
    EXPECT_EQ(m_log, (QStringList{"load", "account required"})) << "after the frame";

    // Signing in while a load runs: the load waits until it has finished.
    m_loading = true;
    h.signIn();
    h.model().notifyListeners();
    EXPECT_EQ(m_log.size(), 2);
    // The load that was held back stays due. Nothing watches the flag, so it is the next
    // notification that starts it, once m_loading is off.
    EXPECT_TRUE(m_page->needsLoad());
    m_loading = false;
    h.model().notifyListeners();
    EXPECT_EQ(m_log.last(), QStringLiteral("load"));
    EXPECT_FALSE(m_page->needsLoad());
}

TEST_F(ShareHistoryPageTest, TheTableShowsTheRowsAndTheChipOpensTheGiftCode)
{
    h.signIn();
    // The history is in the model before the page opens, because the stubbed load brings nothing.
    h.model().shareHistory() = Json::array(
        {normalised({{"type", "referral"}, {"points", 100}, {"created", "2024-05-02 12:00:00"}}),
         normalised({{"type", "redeem_sc"}, {"points", -500}, {"desc", R"({"name": "Week", "cardno": "PC1"})"}})});
    ShareHistoryPageState& page = open();
    // A load that is still running must not hide the rows that are already there.
    m_loading = true;
    PageView view("ShareHistoryPage", &page);
    view.layOut();
    EXPECT_EQ(view.text(QStringLiteral("historyDate"), view.item(QStringLiteral("historyRow_0"))),
              dateText(*pointsHistoryDate(h.model().shareHistory()[0])));
    EXPECT_EQ(view.text(QStringLiteral("historyPoints"), view.item(QStringLiteral("historyRow_1"))),
              QStringLiteral("-500"));
    EXPECT_EQ(view.text(QStringLiteral("historyDescription"), view.item(QStringLiteral("historyRow_0"))),
              QStringLiteral("history_user_signup"));
    // A row without a gift code still has its chip item, only hidden.
    EXPECT_FALSE(view.item(QStringLiteral("historyChip"), view.item(QStringLiteral("historyRow_0")))->isVisible());
    QQuickItem* chip = view.item(QStringLiteral("historyChip"), view.item(QStringLiteral("historyRow_1")));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisible());
    // Drops the entry of the load made on opening, so that only the click's effect remains.
    m_log.clear();
    view.click(chip);
    EXPECT_EQ(m_log, QStringList{"open giftCode PC1"});
}

// 500 events: the page makes the rows a screen shows, not all of them; scrolling makes the
// next ones, and a notification of the account that leaves the list as it was keeps the
// view where it was scrolled. A 30-digit points text stays inside its column.
TEST_F(ShareHistoryPageTest, RowsAreMadeAsTheyScrollIntoView)
{
    h.signIn();
    Json items = Json::array();
    // Row 0 gets the 30-digit text and the others their own index as points.
    for (int i = 0; i < 500; ++i)
        items.push_back(normalised({{"type", "referral"}, {"points", i == 0 ? Json("123456789012345678901234567890") : Json(i)},
                                    {"created", "2024-05-02 12:00:00"}}));
    h.model().shareHistory() = items;
    ShareHistoryPageState& page = open();
    PageView view("ShareHistoryPage", &page);
    view.layOut();
    const qsizetype shown = view.itemsNamedFrom(QStringLiteral("historyRow_")).size();
    EXPECT_GT(shown, 5);
    EXPECT_LT(shown, 60) << "a screenful of rows, not 500";
    // rowsMade() counts the rows that were really built, while rowCount() gives the full length,
    // so the list can scroll over all 500 events without building them.
    EXPECT_LT(page.rows()->rowsMade(), 60);
    EXPECT_EQ(page.rows()->rowCount(), 500);

    QQuickItem* first = view.item(QStringLiteral("historyRow_0"));
    ASSERT_NE(first, nullptr);
    QQuickItem* points = view.item(QStringLiteral("historyPoints"), first);
    ASSERT_NE(points, nullptr);
    EXPECT_FALSE(points->property("truncated").toBool());
    // The item's rectangle is moved into the window's coordinates before the comparison; half a
    // pixel is allowed for rounding.
    const QRectF place = points->mapRectToScene(QRectF(0, 0, points->width(), points->height()));
    EXPECT_LE(place.right(), view.window()->width() + 0.5) << "the points stay inside the window";

    auto* list = qobject_cast<QQuickItem*>(view.item(QStringLiteral("historyTable")));
    ASSERT_NE(list, nullptr);
    // Moves the list directly to 3000 pixels, far below the first screen.
    list->setProperty("contentY", 3000.0);
    view.layOut();
    int last = -1;
    // Cutting the 11 characters of "historyRow_" leaves the index, so historyRow_75 gives 75. The
    // largest must reach 60, the bound that the number of rows made at first stayed under.
    for (const QQuickItem* row : view.itemsNamedFrom(QStringLiteral("historyRow_")))
        last = std::max(last, row->objectName().mid(11).toInt());
    EXPECT_GE(last, 60) << "scrolling makes the rows it reaches";
    // If the notification rebuilt the list, it would jump back to its start and contentY would no
    // longer be 3000.
    h.model().notifyListeners();
    view.layOut();
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 3000.0) << "the same list keeps the scroll";
}

} // namespace
} // namespace velmor::app::testing
