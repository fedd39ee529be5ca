// The notices of the home and store screens on the app's router and virtual time: the home
// popup's count per text over entries and resumes, its check box and link, the shop popup's
// coupon step, and the expiry notice's snack bar.
#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/content/screens/notices/home_popup.h"
#include "app/content/screens/notices/shop_popup.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/snack_bar.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The object given is wrapped under "config" before it is applied. Where apply hands back a task,
// it is run to its end here, so no test goes on with part of a configuration still waiting.
void configure(Json config)
{
    auto scheduling = RemoteConfig::apply(Json{{"config", std::move(config)}}, QStringLiteral("en"));
    if (scheduling)
        runTask(std::move(*scheduling));
}

// GoogleTest builds a new fixture for each test, so the stores, the user model and the flags below
// start afresh. The remote configuration and the snack bar queue are held outside the fixture and
// are therefore reset at both ends.
class NoticesTest : public AppRouterTest {
protected:
    NoticesTest()
    {
        RemoteConfig::resetForTesting();
        openGate();
        // The notices need a routed page to open their dialogs over. The queue is cleared only
        // after settling, so a message queued while the store page opened cannot be taken for a
        // notice under test.
        router().go(QStringLiteral("/store"));
        settle();
        snackBarQueue().clear();
    }
    ~NoticesTest() override
    {
        snackBarQueue().clear();
        RemoteConfig::resetForTesting();
    }

    // The top dialog is looked up anew at each call, and null means that no message dialog is on
    // top. The cases use that null as their sign of "not shown", so assert on it before using the
    // result.
    [[nodiscard]] MessageDialogState* dialog() const { return topDialogState<MessageDialogState>(); }
    [[nodiscard]] std::optional<QString> storedNotice()
    {
        return runTask(m_secure->read(QString::fromLatin1(kHomeNoticeKey)));
    }
    // An absent key gives no value rather than 0, so a test can tell "never counted" from a stored
    // zero.
    [[nodiscard]] std::optional<qint64> storedCount() const
    {
        return m_preferences->getInt(QString::fromLatin1(kHomeNoticePopupCountKey));
    }

    // Each call makes a new set over the same two stores. Two popup states built from two calls
    // therefore behave like two launches that find the same kept data. The user model is looked up
    // through the lambda when it is asked for, so one created later in the test is still found.
    [[nodiscard]] HomePopupDependencies dependencies() const
    {
        HomePopupDependencies dependencies;
        dependencies.preferences = m_preferences;
        dependencies.secureStore = m_secure;
        dependencies.userModel = [this] { return m_user.get(); };
        return dependencies;
    }
    // Both callbacks capture the fixture and read it when called, so a change to m_homeShown takes
    // effect on a popup that already exists.
    [[nodiscard]] HomePopupHost host()
    {
        HomePopupHost host;
        host.shown = [this] { return m_homeShown; };
        host.redraw = [this] { ++m_redraws; };
        return host;
    }

