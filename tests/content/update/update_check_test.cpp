// The update check: its decisions and links as tables, and its runs through the app root's
// hooks on virtual time: the prompt and how it closes, the store build, the no-update
// dialog, the single-flight mark and a failing reload.
#include "tests/content/update/update_fixture.h"

#include "app/account/model/account_seams.h"
#include "app/connection/screens/home_seams.h"

#include <stdexcept>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Plain tests without the fixture: decideUpdate gets everything it needs through UpdateInputs, so
// no router, clock or configuration has to be set up for a row.
TEST(UpdateDecisionTable, DecidesModeTargetOfferAndForce)
{
    struct Case {
        const char* name;
        Json block;
        bool manual;
        bool rules;
        const char* channel;
        // nullopt stands for a configuration without update_all_channel. It matters only with the
        // rules on: the first row passes "none" with the rules off and still expects mode force.
        std::optional<QString> allChannel;
        const char* mode;
        const char* target;
        bool offered;
        bool forced;
    };
    // Two versions are weighed apart: the target decides whether there is an offer, force_version
    // whether the offer is forced. With 2.0.0 running, target 3.0.0 and force_version 2.0.1 are
    // both newer, so the offer is forced. Target 2.0.0 with force_version 9 is no offer, and
    // without an offer nothing is forced.
    const Case cases[] = {
        {"rules off: force whatever the channel says", Json{{"version", "2.1.0"}}, false, false, "official", QStringLiteral("none"),
         "force", "2.1.0", true, false},
        {"rules off and a newer force version: forced", Json{{"version", "3.0.0"}, {"force_version", "2.0.1"}}, false, false,
         "official", std::nullopt, "force", "3.0.0", true, true},
        {"the channel seo is always forced mode", Json{{"version", "2.1.0"}, {"force_version", "9"}}, false, true, "seo",
         std::nullopt, "force", "2.1.0", true, true},
        {"rules on, no update_all_channel: nothing", Json{{"version", "9.0.0"}}, false, true, "official", std::nullopt, "",
         "9.0.0", false, false},
        {"rules on, another mode: nothing", Json{{"version", "9.0.0"}}, true, true, "official", QStringLiteral("later"),
         "later", "9.0.0", false, false},
        {"check with a newer force version: offered, never forced",
         Json{{"version", "2.5.0"}, {"force_version", "9.0.0"}}, false, true, "official", QStringLiteral("check"), "check",
         "2.5.0", true, false},
        {"manual: the manual version", Json{{"version", "2.1.0"}, {"manual_check_version", "2.2.0"}}, true, false, "seo",
         std::nullopt, "force", "2.2.0", true, false},
        {"automatic: the version, not the manual one", Json{{"version", "2.1.0"}, {"manual_check_version", "2.2.0"}}, false,
         false, "seo", std::nullopt, "force", "2.1.0", true, false},
        {"an empty manual version uses the version", Json{{"version", "2.1.0"}, {"manual_check_version", ""}}, true, false,
         "seo", std::nullopt, "force", "2.1.0", true, false},
        {"the running version itself: no update", Json{{"version", "2.0.0"}, {"force_version", "9"}}, false, false, "seo",
         std::nullopt, "force", "2.0.0", false, false},
        {"an older version: no update", Json{{"version", "1.9.9"}}, false, false, "seo", std::nullopt, "force", "1.9.9",
         false, false},
        {"no version at all: target 0", Json::object(), true, false, "seo", std::nullopt, "force", "0", false, false},
        {"numbers are read as text", Json{{"version", 3}}, false, false, "seo", std::nullopt, "force", "3", true, false},
    };
    for (const Case& c : cases) {
        // The expectations below do not stop the loop, so the row's name has to go with each
        // failure.
        SCOPED_TRACE(c.name);
        UpdateInputs inputs;
        inputs.block = c.block;
        inputs.manual = c.manual;
        inputs.applyChannelRules = c.rules;
        inputs.channel = QString::fromLatin1(c.channel);
        inputs.updateAllChannel = c.allChannel;
        // The rows' versions are chosen around this one: 1.9.9 is older, 2.0.0 equal and 2.1.0
        // newer. Changing it changes what the rows mean.
        inputs.appVersion = QStringLiteral("2.0.0");
        const UpdateDecision decision = decideUpdate(inputs);
        EXPECT_EQ(decision.mode, QString::fromLatin1(c.mode));
        EXPECT_EQ(decision.target, QString::fromLatin1(c.target));
        EXPECT_EQ(decision.offered, c.offered);
        EXPECT_EQ(decision.forced, c.forced);
    }
}

