// The plan grid over the store model loaded from the stand-in service: the cards shown,
// taps, the selection kept in step after each frame, and the pull to reload with its
// header, offscreen and on the virtual clock.
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/texts_notifier.h"
#include "app/store/screens/plan_list_view_state.h"
#include "tests/store/model/store_model_fixture.h"
#include "tests/support/page_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace velmor::app::testing {
namespace {

class PlanListViewTest : public StoreModelTest {
protected:
    PlanListViewTest()
    {
        // The ASSERT macros cannot be used in a constructor, so a failed load is recorded here and
        // the test still runs, with whatever the model then holds.
        EXPECT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    }

    // Gives the neutral settings: nothing configured, no review mode, no platform flag, not a
    // tablet. A test overrides single members before it passes the options to makeState().
    PlanListViewState::Options options(const QString& type)
    {
        PlanListViewState::Options options;
        options.type = type;
        options.model = m_model.get();
        options.configValue = [](const QString&) { return std::optional<QString>(); };
        options.reviewMode = [] { return false; };
        options.platformFlag = [] { return false; };
        options.isTablet = [] { return false; };
        options.token = [] { return QString::fromLatin1(kRegularToken); };
        // The caller takes what the list reports, as a store page does.
        options.onSelect = [this](const std::optional<Plan>& plan) {
            // Notes the pid, "-" for a plan without one, and "none" when the selection is cleared,
            // so the order and number of reports can be compared as one list.
            m_reported.push_back(plan ? plan->pid.value_or(QStringLiteral("-")) : QStringLiteral("none"));
            // m_state is still null while the first state is being constructed, so a report made
            // then has nowhere to go back to.
            if (m_state)
                m_state->setSelected(plan);
        };
        return options;
    }

    // The reference is good until the next makeState() or m_state.reset(), either of which
    // destroys the state.
    PlanListViewState& makeState(PlanListViewState::Options options)
    {
        // The new state is constructed before the assignment destroys the old one. Tests that loop
        // therefore reset m_state at the end of each round, so that two states never share the
        // model.
        m_state = std::make_unique<PlanListViewState>(std::move(options));
        return *m_state;
    }

    // Waits, in real time, for the reload under way to end on the header.
    void waitForReload()
    {
        // The state is read again after each signal, so a header change that does not end the
        // reload just goes on waiting, and a reload that has already ended returns at once. The
        // result is still on the header afterwards, because its one second runs on m_clock, which
        // does not move here. The ASSERT leaves only this helper, not the calling test.
        QSignalSpy header(m_state.get(), &PlanListViewState::headerChanged);
        while (m_state->headerState() == PlanListViewState::Header::Reloading)
            ASSERT_TRUE(header.wait(15000)) << "the reload never ended";
    }

    // Walks the item tree depth first, a parent before its children, and collects the items named
    // "planCard". A null item gives an empty list, so the recursion needs no check at its call.
    static std::vector<QQuickItem*> cardsIn(QQuickItem* item)
    {
        std::vector<QQuickItem*> found;
        if (!item)
            return found;
        if (item->objectName() == QLatin1String("planCard"))
            found.push_back(item);
        for (QQuickItem* child : item->childItems()) {
            const auto below = cardsIn(child);
            found.insert(found.end(), below.begin(), below.end());
        }
        return found;
    }

    static QStringList pidsOf(const std::vector<QQuickItem*>& cards)
    {
        QStringList pids;
        for (QQuickItem* card : cards)
            pids << card->property("pid").toString();
        return pids;
    }

