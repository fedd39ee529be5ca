// The app identity switch: the new id, its brand style and secure store, the preference
// "app", the reload, the return home, and the way back after a failure.
#include "app/recovery/app_identity_switch.h"
#include "tests/recovery/recovery_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Reports the refusal as a returned value: an exception pointer in the optional means the load
// failed. Nothing is thrown, so the caller has to look at the result.
QCoro::Task<std::optional<std::exception_ptr>> refusedConfigLoad(StepLog log)
{
    log->append(QStringLiteral("config"));
    co_return std::make_exception_ptr(std::runtime_error("unknown app"));
}

// Here the failure is thrown, so it reaches the caller when the task is awaited. The co_return is
// never reached but makes this a coroutine.
QCoro::Task<bool> brokenSessionLoad()
{
    throw std::runtime_error("session store unreadable");
    co_return false;
}

QCoro::Task<void> noteFailure(std::shared_ptr<QStringList> failures, QString key)
{
    failures->append(std::move(key));
    co_return;
}

// Unfit characters go first, then leading dots: "../../etc/passwd" becomes "....etcpasswd" and
// then "etcpasswd". If nothing is left, as with "..." or an id of only other characters, the
// default id stands in, so the result is not empty.
TEST(SafeStoreAppId, KeepsOnlyNameCharactersAndNoLeadingDot)
{
    const struct {
        const char* id;
        const char* safe;
    } cases[] = {
        {"brello", "brello"},
        {"zorvane", "zorvane"},
        {"Partner_2.test-x", "Partner_2.test-x"},
        {"../../etc/passwd", "etcpasswd"},
        {"..hidden", "hidden"},
        {"a b/c\\d", "abcd"},
        {"品牌", "brello"},
        {"", "brello"},
        {"...", "brello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(safeStoreAppId(QString::fromUtf8(c.id)), QString::fromUtf8(c.safe));
    }
    // The suffix is joined to the safe form of the id, so no path separator gets into the store
    // name.
    EXPECT_EQ(secureStoreNameFor(QStringLiteral("../x")), QStringLiteral("x_app_config_service"));
}

// Plays the page that asks for the switch. Its callbacks write to shared objects, and the tests
// read from these what the page would have been told: the field's text, the failure keys and how
// often loading ended.
class IdentitySwitch : public RecoveryTest {
protected:
    // A host counts as answered by default; the status test below turns this off to see the
    // difference.
    IdentitySwitch() { ApiHosts::setHostAnswered(true); }

    // A diagnostics page with a field holding `field`.
    AppIdentityPage page(QString field)
    {
        *m_field = std::move(field);
        AppIdentityPage page;
        page.context = pageContext();
        // The field is read when the switch asks for it, not when the page is built. Copies of the
        // shared pointer keep the text alive even if a callback outlives this function.
        page.appIdField = [f = m_field] { return *f; };
        page.setAppIdField = [f = m_field](const QString& text) { *f = text; };
        page.showFailure = [failures = m_failures](QString key) { return noteFailure(failures, std::move(key)); };
        page.endLoading = [ended = m_loadingEnded] { ++*ended; };
        return page;
    }

    // Expects the whole switch to finish within 500 ms of virtual time, its dialog included. A
    // failed ASSERT leaves only this helper, so the calling test goes on with its own checks.
    void switchTo(const QString& field)
    {
        auto switching = switchAppIdentity(page(field));
        advance(500ms);
        ASSERT_TRUE(switching.isReady());
    }

    [[nodiscard]] QStringList titles() const
    {
        QStringList all;
        for (const MessageDialogState* dialog : resultDialogs())
            all.append(dialog->title());
        return all;
    }

    void closeDialogs()
    {
        // Pops down to the root page, so a second switch in the same test starts without the first
        // one's dialogs.
        while (root().canPop())
            root().pop();
        settle();
    }

    std::shared_ptr<QString> m_field = std::make_shared<QString>();
    std::shared_ptr<QStringList> m_failures = std::make_shared<QStringList>();
    std::shared_ptr<int> m_loadingEnded = std::make_shared<int>(0);
};

TEST_F(IdentitySwitch, SwitchingToAnotherIdAndBack)
{
    *m_loggedIn = true;
    // Leaves home first, so that the check for "home" below proves a return.
    router().push(QStringLiteral("/store"));
    settle();

    // The spaces around the id are part of the case: the id, the preference and the store name
    // must all come out without them.
    switchTo(QStringLiteral("  zorvane "));
    EXPECT_EQ(AppContext::appId(), QStringLiteral("zorvane"));
    EXPECT_TRUE(currentBrandStyle().isZorvane());
    EXPECT_EQ(preferences().getString(QStringLiteral("app")), std::optional<QString>(QStringLiteral("zorvane")));
    EXPECT_EQ(m_securePlugin->openedNames(), std::vector<QString>{QStringLiteral("zorvane_app_config_service")});
    EXPECT_EQ(serviceLocator().get<SecureStore>()->storeName(), QStringLiteral("zorvane_app_config_service"))
        << "later reads and writes go to the new store";
    // The disconnect comes before anything is loaded for the new id, and the access list comes
    // last.
    EXPECT_EQ(*m_log, (QStringList{"disconnect", "config", "translations", "session", "status", "checkIn", "nodes",
                                   "accesses:token-1"}));
    EXPECT_EQ(pageNames(shell()), std::vector<QString>{QStringLiteral("home")});
    EXPECT_EQ(titles(), QStringList{QStringLiteral("T:brain_change_success_title")});
    EXPECT_EQ(resultDialogs().front()->messageLines(), QStringList{QStringLiteral("T:brain_change_success_msg")});
    // Loading ends once per switch, whether it succeeds or fails; a page left loading would show
    // here as 0.
    EXPECT_EQ(*m_loadingEnded, 1);
    EXPECT_TRUE(m_failures->isEmpty());
    closeDialogs();

    // An empty field means the default identity.
    switchTo(QString());
    EXPECT_TRUE(m_failures->isEmpty());
    // The switch writes the id it settled on back into the field, so the user sees the default
    // instead of an empty box.
    EXPECT_EQ(*m_field, QStringLiteral("brello"));
    EXPECT_EQ(AppContext::appId(), QStringLiteral("brello"));
    EXPECT_TRUE(currentBrandStyle().isBrello());
    // The default id is not stored: going back to it removes the key.
    EXPECT_FALSE(preferences().containsKey(QStringLiteral("app")));
    // The plugin keeps adding to this list, so the first switch's store is still in front.
    EXPECT_EQ(m_securePlugin->openedNames(), (std::vector<QString>{QStringLiteral("zorvane_app_config_service"),
                                                                   QStringLiteral("brello_app_config_service")}));
    EXPECT_EQ(*m_loadingEnded, 2);
}

// Choosing the current id still disconnects, reloads and clears the two tip preferences. Only the
// store is left alone, since its name would not change.
TEST_F(IdentitySwitch, TheSameIdReloadsWithoutANewStore)
{
    for (const char* key : {"hideRouteModeTip", "hideDNSModeTip"})
        (void)runTask(preferences().setBool(QString::fromLatin1(key), true));
    switchTo(QStringLiteral("brello"));
    EXPECT_TRUE(m_securePlugin->openedNames().empty());
    EXPECT_FALSE(preferences().containsKey(QStringLiteral("app")));
    EXPECT_EQ(*m_log, (QStringList{"disconnect", "config", "translations", "session", "nodes"}));
    for (const char* key : {"hideRouteModeTip", "hideDNSModeTip"})
        EXPECT_FALSE(preferences().containsKey(QString::fromLatin1(key))) << key;
    EXPECT_EQ(titles(), QStringList{QStringLiteral("T:brain_change_success_title")});
}

// The configuration is loaded before the store is changed or "app" is written. A refusal at this
// point therefore only has the id and the brand to put back.
TEST_F(IdentitySwitch, ARefusedConfigurationPutsTheOldIdBackAndLeavesTheStore)
{
    // Replaces the step set up by the fixture but still logs "config", so the log shows how far
    // the switch came.
    recoverySeams().loadRemoteConfig = [log = m_log] { return refusedConfigLoad(log); };
    switchTo(QStringLiteral("zorvane"));
    EXPECT_EQ(AppContext::appId(), QStringLiteral("brello"));
    EXPECT_TRUE(currentBrandStyle().isBrello());
    EXPECT_TRUE(m_securePlugin->openedNames().empty());
    EXPECT_FALSE(preferences().containsKey(QStringLiteral("app")));
    EXPECT_EQ(*m_failures, QStringList{QStringLiteral("brain_app_invalid")});
    EXPECT_EQ(*m_loadingEnded, 1);
    EXPECT_TRUE(resultDialogs().empty());
    // No later step may run under an id that has been refused.
    EXPECT_FALSE(m_log->contains(QStringLiteral("session")));
}

// The counterpart of the refused configuration: by the time the session fails, the store has moved
// and the preference is written. Those two stay, while the id in memory goes back.
TEST_F(IdentitySwitch, AFailureAfterTheStoreMovedKeepsTheStoreButRestoresTheId)
{
    recoverySeams().loadStoredSession = brokenSessionLoad;
    switchTo(QStringLiteral("zorvane"));
    EXPECT_EQ(AppContext::appId(), QStringLiteral("brello"));
    EXPECT_TRUE(currentBrandStyle().isBrello());
    EXPECT_EQ(m_securePlugin->openedNames(), std::vector<QString>{QStringLiteral("zorvane_app_config_service")});
    EXPECT_EQ(preferences().getString(QStringLiteral("app")), std::optional<QString>(QStringLiteral("zorvane")))
        << "the next start reads the new id";
    EXPECT_TRUE(m_log->contains(QStringLiteral("translations"))) << "what was started is waited for";
    EXPECT_EQ(*m_failures, QStringList{QStringLiteral("brain_app_invalid")});
    EXPECT_EQ(*m_loadingEnded, 1);
}

TEST_F(IdentitySwitch, AnIdThatIsNoFileNameGetsAStoreOfItsSafeForm)
{
    // The id and the store name part ways here: the id is kept as typed, and only the store uses
    // the safe form, in which "../evil" becomes "evil".
    switchTo(QStringLiteral("../evil"));
    EXPECT_EQ(AppContext::appId(), QStringLiteral("../evil")) << "the service still sees the id as given";
    EXPECT_EQ(m_securePlugin->openedNames(), std::vector<QString>{QStringLiteral("evil_app_config_service")});
}

TEST_F(IdentitySwitch, AStatusFailureLogsOutOnlyWhileAHostHasAnswered)
{
    *m_loggedIn = true;
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "host answered" : "no host answered");
        // Both passes share one log, so a "logout" from the first would otherwise be found in the
        // second.
        m_log->clear();
        ApiHosts::setHostAnswered(answered);
        // Reports the error at once and then returns a step that ends normally, so the refusal
        // arrives only through the callback and not as an exception from the task.
        recoverySeams().refreshUserStatus = [log = m_log](std::function<void(std::exception_ptr)> onError) {
            onError(std::make_exception_ptr(std::runtime_error("status refused")));
            return recordedStep(log, QStringLiteral("status"));
        };
        switchTo(QStringLiteral("brello"));
        // A refused status counts against the session only if a host has really answered; without
        // one, the user stays signed in.
        EXPECT_EQ(m_log->contains(QStringLiteral("logout")), answered);
        EXPECT_TRUE(m_failures->isEmpty()) << "a refused status does not fail the switch";
        closeDialogs();
    }
}

} // namespace
} // namespace velmor::app::testing