// The target joins an existing query with & and otherwise starts one with ?. For zh_hans the
// manifest's folder and its file name both get the language suffix; for en the address keeps its
// names.
TEST(UpdateLinkTable, AppendsTheTargetAndSuffixesTheManifestOutsideEnglish)
{
    const struct {
        const char* url;
        const char* language;
        const char* link;
    } cases[] = {
        {"https://dl.example/velmor.pkg", "en", "https://dl.example/velmor.pkg?v=2.1.0"},
        {"https://dl.example/get?os=mac", "en", "https://dl.example/get?os=mac&v=2.1.0"},
        {"", "en", "?v=2.1.0"},
        {"https://dl.example/manifest/manifest.json", "zh_hans",
         "https://dl.example/manifest_zh_hans/manifest_zh_hans.json?v=2.1.0"},
        {"https://dl.example/manifest.json", "en", "https://dl.example/manifest.json?v=2.1.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updateLink(QString::fromLatin1(c.url), QString::fromLatin1(c.language), QStringLiteral("2.1.0")),
                  QString::fromLatin1(c.link))
            << c.url << " " << c.language;
}

// Puts a counter in place of the configuration reload, so a test can tell a check that reloads
// from one that uses the configuration already applied.
class UpdateCheck : public UpdateFixture {
protected:
    UpdateCheck()
    {
        // Must come after the base constructor, which resets the seams. The co_return makes the
        // lambda a coroutine that finishes without waiting for anything.
        updateSeams().reloadConfig = [this]() -> QCoro::Task<void> {
            ++m_reloads;
            co_return;
        };
    }

    // The home page's hook, then the automatic pause before the prompt.
    void runHomeCheck()
    {
        // A fatal assertion in a helper returns from the helper only, so the tests look at the
        // dialog themselves after calling it.
        ASSERT_TRUE(homeSeams().checkForUpdate);
        homeSeams().checkForUpdate();
        advance(kAutomaticPromptPause);
    }

    int m_reloads = 0;
};

TEST_F(UpdateCheck, TheHomePagesCheckPromptsForANewerVersionAndTheBackActionClosesIt)
{
    configure(Json{{"version", "2.1.0"}, {"message", "Faster connects"}, {"url", "https://dl.example/velmor.pkg"}});
    homeSeams().checkForUpdate();
    // Stops one millisecond short and then takes the last one, which pins the pause from both
    // sides: nothing at 299 ms, the prompt at 300 ms.
    advance(kAutomaticPromptPause - 1ms);
    EXPECT_EQ(topDialog(), nullptr) << "an automatic check waits 300 ms before its prompt";
    advance(1ms);
    MessageDialogState* prompt = topDialog();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title(), translated("update_title"));
    EXPECT_TRUE(prompt->messageLines().join('\n').contains(QStringLiteral("2.1.0")));
    EXPECT_TRUE(prompt->messageLines().join('\n').contains(QStringLiteral("Faster connects")));
    EXPECT_EQ(prompt->buttonLabel(), translated("update_button"));
    EXPECT_EQ(prompt->textAlign(), int(Qt::AlignLeft));
    EXPECT_EQ(m_reloads, 0) << "the home page's check does not reload";
    EXPECT_TRUE(updateCheckRunning());

    // While the prompt shows, another call returns at once.
    homeSeams().checkForUpdate();
    // A second is well past the 300 ms pause, so a second prompt from the repeated call would be
    // on the stack by now.
    advance(1s);
    EXPECT_EQ(dialogCount(), 1);

    prompt->pressBack();
    // Closing only queues the rest of the check; the mark is cleared once the pending events have
    // run.
    processPendingEvents();
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_FALSE(updateCheckRunning());
    // The event belongs to the main button, which was not pressed here; the store test below
    // counts one after pressing it.
    EXPECT_EQ(events("in_app_update"), 0U);
}