    // Belongs to the derived class and is thus destroyed before the base fixture and its model, to
    // which the state holds a plain pointer.
    std::unique_ptr<PlanListViewState> m_state;
    // Grows through the whole test, so tests that loop over cases clear it at the start of each
    // round.
    QStringList m_reported;
};

TEST_F(PlanListViewTest, EachTabShowsItsPlansAndATapReportsThePlan)
{
    struct Case {
        const char* type;
        QStringList pids;
        int tapped;
    };
    // The regular plans are expected as 102 before 101, and the tap goes to the second of them. A
    // list in the wrong order would thus fail on the pids and also report the wrong plan.
    for (const Case& c : {Case{"regular", {QStringLiteral("102"), QStringLiteral("101")}, 1},
                          Case{"vip", {QStringLiteral("201"), QStringLiteral("202")}, 0}}) {
        m_reported.clear();
        PlanListViewState& state = makeState(options(QString::fromLatin1(c.type)));
        PageView view("PlanListView", &state, "listState");
        view.layOut();
        const auto cards = cardsIn(view.window()->contentItem());
        ASSERT_EQ(pidsOf(cards), c.pids) << c.type;

        view.click(cards[static_cast<std::size_t>(c.tapped)]);
        // The whole list is compared, so a tap that reported twice would fail too.
        EXPECT_EQ(m_reported, QStringList{c.pids[c.tapped]}) << c.type;
        view.layOut();
        // The cards are looked up again because a selection changes the card data and may replace
        // the items; the pointers found before the click are not used after it.
        const auto redrawn = cardsIn(view.window()->contentItem());
        ASSERT_EQ(redrawn.size(), cards.size());
        for (std::size_t i = 0; i < redrawn.size(); ++i)
            EXPECT_EQ(redrawn[i]->property("selected").toBool(), static_cast<int>(i) == c.tapped) << c.type << i;
        m_state.reset();
    }
}

// The cards hold their texts: a language change makes them again in the new one.
TEST_F(PlanListViewTest, ALanguageChangeMakesTheCardsAgainInIt)
{
    const auto previous = shellSeams().translate;
    // Put back by a guard because an ASSERT can leave the test early. The lambda set below refers
    // to a local variable, while the state lives on until the fixture is destroyed.
    const auto restore = qScopeGuard([&previous] { shellSeams().translate = previous; });
    QString language = QStringLiteral("en");
    // Each text starts with the language in force when it was made, so a card kept from before the
    // change is recognised by its prefix.
    shellSeams().translate = [&language](const QString& key, const std::optional<QString>&) {
        return language + QLatin1Char(':') + key;
    };
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    // Asks the state for its cards anew at each call; a list read once would hold the old texts
    // after the change.
    const auto discountTexts = [&state] {
        QStringList texts;
        for (const QVariant& card : state.cards())
            texts << card.toMap().value(QStringLiteral("discountRate")).toString();
        return texts;
    };
    // Without this check an empty list would pass the loops below without comparing anything.
    ASSERT_FALSE(discountTexts().isEmpty());
    for (const QString& text : discountTexts())
        EXPECT_TRUE(text.startsWith(QLatin1String("en:"))) << text.toStdString();

    QSignalSpy cards(&state, &PlanListViewState::cardsChanged);
    language = QStringLiteral("zh_hans");
    // Changing the variable tells nobody. The cards are made again on this signal, and the count
    // below asks for exactly one notification.
    emit shellTextsNotifier().textsChanged();
    EXPECT_EQ(cards.count(), 1);
    for (const QString& text : discountTexts())
        EXPECT_TRUE(text.startsWith(QLatin1String("zh_hans:"))) << text.toStdString();
}

TEST_F(PlanListViewTest, OnATabletEachCardIs370By140)
{
    for (const bool tablet : {false, true}) {
        PlanListViewState::Options layout = options(QStringLiteral("regular"));
        layout.isTablet = [tablet] { return tablet; };
        PlanListViewState& state = makeState(std::move(layout));
        PageView view("PlanListView", &state, "listState");
        view.layOut();
        const auto cards = cardsIn(view.window()->contentItem());
        ASSERT_EQ(cards.size(), 2u);
        for (QQuickItem* card : cards) {
            // Compares two truth values: on a tablet both measures must be exact, and elsewhere
            // they must not both be met. A phone layout that happened to use the tablet size would
            // fail.
            EXPECT_EQ(card->width() == 370 && card->height() == 140, tablet) << card->width() << "x" << card->height();
            EXPECT_GT(card->height(), 0);
        }
        // 16 apart on one row or the next.
        const QPointF first = cards[0]->mapToScene(QPointF(0, 0));
        const QPointF second = cards[1]->mapToScene(QPointF(0, 0));
        // Whether two cards fit side by side depends on the window's width, so either arrangement
        // is accepted as long as the gap is exactly 16.
        EXPECT_TRUE(second.y() == first.y() + cards[0]->height() + 16 || second.x() == first.x() + cards[0]->width() + 16);
        m_state.reset();
    }
}

TEST_F(PlanListViewTest, AutoSelectPicksTheFirstRecommendedPlanAfterTheFirstFrame)
{
    struct Case {
        const char* type;
        QStringList reported;
    };
    // The vip plans of the fixture have no recommended plan.
    for (const Case& c : {Case{"regular", {QStringLiteral("102")}}, Case{"vip", {}}}) {
        m_reported.clear();
        PlanListViewState::Options autoSelect = options(QString::fromLatin1(c.type));
        // The only change from the neutral options, so the reports below come from the automatic
        // selection and not from a tap.
        autoSelect.autoSelect = true;
        PlanListViewState& state = makeState(std::move(autoSelect));
        PageView view("PlanListView", &state, "listState");
        view.layOut();
        EXPECT_TRUE(m_reported.isEmpty()) << "nothing before the frame has passed";
        // Advancing by 0 moves no time but runs what is already due, which is how the tests let
        // the moment after a frame come.
        m_clock.advance(std::chrono::milliseconds(0));
        // A second frame and a second run of due work: the list must still hold one report, so the
        // selection is not made again with each frame.
        view.layOut();
        m_clock.advance(std::chrono::milliseconds(0));
        EXPECT_EQ(m_reported, c.reported) << c.type;
        m_state.reset();
    }
}

TEST_F(PlanListViewTest, APreselectedVipPlanIsSelectedAndItsTabShownAfterTheNextFrame)
{
    PlanListViewState::Options preselect = options(QStringLiteral("regular"));
    // The pid belongs to a vip plan while the list shows the regular tab, so the state has to look
    // beyond its own tab to find it.
    preselect.preselectPid = QStringLiteral("201");
    PlanListViewState& state = makeState(std::move(preselect));
    QSignalSpy tabs(&state, &PlanListViewState::tabRequested);
    QStringList selectedWhenMoved;
    // Stores the selected id at the moment of the signal. Checking it after the clock has advanced
    // could not tell which of the two came first.
    QObject::connect(&state, &PlanListViewState::tabRequested, &state, [&] { selectedWhenMoved << state.selectedId(); });
    // Called directly in place of a view, since the state only needs to be told that a frame was
    // drawn.
    state.drawn();
    EXPECT_TRUE(m_reported.isEmpty()) << "nothing before the frame has passed";

    m_clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(m_reported, QStringList{QStringLiteral("201")});
    // The selection is kept by the plan's id, 21, while the preselection and the reports use its
    // pid, 201.
    EXPECT_EQ(state.selectedId(), QStringLiteral("21"));
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.front().front().toInt(), 1);
    EXPECT_EQ(selectedWhenMoved, QStringList{QStringLiteral("21")}) << "the tab moves after the selection";