    LauncherEnvironment m_launcher;
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    // This must stay declared before m_secure, whose initialiser opens it; members are initialised
    // in the order of their declaration.
    fakes::FakeSecureStorePlugin m_securePlugin;
    // The cipher takes its key as Base64 text, here made from 32 equal bytes. The identity switch
    // test builds its second store with the same key.
    std::shared_ptr<SecureStore> m_secure =
        std::make_shared<SecureStore>(m_securePlugin.open(engine::plugins::SecureStoreOptions{}),
                                      AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    // Null except in the expiry test, which creates it over the two stores above.
    std::unique_ptr<UserModel> m_user;
    bool m_homeShown = true;
    int m_redraws = 0;
};

// ---------------------------------------------------------------- the home popup

enum class Close { Main, CloseMark, Tick };

// One showing asked for by the home page (after its first frame, or after a resume).
struct PopupStep {
    // The configuration before the step: the text (none: as before) and the limit (none: the
    // default).
    const char* text;
    std::optional<int> limit;
    bool shown;
    // Expected both in the popup state's memory and in the preferences once the step is over.
    qint64 countAfter;
    Close close = Close::Main;
};

struct PopupCase {
    const char* name;
    // With no value the key is absent at the start. A value stands for a count left by an earlier
    // text, while the text itself is not stored.
    std::optional<qint64> storedCountBefore;
    std::vector<PopupStep> steps;
};

// Each step sets the configuration, asks for one showing and compares the dialog and both counts.
// The table pins one rule above all: a new text starts the count over only when the limit has been
// reached.
TEST_F(NoticesTest, TheHomePopupCountsEachTextUpToTheLimit)
{
    // With the default limit of 3, the first case counts 1, 2, 3 and then stays at 3 unseen. The
    // new text finds the limit reached, goes back to 0 and shows as 1. In the fourth case the text
    // changes at a count of 1, below the limit, so its first showing makes 2. Ticking the box on a
    // first showing takes the count from 0 straight to the limit of 3. With a limit of 0, the
    // stored 5 drops to 0 and nothing can show.
    const PopupCase cases[] = {
        {"three showings over entries and resumes, then a new text three more",
         std::nullopt,
         {{"Maintenance tonight", std::nullopt, true, 1},
          {nullptr, std::nullopt, true, 2},
          {nullptr, std::nullopt, true, 3},
          {nullptr, std::nullopt, false, 3},
          {nullptr, std::nullopt, false, 3},
          {"New nodes in Tokyo", std::nullopt, true, 1},
          {nullptr, std::nullopt, true, 2},
          {nullptr, std::nullopt, true, 3, Close::CloseMark},
          {nullptr, std::nullopt, false, 3}}},
        {"not-show-again on the first showing stops the text",
         std::nullopt,
         {{"Maintenance tonight", 3, true, 3, Close::Tick},
          {nullptr, 3, false, 3},
          {nullptr, 3, false, 3}}},
        {"a limit of 0 never shows, and a new text only resets the count",
         5,
         {{"Maintenance tonight", 0, false, 0},
          {nullptr, 0, false, 0},
          {"New nodes in Tokyo", 0, false, 0}}},
        {"a changed text below the limit goes on with the count",
         std::nullopt,
         {{"Maintenance tonight", std::nullopt, true, 1},
          {"New nodes in Tokyo", std::nullopt, true, 2},
          {nullptr, std::nullopt, true, 3},
          {nullptr, std::nullopt, false, 3}}},
        {"a text removed and configured again counts as new",
         std::nullopt,
         {{"Maintenance tonight", 1, true, 1},
          {"", 1, false, 1},
          {"Maintenance tonight", 1, true, 1}}},
    };
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stores live for the whole test, so both keys are emptied first. Otherwise a case
        // would find the count and text of the case before and take its own first text for a known
        // one.
        runTask(m_preferences->remove(QString::fromLatin1(kHomeNoticePopupCountKey)));
        runTask(m_secure->write(QString::fromLatin1(kHomeNoticeKey), std::nullopt));
        if (c.storedCountBefore)
            runTask(m_preferences->setInt(QString::fromLatin1(kHomeNoticePopupCountKey), *c.storedCountBefore));
        // One state serves all steps of a case, as one home page does over its resumes. It is
        // built after the stores are prepared, so it cannot pick up the previous case's count.
        HomePopupState popup(host(), dependencies());
        QString text;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const PopupStep& step = c.steps[i];
            SCOPED_TRACE(::testing::Message() << "step " << i);
            // A null pointer keeps the text of the step before, which is why the variable lives
            // outside the loop.
            if (step.text)
                text = QString::fromUtf8(step.text);
            Json config = Json::object();
            config["home_popup"] = toUtf8String(text);
            // The limit is sent as text, so 3 becomes "3". Without one the key is left out
            // altogether, which is what brings in the default.
            if (step.limit)
                config["popup_display_limit"] = std::to_string(*step.limit);
            configure(std::move(config));

            // The task is kept, not waited for: it stays open as long as the dialog does, and the
            // test has to press something in between.
            auto shown = popup.showHomePopup();
            settle();
            // An assertion, because the lines below use the dialog without another check. A
            // failure ends the whole test, including the cases still to come.
            ASSERT_EQ(dialog() != nullptr, step.shown);
            if (step.shown) {
                EXPECT_TRUE(popup.homePopupShowing());
                EXPECT_EQ(dialog()->title(), QStringLiteral("notice_home_title"));
                EXPECT_EQ(dialog()->messageLines(), QStringList{text});
                ASSERT_TRUE(dialog()->showNotShowAgain());
                EXPECT_EQ(dialog()->notShowAgainLabel(), QStringLiteral("not_show_again"));
                // The box starts unticked at every showing; a tick is not carried over from an
                // earlier one.
                EXPECT_FALSE(dialog()->notShowAgain());
                switch (step.close) {
                case Close::Main:
                    dialog()->pressMain();
                    break;
                case Close::CloseMark:
                    dialog()->pressClose();
                    break;
                // The tick is visible in the popup state at once, before the dialog closes. The
                // dialog is then left with back rather than the main button, so it is the tick
                // alone that takes the count to the limit.
                case Close::Tick:
                    dialog()->setNotShowAgain(true);
                    EXPECT_TRUE(popup.homePopupNotShowAgain());
                    dialog()->pressBack();
                    break;
                }
            }
            // With the dialog closed the task can finish. Steps that showed nothing come through
            // here too and must leave the popup marked as not showing.
            runTask(m_clock, std::move(shown), 1s);
            EXPECT_FALSE(popup.homePopupShowing());
            EXPECT_EQ(popup.homePopupCount(), step.countAfter);
            // An absent key reads as 0 here, so a step expecting 0 passes whether a zero was
            // stored or nothing was.
            EXPECT_EQ(storedCount().value_or(0), step.countAfter);
            // The stored text is compared only after a showing; the table makes no claim about it
            // for the other steps.
            if (step.shown)
                EXPECT_EQ(storedNotice(), text);
        }
    }
    // No link was configured: nothing was opened or even asked about.
    EXPECT_TRUE(m_launcher.launcher->asked.isEmpty());
    EXPECT_TRUE(m_launcher.launcher->launched.isEmpty());
}