TEST_F(UpdateCheck, ANonForcedPromptClosedOutsideClearsTheMarkAndTheNextCallChecksAgain)
{
    configure(Json{{"version", "2.1.0"}});
    runHomeCheck();
    ASSERT_NE(topDialog(), nullptr);
    // dismissDialog stands for a click outside and reports whether the dialog let itself be
    // closed: true here, false for a forced prompt.
    EXPECT_TRUE(m_root->router()->rootNavigator()->dismissDialog(topRoute()->id()));
    processPendingEvents();
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_FALSE(updateCheckRunning());
    advance(1min);
    EXPECT_EQ(dialogCount(), 0) << "nothing else happens " << dialogViews().toStdString();
    runHomeCheck();
    EXPECT_NE(topDialog(), nullptr);
}

TEST_F(UpdateCheck, WithTheMarkSetACallShowsNothingAndReloadsNothing)
{
    configure(Json{{"version", "2.1.0"}});
    // Sets by hand the same mark that updateCheckRunning reads, as if another check were under
    // way. The fixture resets RemoteConfig afterwards, so it does not reach the next test.
    RemoteConfig::setUpdating(true);
    // Default flags do ask for a reload, as the manual check below shows, so the zero count means
    // the call returned before that step.
    runTask(m_clock, checkForUpdate(UpdateCheckFlags{}));
    advance(1s);
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_EQ(m_reloads, 0);
    EXPECT_TRUE(updateCheckRunning()) << "the mark belongs to the run that set it";
}

TEST_F(UpdateCheck, AForcedPromptClosesNeitherOutsideNorOnBackAndComesBackAfterTheStorePage)
{
    // A store build: the bundle's store channel is the app's channel.
    setPackage("com.zorvane.macos");
    AppContext::setChannel(QStringLiteral("macappstore"));
    AppContext::resetForTesting();
    AppContext::setChannel(QStringLiteral("macappstore"));
    // The rest depends on this: in a store build the main button opens the link in the launcher
    // instead of the download popup.
    ASSERT_TRUE(AppContext::isStoreBuild());
    // Both versions are newer than the running 2.0.0, so the prompt is forced. The address already
    // has a query, so the target is expected as &v=3.0.0.
    configure(Json{{"version", "3.0.0"}, {"force_version", "2.5.0"}, {"url", "https://store.example/app?id=7"}});
    runHomeCheck();
    MessageDialogState* prompt = topDialog();
    ASSERT_NE(prompt, nullptr);
    // Keeps the id and not the pointer: the first prompt is gone by the time of the comparison,
    // and a new object may reuse its address.
    const int promptRoute = topRoute()->id();
    EXPECT_FALSE(m_root->router()->rootNavigator()->dismissDialog(topRoute()->id()));
    prompt->pressBack();
    processPendingEvents();
    ASSERT_EQ(topDialog(), prompt) << "a forced prompt stays";

    prompt->pressMain();
    ASSERT_TRUE(processEventsUntil([&] { return !m_launcher->launched.isEmpty(); }));
    EXPECT_EQ(m_launcher->launched, QStringList{QStringLiteral("https://store.example/app?id=7&v=3.0.0")});
    processPendingEvents();
    EXPECT_EQ(events("launch_url_update"), 1U);
    EXPECT_EQ(events("in_app_update"), 1U);
    EXPECT_EQ(m_runner.installerPaths().size(), 0U) << "a store build downloads nothing";
    // The check runs again, with a reload, and shows the prompt again.
    advance(kAutomaticPromptPause);
    // The second prompt has its own automatic pause, so it appears only after virtual time has
    // moved on again.
    ASSERT_NE(topDialog(), nullptr);
    EXPECT_NE(topRoute()->id(), promptRoute);
    EXPECT_EQ(dialogCount(), 1);
    // The home page's check does not reload, so this one reload comes from the check that followed
    // the store page.
    EXPECT_EQ(m_reloads, 1);
}