    // Once selected, the preselection does not fire again.
    state.drawn();
    // Advanced twice, so that work which the first run might put off once more would also show as
    // a second report.
    m_clock.advance(std::chrono::milliseconds(0));
    m_clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(m_reported.size(), 1);
    EXPECT_EQ(tabs.count(), 1);
}

TEST_F(PlanListViewTest, ASelectedPlanWhosePidVanishesIsCleared)
{
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    // tap() takes the position in the shown cards, so 1 is the second one, pid 101.
    state.tap(1);
    ASSERT_EQ(m_reported, QStringList{QStringLiteral("101")});

    // The next reply no longer offers pid 101.
    Json prices = Json::array();
    // Copies the fixture's plans without pid 101. Everything else stays the same, so the cleared
    // selection can only come from the missing plan.
    for (const Json& item : m_harness.service().fixture("plans.json")["prices"]) {
        if (item.value("pid", "") != "101")
            prices.push_back(item);
    }
    // The service has to be changed before the reload starts, or the reply might still contain the
    // plan.
    endpoints().setPlans(prices);
    state.reload();
    waitForReload();
    // The selection is already cleared when the header leaves "reloading"; no frame or clock step
    // is needed for it.
    EXPECT_EQ(m_reported, (QStringList{QStringLiteral("101"), QStringLiteral("none")}));
    EXPECT_EQ(state.header(), QStringLiteral("completed"));
    EXPECT_EQ(state.selectedId(), QString());
}