// The popup tells the home screen while it is open; a home screen no longer shown gets none.
TEST_F(NoticesTest, TheHomeScreenKnowsWhileThePopupIsOpen)
{
    configure(Json{{"home_popup", "Maintenance tonight"}});
    std::vector<bool> seen;
    HomePopupHost tracking = host();
    // The callback needs the popup's address, but the popup takes the callback in its constructor.
    // The pointer breaks that circle: it is null until the popup exists, so nothing may redraw
    // before it is set.
    HomePopupState* state = nullptr;
    tracking.redraw = [&seen, &state] { seen.push_back(state->homePopupShowing()); };
    HomePopupState popup(std::move(tracking), dependencies());
    state = &popup;
    auto first = popup.showHomePopup();
    settle();
    ASSERT_EQ(dialogCount(), 1);
    // One redraw so far, and it already reads true: the flag changes before the home screen is
    // told. The same holds at the close, where the second entry reads false.
    EXPECT_EQ(seen, std::vector<bool>{true});
    dialog()->pressMain();
    runTask(m_clock, std::move(first), 1s);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(popup.homePopupCount(), 1);

    // The host's callback reads this flag on each call. The count of 1 is below the default limit,
    // so only the missing home screen can keep the second popup away, and the count must not move.
    m_homeShown = false;
    runTask(m_clock, popup.showHomePopup(), 1s);
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_EQ(popup.homePopupCount(), 1);
}