TEST_F(UpdateCheck, TheAccountDeletionsCheckFollowsTheChannelRules)
{
    // Any channel but seo will do here: seo is forced whatever the rules say and would hide the
    // missing update_all_channel.
    AppContext::setChannel(QStringLiteral("official"));
    configure(Json{{"version", "2.1.0"}, {"force_version", "2.1.0"}});
    ASSERT_TRUE(accountSeams().checkForUpdate);
    accountSeams().checkForUpdate();
    advance(1s);
    EXPECT_EQ(dialogCount(), 0) << "no update_all_channel: nothing is offered";
    // The mark has to be cleared even when nothing is offered, or the second call below would
    // return at once.
    EXPECT_FALSE(updateCheckRunning());

    // The second argument fills the config values, where update_all_channel is looked up, and not
    // the update block.
    configure(Json{{"version", "2.1.0"}, {"force_version", "2.1.0"}}, Json{{"update_all_channel", "check"}});
    accountSeams().checkForUpdate();
    advance(kAutomaticPromptPause);
    ASSERT_NE(topDialog(), nullptr);
    // force_version 2.1.0 is newer than 2.0.0, yet the prompt can be closed from outside, since
    // only mode force makes it forced.
    EXPECT_TRUE(m_root->router()->rootNavigator()->dismissDialog(topRoute()->id())) << "mode check is never forced";
    EXPECT_EQ(m_reloads, 0);
}

TEST_F(UpdateCheck, AManualCheckWithoutAnUpdateShowsTheNoUpdateDialogAndHoldsTheMarkUntilItCloses)
{
    configure(Json{{"version", "2.0.0"}, {"manual_check_version", "2.0.0"}});
    UpdateCheckFlags flags;
    // With the rules off the mode is force on every channel, so the missing offer can only come
    // from the target being equal to the running version.
    flags.applyChannelRules = false;
    // The task completes while the dialog is still open, so the mark has to outlive the call and
    // is cleared by the dialog's closing.
    runTask(m_clock, checkForUpdate(flags));
    EXPECT_EQ(m_reloads, 1);
    processPendingEvents();
    MessageDialogState* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), translated("no_update_title"));
    EXPECT_TRUE(dialog->messageLines().isEmpty());
    EXPECT_EQ(dialog->titleColor(), QColor::fromRgba(kNoUpdateYellow));
    EXPECT_EQ(dialog->topImage().value(QStringLiteral("properties")).toMap().value(QStringLiteral("size")).toDouble(), 60.0);
    EXPECT_TRUE(updateCheckRunning());
    dialog->pressMain();
    // dialogCount includes dialogs of every kind, so zero also proves that no progress dialog was
    // left beneath the message.
    ASSERT_TRUE(processEventsUntil([&] { return dialogCount() == 0; })) << "the progress dialog went too";
    EXPECT_FALSE(updateCheckRunning());
}

TEST_F(UpdateCheck, AFailingReloadClearsTheMarkSoTheNextCheckRuns)
{
    configure(Json{{"version", "2.1.0"}});
    // The co_return is never reached but makes this a coroutine: the exception is kept in the task
    // and comes out where the check awaits it, not where the hook is called.
    updateSeams().reloadConfig = []() -> QCoro::Task<void> {
        throw std::runtime_error("the reload broke");
        co_return;
    };
    UpdateCheckFlags flags;
    flags.applyChannelRules = false;
    EXPECT_THROW(runTask(m_clock, checkForUpdate(flags)), std::runtime_error);
    EXPECT_FALSE(updateCheckRunning());
    ASSERT_TRUE(processEventsUntil([&] { return dialogCount() == 0; })) << "the progress dialog is dismissed";

    // The throwing hook is still installed, but the home page's check does not reload, so it can
    // show its prompt.
    runHomeCheck();
    EXPECT_NE(topDialog(), nullptr) << "a later check is not blocked";
}

} // namespace
} // namespace velmor::app::testing