TEST_F(PlanListViewTest, APullShowsCompletedThenIdleOneSecondLater)
{
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    PageView view("PlanListView", &state, "listState");
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("planListSpinner")));

    // Read before any event is handled: the stand-in's answer may arrive with the first.
    state.reload();
    // reload() sets the header before it returns, so the spinner is there without waiting for the
    // service.
    EXPECT_EQ(state.header(), QStringLiteral("reloading"));
    EXPECT_TRUE(view.shown(QStringLiteral("planListSpinner")));
    waitForReload();
    view.layOut();
    EXPECT_EQ(state.header(), QStringLiteral("completed"));
    EXPECT_EQ(view.text(QStringLiteral("planListHeaderText")), QStringLiteral("[plan_update_success]"));

    // 999 ms and then 1 ms pin the limit from both sides: still shown just before one second, gone
    // at exactly one second.
    m_clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(state.header(), QStringLiteral("completed"));
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(state.header(), QStringLiteral("idle"));
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("planListHeaderText")));
    EXPECT_EQ(pidsOf(cardsIn(view.window()->contentItem())), (QStringList{QStringLiteral("102"), QStringLiteral("101")}));
}

TEST_F(PlanListViewTest, PullingTheGridDownReloadsThePlans)
{
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    PageView view("PlanListView", &state, "listState");
    view.layOut();
    QQuickItem* flick = view.item(QStringLiteral("planListFlick"));
    ASSERT_NE(flick, nullptr);

    // Drags from the middle of the grid, 40 below its top, in steps of 10. The steps matter
    // because the grid follows the pointer through its moves, and pull(200) sends 20 of them
    // before the release.
    const auto pull = [&](int distance) {
        QPoint at = flick->mapToScene(QPointF(flick->width() / 2, 40)).toPoint();
        QTest::mousePress(view.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int moved = 0; moved < distance; moved += 10) {
            at.ry() += 10;
            QTest::mouseMove(view.window(), at);
        }
        QTest::mouseRelease(view.window(), Qt::LeftButton, Qt::NoModifier, at);
        processPendingEvents();
    };
    // Every header shown: the stand-in on loopback may answer the reload before the pull's
    // last events are handled, so "reloading" may already be gone when the pull returns.
    QStringList shown;
    // Context object of the connection below. It is declared after the list it guards and so is
    // destroyed first, which ends the connection while the list still exists; the state itself
    // outlives both.
    const QObject watching;
    QObject::connect(&state, &PlanListViewState::headerChanged, &watching, [&] { shown << state.header(); });
    // A short pull does nothing.
    pull(30);
    // A drag of 30 stays under the distance that starts a reload and one of 200 passes it; the
    // exact limit is not fixed by this test.
    EXPECT_EQ(state.header(), QStringLiteral("idle"));
    EXPECT_FALSE(shown.contains(QStringLiteral("reloading"))) << shown.join(u',').toStdString();
    // Lets the grid settle after the short pull, so the long one starts from a grid at rest.
    view.layOut();
    pull(200);
    EXPECT_TRUE(shown.contains(QStringLiteral("reloading"))) << shown.join(u',').toStdString();
    waitForReload();
    EXPECT_EQ(state.header(), QStringLiteral("completed"));
}

// A reload that brings the same plans leaves the grid as it is drawn: the same card items,
// no notification that would build them anew. A selection changes what a card shows and
// is drawn at once.
TEST_F(PlanListViewTest, AReloadOfTheSamePlansKeepsTheCardsAsDrawn)
{
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    PageView view("PlanListView", &state, "listState");
    view.layOut();
    // The item pointers are kept for comparison: equal pids alone would not show whether the cards
    // had been built anew.
    const std::vector<QQuickItem*> before = cardsIn(view.window()->contentItem());
    ASSERT_EQ(before.size(), 2U);

    QSignalSpy cards(&state, &PlanListViewState::cardsChanged);
    // Proves that the store did announce the reload. Without it, a count of 0 for the cards would
    // also pass if nothing had happened at all.
    QSignalSpy storeChanged(m_model.get(), &StoreModel::changed);
    state.reload();
    waitForReload();
    view.layOut();
    EXPECT_GE(storeChanged.count(), 1) << "the reload told the store nothing";
    EXPECT_EQ(cards.count(), 0);
    EXPECT_EQ(cardsIn(view.window()->contentItem()), before);

    state.tap(1);
    view.layOut();
    // The spy is the same one as before, so the single notification comes from the tap and none
    // from the reload.
    EXPECT_EQ(cards.count(), 1);
    EXPECT_EQ(m_reported, QStringList{QStringLiteral("101")});
}

