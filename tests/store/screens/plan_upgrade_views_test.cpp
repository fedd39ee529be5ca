// When the ways to the plan upgrade page show, and where the add-device button leads.
#include "app/store/screens/plan_upgrade_views.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Checks when the two plan upgrade views show and what they hand to the router. The tests go from
// the plain switch, through the comparison of an access with the session's order and the running
// app, to a view state whose dependencies are lambdas that record the routes it opens. This helper
// builds the accesses those cases compare: the pid is fixed at 101, while order, app and link
// vary, link being the device count, 2 unless a case says otherwise.
Access accessOf(const char* oid, const char* app, qint64 link = 2)
{
    Access access;
    access.oid = QString::fromLatin1(oid);
    access.app = QString::fromLatin1(app);
    access.pid = QStringLiteral("101");
    access.link = link;
    return access;
}

TEST(PlanUpgradeViews, TheServiceSwitchesBothViews)
{
    // Review mode beats the status: even "on" leaves the views off. Outside review an absent
    // status counts the same as "on".
    const struct {
        bool review;
        std::optional<QString> status;
        bool on;
    } cases[] = {
        {false, std::nullopt, true},
        {false, QStringLiteral("on"), true},
        {false, QStringLiteral("off"), false},
        {true, std::nullopt, false},
        {true, QStringLiteral("on"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upgradeViewsSwitchedOn(c.review, c.status), c.on) << c.review << c.status.value_or("<absent>").toStdString();
}

TEST(PlanUpgradeViews, TheViewsShowOnlyForTheSessionsOrderOfThisApp)
{
    User session;
    session.oid = QStringLiteral("ord-1");
    const struct {
        const char* name;
        bool switchedOn;
        Access access;
        std::optional<User> session;
        bool shown;
    } cases[] = {
        {"the session's order", true, accessOf("ord-1", "brello"), session, true},
        {"switched off", false, accessOf("ord-1", "brello"), session, false},
        {"another app's order", true, accessOf("ord-1", "zorvane"), session, false},
        {"another order", true, accessOf("ord-2", "brello"), session, false},
        {"nobody signed in", true, accessOf("ord-1", "brello"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsUpgradeStatus(c.switchedOn, c.access, c.session, QStringLiteral("brello")), c.shown);
        // The button takes a list whose first access, ord-9, matches no session here, so a shown
        // result proves that the search goes on past a mismatch.
        EXPECT_EQ(showsUpgradeButton(c.switchedOn, {accessOf("ord-9", "brello"), c.access}, c.session,
                                     QStringLiteral("brello")),
                  c.shown);
    }
    EXPECT_FALSE(showsUpgradeButton(true, {}, session, QStringLiteral("brello")));
}

TEST(PlanUpgradeViews, AddingADeviceAsksForThePlanWithOneDeviceMore)
{
    // The openUpgrade lambda writes here by reference, so the vector is declared before the state
    // and outlives it.
    std::vector<RouteValue> opened;
    PlanUpgradeViewState::Dependencies deps;
    deps.userModel = [] { return static_cast<UserModel*>(nullptr); };
    deps.accessModel = [] { return static_cast<AccessModel*>(nullptr); };
    deps.switchedOn = [] { return true; };
    deps.appId = [] { return QStringLiteral("brello"); };
    deps.openUpgrade = [&opened](RouteValue extra) { opened.push_back(std::move(extra)); };
    PlanUpgradeViewState state(accessOf("ord-1", "brello", 2), deps);
    state.addDevice();
    state.upgrade();
    ASSERT_EQ(opened.size(), 2u);
    ASSERT_TRUE(opened[0].find(QStringLiteral("devices")));
    // The access holds link 2, so one device more gives 3.
    EXPECT_EQ(*opened[0].find(QStringLiteral("devices"))->integer(), 3);
    EXPECT_EQ(opened[0].find(QStringLiteral("pid"))->text() ? *opened[0].find(QStringLiteral("pid"))->text() : QString(),
              QStringLiteral("101"));
    EXPECT_TRUE(opened[1].isNull()) << "the upgrade button opens the page without a preselection";
    EXPECT_FALSE(state.statusShown()) << "without an account model nothing shows";
}

} // namespace
} // namespace velmor::app::testing