// A showing counts as its dialog opens: a client that ended (or stopped answering) with
// the popup open does not show it again at every launch.
TEST_F(NoticesTest, APopupLeftOpenCountsAsShown)
{
    // With a limit of 1, a single showing uses up the text, so whether the open dialog has been
    // counted decides what the next launch does.
    configure(Json{{"home_popup", "Maintenance tonight"}, {"popup_display_limit", "1"}});
    HomePopupState popup(host(), dependencies());
    auto showing = popup.showHomePopup();
    settle();
    ASSERT_EQ(dialogCount(), 1);
    EXPECT_EQ(storedCount(), 1) << "counted while it is open";
    EXPECT_EQ(storedNotice(), QStringLiteral("Maintenance tonight"));

    // The next launch, a state of its own over the same stores, shows no second one.
    HomePopupState next(host(), dependencies());
    runTask(m_clock, next.showHomePopup(), 1s);
    // The one dialog is still the first state's; a second showing would have made it 2. The press
    // below therefore closes the first popup.
    EXPECT_EQ(dialogCount(), 1);

    dialog()->pressMain();
    runTask(m_clock, std::move(showing), 1s);
    EXPECT_EQ(storedCount(), 1) << "the close counts nothing more";
}

// The app's popup state takes the secure store the process holds at each showing: after an
// identity switch, which registers the new app id's store, the shown text goes there.
TEST_F(NoticesTest, TheHomePopupFollowsTheSecureStoreOfAnIdentitySwitch)
{
    serviceLocator().registerInstance<Preferences>(m_preferences);
    serviceLocator().registerInstance<SecureStore>(m_secure);
    // The state is built while the first store is still registered, and the new one is registered
    // only afterwards. Had it kept the store it found here, the text would land in the earlier
    // store and both checks at the end would fail.
    HomePopupState popup(host(), HomePopupDependencies::fromServiceLocator());

    // A plugin of its own gives the second store separate contents. The key is the same in both,
    // so it is not the cipher that keeps the two apart.
    fakes::FakeSecureStorePlugin switchedPlugin;
    const auto switched = std::make_shared<SecureStore>(
        switchedPlugin.open(engine::plugins::SecureStoreOptions{}),
        AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    serviceLocator().registerInstance<SecureStore>(switched);

    configure(Json{{"home_popup", "Maintenance tonight"}});
    auto showing = popup.showHomePopup();
    settle();
    ASSERT_EQ(dialogCount(), 1);
    dialog()->pressMain();
    runTask(m_clock, std::move(showing), 1s);
    EXPECT_EQ(runTask(switched->read(QString::fromLatin1(kHomeNoticeKey))), QStringLiteral("Maintenance tonight"));
    EXPECT_EQ(storedNotice(), std::nullopt) << "the earlier identity's store is left alone";
    // The locator is shared by the whole process, so the stores registered above are taken out
    // again for the next test.
    serviceLocator().resetForTesting();
}

// The button's label, the close mark, the launch and the analytics event all follow from whether
// the link can be opened. Of the three links only the https one can: "faq" has no scheme, and ftp
// is refused.
TEST_F(NoticesTest, TheHomePopupsLinkDecidesItsButtonAndCloseMark)
{
    const struct {
        const char* link;
        bool opens;
    } cases[] = {
        {"https://help.example/maintenance", true},
        {"faq", false},
        {"ftp://files.example/notes.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Without this the count would run 1, 2, 3 over the cases, and the check for 1 would fail
        // from the second on. The launcher's and the analytics' records are emptied for the same
        // reason.
        runTask(m_preferences->remove(QString::fromLatin1(kHomeNoticePopupCountKey)));
        m_launcher.launcher->launched.clear();
        m_analytics->events.clear();
        configure(Json{{"home_popup", "<p>Read the <b>notes</b></p>"}, {"home_popup_link", c.link}});
        HomePopupState popup(host(), dependencies());
        auto shown = popup.showHomePopup();
        settle();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->buttonLabel(), c.opens ? QStringLiteral("popup_redirect") : QStringLiteral("popup_dismiss"));
        // With an openable link the main button follows it, so the close mark is the way to leave
        // without doing so. Otherwise the main button itself dismisses, and no mark is needed.
        EXPECT_EQ(dialog()->showCloseButton(), c.opens);
        // The HTML text is the dialog's message, which draws it as HTML.
        EXPECT_EQ(dialog()->lines().value(0).toMap().value(QStringLiteral("html")).toBool(), true);
        dialog()->pressMain();
        runTask(m_clock, std::move(shown), 1s);
        // Gives work still queued after the popup's own task a chance to run before the launch and
        // the event are checked.
        settle();
        // Counted either way; only an openable link is opened, and reported.
        EXPECT_EQ(storedCount(), 1);
        EXPECT_EQ(m_launcher.launcher->launched, c.opens ? QStringList{QString::fromLatin1(c.link)} : QStringList{});
        EXPECT_EQ(m_analytics->count("launch_url_home_notice"), c.opens ? 1u : 0u);
    }

    // The close mark answers nothing: the link stays closed.
    m_launcher.launcher->launched.clear();
    configure(Json{{"home_popup", "Maintenance tonight"}, {"home_popup_link", "https://help.example/maintenance"}});
    HomePopupState popup(host(), dependencies());
    auto shown = popup.showHomePopup();
    settle();
    ASSERT_NE(dialog(), nullptr);
    dialog()->pressClose();
    runTask(m_clock, std::move(shown), 1s);
    EXPECT_TRUE(m_launcher.launcher->launched.isEmpty());
    // The last link case left a count of 1. The text here is a new one, but below the default
    // limit the count goes on, so this showing makes 2.
    EXPECT_EQ(popup.homePopupCount(), 2);
}

// ---------------------------------------------------------------- the shop popup

TEST_F(NoticesTest, TheShopPopupComesBeforeThePendingCoupon)
{
    // The coupon step is counted, not just noted, so a second run of it would fail the case as
    // well.
    const struct {
        const char* name;
        const char* text;
        bool pageShown;
        bool dialog;
        int coupons;
    } cases[] = {
        {"no text: straight to the coupon step", "", true, false, 1},
        {"a text: the dialog, then the coupon step", "Spring sale: 30% off", true, true, 1},
        {"the page gone: nothing, not even the coupon step", "Spring sale: 30% off", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The link is configured in each case, so only the text and the page decide whether
        // anything opens.
        configure(Json{{"shop_popup", c.text}, {"shop_popup_link", "https://store.example/sale"}});
        int coupons = 0;
        ShopPopupHost shop;
        shop.shown = [&c] { return c.pageShown; };
        shop.applyPendingCoupon = [&coupons] { ++coupons; };
        auto shown = showShopPopup(shop);
        settle();
        // In the last case a text is configured and still no dialog may appear, since the page
        // reports that it is gone.
        ASSERT_EQ(dialog() != nullptr, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(dialog()->title(), QStringLiteral("notice_store_title"));
            EXPECT_EQ(dialog()->buttonLabel(), QStringLiteral("popup_redirect"));
            EXPECT_TRUE(dialog()->showCloseButton());
            // There is no count to stop, so there is no check box either.
            EXPECT_FALSE(dialog()->showNotShowAgain());
            EXPECT_EQ(coupons, 0) << "the coupon step waits for the dialog";
            dialog()->pressMain();
        }
        runTask(m_clock, std::move(shown), 1s);
        settle();
        EXPECT_EQ(coupons, c.coupons);
        // The event belongs to following the link with the main button, so it is expected exactly
        // where a dialog was shown.
        EXPECT_EQ(m_analytics->count("launch_url_shop_notice"), c.dialog ? 1u : 0u);
        m_analytics->events.clear();
    }
    // It keeps no count: the next set-up shows it again.
    int coupons = 0;
    // The configuration is still that of the last case, whose text stayed unseen because its page
    // was gone. With a page that is shown, the same text comes up.
    ShopPopupHost shop;
    shop.shown = [] { return true; };
    shop.applyPendingCoupon = [&coupons] { ++coupons; };
    auto again = showShopPopup(shop);
    settle();
    ASSERT_NE(dialog(), nullptr);
    dialog()->pressClose();
    runTask(m_clock, std::move(again), 1s);
    // The close mark skips the link but not the coupon step, which runs however the dialog was
    // left.
    EXPECT_EQ(coupons, 1);
    EXPECT_EQ(m_analytics->count("launch_url_shop_notice"), 0u);
}

// ---------------------------------------------------------------- the expiry notice

TEST_F(NoticesTest, TheExpiryNoticeWarnsAPaidAccessInItsLastWeek)
{
    // A fixed sentence with the {{days}} placeholder lets the test read the number from the snack
    // bar. Other keys fall back to their default text, or to the key itself.
    shellSeams().translate = [](const QString& key, const std::optional<QString>& defaultText) {
        if (key == QLatin1String("expiry_notice"))
            return QStringLiteral("Your plan ends in {{days}} days.");
        return defaultText.value_or(key);
    };
    UserModel::Dependencies userDependencies;
    userDependencies.preferences = m_preferences;
    userDependencies.secureStore = m_secure;
    // Nothing is loaded from the stores, so the user is the one each case sets.
    userDependencies.loadStoredSession = false;
    m_user = std::make_unique<UserModel>(std::move(userDependencies));

    // The end time is reckoned from the virtual clock and written as local time without a zone. It
    // is worked out inside the loop because a case that shows the notice moves the clock on.
    const auto endingIn = [this](std::chrono::seconds left) {
        return QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() + std::chrono::milliseconds(left).count())
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // Days are rounded down: 7 days 23 hours are 191 hours, and 191 / 24 gives 7, while 23 hours
    // give 0. An access that ended 30 hours ago shows 0, not a negative number. Exactly 8 days is
    // the first value that shows nothing.
    const struct {
        const char* name;
        bool session;
        const char* uid;
        const char* type;
        std::chrono::seconds left;
        // No value means that no snack bar may appear.
        std::optional<int> days;
    } cases[] = {
        {"7 days 23 hours count as 7", true, "1001", "vip", std::chrono::hours(7 * 24 + 23), 7},
        {"just under a day counts as 0", true, "1001", "regular", std::chrono::hours(23), 0},
        {"an ended access shows 0", true, "1001", "vip", -std::chrono::hours(30), 0},
        {"8 days: not yet", true, "1001", "vip", std::chrono::hours(8 * 24), std::nullopt},
        {"a free access never", true, "1001", "free", std::chrono::hours(24), std::nullopt},
        {"an access without a type is free", true, "1001", nullptr, std::chrono::hours(24), std::nullopt},
        {"signed out", true, "0", "vip", std::chrono::hours(24), std::nullopt},
        {"no session", false, "1001", "vip", std::chrono::hours(24), std::nullopt},
    };
    HomePopupState popup(host(), dependencies());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snackBarQueue().clear();
        if (c.session) {
            // The user is built as a server answer and read by User::fromResponse, so the reading
            // of the type and the end time is tested along with the notice.
            Json user = Json::object();
            user["uid"] = c.uid;
            user["name"] = "alice";
            // A null type leaves out the whole "access" object, not just the type inside it.
            if (c.type)
                user["access"] = {{"type", c.type}};
            user["endtime"] = toUtf8String(endingIn(c.left));
            Json data = Json::object();
            data["status"] = "ok";
            data["token"] = {{"token", "tok-alice"}, {"id", 42}};
            data["user"] = user;
            m_user->setSession(User::fromResponse(data));
        } else {
            m_user->setSession(std::nullopt);
        }
        runTask(m_clock, popup.showExpiryNotice(), 1s);
        ASSERT_EQ(snackBarQueue().showing(), c.days.has_value());
        if (!c.days)
            continue;
        EXPECT_EQ(snackBarQueue().text(), QStringLiteral("Your plan ends in %1 days.").arg(*c.days));
        EXPECT_EQ(snackBarQueue().background(), QColor::fromRgba(0xFFF44336u));
        // Ten seconds on the clock, then it closes.
        m_clock.advance(kExpiryNoticeDuration - 1ms);
        EXPECT_TRUE(snackBarQueue().showing());
        // Checked one millisecond before the end and at the end, so the duration is pinned
        // exactly.
        m_clock.advance(1ms);
        EXPECT_FALSE(snackBarQueue().showing());
    }
    // No counter: the next first frame shows it again.
    m_user->setSession(std::nullopt);
}

} // namespace
} // namespace velmor::app::testing