TEST_F(PlanListViewTest, AFailedReloadMarksTheHeaderAndKeepsTheCards)
{
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    PageView view("PlanListView", &state, "listState");
    view.layOut();

    standins::Scenario garbage;
    garbage.fault = standins::Scenario::Fault::Garbage;
    // Set after the fixture's own load and the first drawing, so the model already holds good
    // plans when the unreadable reply arrives.
    m_harness.service().setScenario(m_port, garbage);
    state.reload();
    waitForReload();
    view.layOut();
    EXPECT_EQ(state.header(), QStringLiteral("failed"));
    EXPECT_EQ(view.text(QStringLiteral("planListHeaderText")), QStringLiteral("[plan_update_failed]"));
    // The reply replaces nothing: the plans and their order stay as they were before the pull.
    EXPECT_EQ(pidsOf(cardsIn(view.window()->contentItem())), (QStringList{QStringLiteral("102"), QStringLiteral("101")}));
    m_clock.advance(std::chrono::seconds(1));
    // A failure is shown for the same second as a success and then clears by itself.
    EXPECT_EQ(state.header(), QStringLiteral("idle"));
}

TEST_F(PlanListViewTest, APullWhileThePlansLoadReturnsTheHeaderToIdle)
{
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    // Started on the model directly and not through the state, so the header knows nothing of this
    // load. The task is kept because it has to be run to its end below.
    auto running = m_model->loadPlans(QStringLiteral("buy"), QString::fromLatin1(kRegularToken));
    ASSERT_TRUE(m_model->loading());

    QSignalSpy header(&state, &PlanListViewState::headerChanged);
    // The model is already busy, so this pull gets no load of its own and has no result to show.
    // The header goes straight from "reloading" to "idle", without "completed" or "failed".
    state.reload();
    settle();
    EXPECT_EQ(state.header(), QStringLiteral("idle"));
    EXPECT_EQ(header.count(), 2) << "reloading, then idle";
    // The first load still ends normally, so the pull in between neither stopped nor replaced it.
    // Its end must not touch the header either, as the next line checks.
    EXPECT_EQ(runTask(std::move(running), std::chrono::seconds(15)), CallOutcome::Ran);
    EXPECT_EQ(state.header(), QStringLiteral("idle"));
}

TEST_F(PlanListViewTest, ProductModeDropsPlansWithoutAStoreProduct)
{
    struct Case {
        const char* what;
        bool storeProductMode;
        bool reviewMode;
        bool platformFlag;
        // Empty means that the setting is absent, which counts as showing plans without products.
        std::optional<QString> showWithout;
        std::size_t shown;
    };
    // The fake store attaches no product, so product mode with removal shows nothing.
    const Case cases[] = {
        {"no product mode asked", false, true, true, QStringLiteral("off"), 2},
        {"neither review nor platform flag", true, false, false, QStringLiteral("off"), 2},
        {"review mode", true, true, false, QStringLiteral("on"), 0},
        {"platform flag, shown without products by default", true, false, true, std::nullopt, 2},
        {"platform flag, not shown without products", true, false, true, QStringLiteral("off"), 0},
    };
    for (const Case& c : cases) {
        // Loaded again for each row because dropping plans shortens the model's own list: after
        // the review mode row it is empty, and the row that follows expects 2.
        ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
        PlanListViewState::Options mode = options(QStringLiteral("regular"));
        mode.storeProductMode = c.storeProductMode;
        mode.reviewMode = [&c] { return c.reviewMode; };
        mode.platformFlag = [&c] { return c.platformFlag; };
        mode.configValue = [&c](const QString& key) {
            // Answers this one key and leaves the others unset, so no other setting can influence
            // the row.
            return key == QLatin1String("no_iap_show_plan") ? c.showWithout : std::nullopt;
        };
        const PlanListViewState& state = makeState(std::move(mode));
        EXPECT_EQ(state.shownPlans().size(), c.shown) << c.what;
        EXPECT_EQ(state.cards().size(), static_cast<qsizetype>(c.shown)) << c.what;
        EXPECT_EQ(m_model->regularPlans().size(), c.shown) << c.what << ": the model's list is shortened too";
        m_state.reset();
    }
}

// A tab of 500 plans makes the cards its window shows, not 500; scrolling makes the cards it
// reaches, and a tap on one of them reports that card's plan.
TEST_F(PlanListViewTest, ALongTabMakesOnlyTheCardsInView)
{
    Json prices = Json::array();
    // The first plan of the fixture serves as a pattern, so the 500 plans differ only in id, pid
    // and weight.
    const Json model = m_harness.service().fixture("plans.json")["prices"][0];
    for (int i = 0; i < 500; ++i) {
        Json plan = model;
        plan["id"] = std::to_string(1000 + i);
        plan["pid"] = std::to_string(5000 + i);
        // Rising weights fix the order of the tab: pid 5000 comes first and 5499 last, which the
        // checks at both ends rely on.
        plan["weight"] = std::to_string(i);
        prices.push_back(std::move(plan));
    }
    endpoints().setPlans(prices);
    // The fixture's constructor has already loaded the usual plans, so the new ones reach the
    // model only through a second load.
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    PlanListViewState& state = makeState(options(QStringLiteral("regular")));
    // The state does hold data for all 500 cards; it is the view that limits the items it makes.
    ASSERT_EQ(state.cards().size(), 500);
    PageView view("PlanListView", &state, "listState");
    view.layOut();
    const auto made = cardsIn(view.window()->contentItem());
    EXPECT_GT(made.size(), 2U);
    EXPECT_LT(made.size(), 40U) << "a screenful of cards, not 500";
    EXPECT_EQ(made.front()->property("pid").toString(), QStringLiteral("5000"));

    QQuickItem* flick = view.item(QStringLiteral("planListFlick"));
    ASSERT_NE(flick, nullptr);
    // The furthest scroll position is the content's height less the visible height, which puts the
    // last row at the bottom edge.
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
    view.layOut();
    QQuickItem* last = nullptr;
    // Searched by pid and not taken from the end of the list, since the order of the items in the
    // tree need not be the grid's order after scrolling.
    for (QQuickItem* card : cardsIn(view.window()->contentItem())) {
        if (card->property("pid").toString() == QLatin1String("5499"))
            last = card;
    }
    ASSERT_NE(last, nullptr) << "the end of the list shows its last card";
    EXPECT_LT(cardsIn(view.window()->contentItem()).size(), 40U);
    view.click(last);
    EXPECT_EQ(m_reported, QStringList{QStringLiteral("5499")});
}

// A plan's ribbon holds its whole text inside the corner it is clipped to, in both looks'
// words (English and Chinese) and for a longer one, which is drawn smaller rather than cut.
TEST(PlanRibbon, ItsTextStaysInsideTheCorner)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The escapes are the Chinese words, written so that they do not depend on how the source file
    // is read.
    for (const char* text : {"Best value", "Special", "\u63a8\u8350", "\u7279\u60e0", "Most popular"}) {
        SCOPED_TRACE(text);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                width: 200; height: 200; visible: true
                PlanCardRibbon { objectName: "ribbon"; text: "%1" }
            }
        )").arg(QString::fromUtf8(text)).toUtf8(),
                          QUrl());
        // The cast gives null both when the QML fails to load and when its root is no window; the
        // component's error text then goes into the message.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        auto* ribbon = window->findChild<QQuickItem*>(QStringLiteral("ribbon"));
        auto* label = window->findChild<QQuickItem*>(QStringLiteral("planRibbonText"));
        ASSERT_NE(ribbon, nullptr);
        ASSERT_NE(label, nullptr);
        // The ribbon cuts off whatever lies outside it, so text that is too long would be lost
        // without a sign. That is why the position is checked and not just the presence of the
        // label.
        ASSERT_TRUE(ribbon->clip());
        // The box the text is drawn in, centred in its item, turned with the band.
        const double width = label->property("contentWidth").toDouble();
        const double height = label->property("contentHeight").toDouble();
        ASSERT_GT(width, 0.0);
        // The drawn text can be narrower than its item. With an item 100 wide and text 60 wide,
        // the text starts at 20, and the corners are taken from there.
        const double left = (label->width() - width) / 2;
        const double top = (label->height() - height) / 2;
        const QRectF corner(QPointF(0, 0), QSizeF(ribbon->width(), ribbon->height()));
        // All four corners are needed because the label is turned: once they lie in the upright
        // rectangle of the ribbon, so does everything between them.
        for (const QPointF& point : {QPointF(left, top), QPointF(left + width, top), QPointF(left, top + height),
                                     QPointF(left + width, top + height)}) {
            const QPointF at = label->mapToItem(ribbon, point);
            // Half a pixel is allowed on each side for rounding in the layout and the rotation.
            EXPECT_TRUE(corner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
                << "a corner of the text at " << at.x() << "," << at.y() << " lies outside the ribbon";
        }
    }
}

// A price of 1e12 hundredths on each card design: every price text shrinks to its place, never
// running out of its box or the card.
TEST(PlanCardPrices, AVeryLargePriceStaysInsideItsBoxOnEveryDesign)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Each design places its prices differently, so the same card data is drawn once in each.
    for (const char* design : {"standard", "picture", "header"}) {
        SCOPED_TRACE(design);
        QQmlComponent component(&engine);
        // The card is given directly as QML data, without a plan or a style. Its unit price
        // matches its price: 10,000,000,000.00 over 31 days is 322,580,645.16 a day.
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                width: 420; height: 300; visible: true
                PlanCard {
                    objectName: "holder"
                    width: 360
                    card: ({design: "%1", pid: "901", name: "Odd", duration: "31 days", accent: "#FF0EAE65",
                            headerColor: "#FF0EAE65", headerTextColor: "#FFFFFFFF",
                            price: "¥10,000,000,000.00", showListPrice: true, listPrice: "¥20,000,000,000.00",
                            showUnitPrice: true, unitPrice: "¥322,580,645.16/day", devices: "3 devices", data: "100 GB"})
                }
            }
        )").arg(QString::fromLatin1(design)).toUtf8(),
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        // Draws a real frame, so the texts have been laid out and fitted before they are measured.
        window->grabWindow();
        processPendingEvents();
        auto* card = window->findChild<QQuickItem*>(QStringLiteral("planCard"));
        ASSERT_NE(card, nullptr);
        const QRectF inside(QPointF(0, 0), QSizeF(card->width(), card->height()));
        int checked = 0;
        for (const char* name : {"planPrice", "planListPrice", "planUnitPrice"}) {
            auto* text = card->findChild<QQuickItem*>(QString::fromLatin1(name));
            // A design may leave out one of the three prices, so a missing or hidden one is
            // skipped and not counted.
            if (!text || !text->isVisible())
                continue;
            ++checked;
            SCOPED_TRACE(name);
            EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << "drawn past its own width";
            // Shortening the price with dots would also keep it inside, but would show a wrong
            // amount, so it has to shrink instead.
            EXPECT_FALSE(text->property("truncated").toBool());
            const QRectF drawn = text->mapRectToItem(card, QRectF(0, 0, text->width(), text->height()));
            EXPECT_TRUE(inside.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
                << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
            // Inside the box it stands in (the price box, the header block), when it has one.
            for (QQuickItem* box = text->parentItem(); box && box != card; box = box->parentItem()) {
                // Goes up from the text to the nearest ancestor that is a rectangle or an image
                // and passes over plain layout items. The class is asked for by name, as Qt keeps
                // these types out of its public headers.
                if (!box->inherits("QQuickRectangle") && !box->inherits("QQuickImage"))
                    continue;
                const QRectF area = box->mapRectToItem(card, QRectF(0, 0, box->width(), box->height()));
                EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn)) << "out of its box";
                // Only the nearest box counts; the card as a whole has been checked above.
                break;
            }
        }
        // Makes sure that the skipping above cannot empty the test: at least two prices must have
        // been measured on each design.
        EXPECT_GE(checked, 2);
    }
}

} // namespace
} // namespace velmor::app::testing
