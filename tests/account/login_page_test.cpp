// The login page's state on the app router against the stand-in's account store: filling
// the form from the stored credentials, the restored password, the links, and the sign-in
// with the device-limit check up to the pages it closes.
#include "tests/account/account_pages_fixture.h"

#include "app/account/screens/devices_page_state.h"
#include "app/account/screens/login_page_state.h"
#include "app/account/screens/recover_username_page_state.h"
#include "app/shell/router/route_table.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace velmor::app::testing {
namespace {

using LoginPageTest = AccountPagesTest;

// Tests count requests to these two paths to tell how far a sign-in got: the device-limit check
// goes out first, and the sign-in request follows if the check lets the account through or a
// device has been picked.
const QString kCheckPath = QStringLiteral("/api/v3/user/check-device-limit");
const QString kSignInPath = QStringLiteral("/api/v3/user/signin");

// Opens the page three times against changing storage: nothing stored, both credentials stored,
// then a name in the route as well. Each page is popped before the next open, so every state fills
// its form afresh.
TEST_F(LoginPageTest, FirstOpenFillsFromStorageAndMovesTheFocus)
{
    LoginPageState& empty = open();
    EXPECT_EQ(empty.account()->text(), QString());
    EXPECT_EQ(empty.password(), QString());
    EXPECT_FALSE(empty.passwordRestored());
    EXPECT_EQ(empty.focusTarget(), QStringLiteral("account"));
    EXPECT_EQ(m_configReloads, 1) << "the page asks for a configuration reload when it opens";
    // The toggle is tried here as the counterpart of the second open, where the same call must
    // leave the password hidden because it came from storage.
    empty.togglePasswordShown();
    EXPECT_TRUE(empty.passwordShown()) << "the eye works while nothing was restored";
    router().pop();
    settle();

    // With both credentials filled in, nothing is left to type, so the focus target moves from the
    // account field to the login button.
    storeCredentials(QStringLiteral("free_user"), QStringLiteral("free-pass-1"));
    LoginPageState& stored = open();
    EXPECT_EQ(stored.account()->text(), QStringLiteral("free_user"));
    EXPECT_EQ(stored.password(), QStringLiteral("free-pass-1"));
    EXPECT_TRUE(stored.passwordRestored());
    EXPECT_TRUE(stored.selectAllOnFocus());
    EXPECT_EQ(stored.focusTarget(), QStringLiteral("login"));
    stored.togglePasswordShown();
    EXPECT_FALSE(stored.passwordShown()) << "a restored password is never revealed";
    router().pop();
    settle();

    // The route's name replaces the account text alone. The password still comes from storage, so
    // the form ends up with "amy" beside the password stored for free_user.
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("name"), RouteValue(QStringLiteral("amy")));
    LoginPageState& named = open(extra);
    EXPECT_EQ(named.account()->text(), QStringLiteral("amy")) << "the route's name comes before the stored one";
    EXPECT_EQ(named.password(), QStringLiteral("free-pass-1"));
}

// How the first change of a restored password ends the restored state.
TEST_F(LoginPageTest, RestoredPasswordIsReplacedNeverEdited)
{
    storeCredentials(QStringLiteral("free_user"), QStringLiteral("free-pass-1"));
    // One way of touching a restored password, with the text that must be in the field afterwards.
    // The same text also decides the expected restored state.
    struct Case {
        const char* what;
        std::function<void(LoginPageState&)> change;
        QString left;
    };
    // passwordKey stands for a single key press, editPassword for the field's whole new text. A
    // typed character replaces the restored password, Enter and Tab leave it alone, and an edited
    // text is thrown away whole: "free-pass-12" leaves an empty field, not the "2" that was added.
    const std::vector<Case> cases{
        {"a character key", [](LoginPageState& s) { s.passwordKey(QStringLiteral("x")); }, QStringLiteral("x")},
        {"Enter passes", [](LoginPageState& s) { s.passwordKey(QStringLiteral("\r")); }, QStringLiteral("free-pass-1")},
        {"Tab passes", [](LoginPageState& s) { s.passwordKey(QStringLiteral("\t")); }, QStringLiteral("free-pass-1")},
        {"a deletion", [](LoginPageState& s) { s.editPassword(QStringLiteral("free-pass-")); }, QString()},
        {"an edit in place", [](LoginPageState& s) { s.editPassword(QStringLiteral("free-pass-12")); }, QString()},
    };
    for (const Case& c : cases) {
        // Each case needs a page of its own, because the restored state ends at the first change.
        // Nothing is submitted here, so the stored credentials are the same at every open.
        LoginPageState& page = open();
        c.change(page);
        EXPECT_EQ(page.password(), c.left) << c.what;
        // A case that leaves "free-pass-1" expects the state to be still restored; any other text
        // expects it to have ended. For Enter both sides are true, for the key "x" both are false.
        EXPECT_EQ(page.passwordRestored(), c.left == QStringLiteral("free-pass-1")) << c.what;
        if (!page.passwordRestored()) {
            // Once the restored state is over, an edit is taken as given: after the key "x" the
            // field goes to "xyz", after the deletion from empty to "yz".
            page.editPassword(page.password() + QStringLiteral("yz"));
            EXPECT_EQ(page.password(), c.left + QStringLiteral("yz")) << c.what << ": typing is normal afterwards";
            page.togglePasswordShown();
            EXPECT_TRUE(page.passwordShown()) << c.what;
        }
        router().pop();
        settle();
    }
}

// Takes the callback out of the arguments the login page passed to the recovery route and calls it
// as the recovery page would, while that page is still on top of the login page.
TEST_F(LoginPageTest, RecoveryCallbackFillsTheNameAndEmptiesThePassword)
{
    storeCredentials(QStringLiteral("free_user"), QStringLiteral("free-pass-1"));
    LoginPageState& page = open();
    page.openRecovery();
    settle();
    EXPECT_EQ(topName(), QStringLiteral("recoverUsername"));
    const auto* args = m_pages.last<RecoverUsernameRouteArgs>("recoverUsername");
    ASSERT_TRUE(args && args->setRecoveredCred);
    args->setRecoveredCred(QStringLiteral("regular_user"));
    // The form is examined once the clock has moved on, not straight after the callback returns.
    runFor(std::chrono::milliseconds(1));
    EXPECT_EQ(page.account()->text(), QStringLiteral("regular_user"));
    EXPECT_EQ(page.password(), QString());
    EXPECT_TRUE(page.passwordRestored()) << "a stored password exists: the restored state is set again";
    EXPECT_EQ(page.focusTarget(), QStringLiteral("password"));
    // The field is empty but still counts as restored, so the key takes the replacing path: the
    // text becomes "z" and the restored state ends.
    page.passwordKey(QStringLiteral("z"));
    EXPECT_EQ(page.password(), QStringLiteral("z"));
    EXPECT_FALSE(page.passwordRestored()) << "and ends at the first typed change";
}

TEST_F(LoginPageTest, ForgottenPasswordAndSignUpLinks)
{
    LoginPageState& page = open();
    // The spaces around the address check that the name is trimmed before it goes to the code
    // page. An email address goes there directly, without a question first.
    page.account()->setText(QStringLiteral(" free@example.com "));
    page.forgotPassword();
    settle();
    const auto* code = m_pages.last<CodeRouteArgs>("code");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->type, QStringLiteral("pass_set"));
    EXPECT_EQ(code->name, QStringLiteral("free@example.com"));
    EXPECT_EQ(code->prev, QStringLiteral("login"));
    router().pop();
    settle();

    page.account()->setText(QStringLiteral("free_user"));
    page.forgotPassword();
    settle();
    ASSERT_TRUE(topDialog()) << "a plain username asks first";
    // The count is still 1 from the email case, which shows that the dialog holds the navigation
    // back until it is answered.
    EXPECT_EQ(m_pages.builds("code"), 1);
    // Popping with true is the confirming answer. The code page then opens with an empty name,
    // since the plain username is not passed on.
    root().pop(RouteValue(true));
    settle();
    EXPECT_EQ(m_pages.builds("code"), 2);
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->name, QString());
    router().pop();
    settle();

    page.account()->setText(QString());
    page.forgotPassword();
    settle();
    ASSERT_TRUE(topDialog());
    // Popping without a value is how a dismissed dialog ends, and it must not count as a yes.
    root().pop();
    settle();
    EXPECT_EQ(m_pages.builds("code"), 2) << "closing the dialog opens nothing";

    page.signUp();
    settle();
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->type, QStringLiteral("register"));
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->prev, QStringLiteral("login"));
    EXPECT_EQ(topName(), QStringLiteral("code"));

    // Opened from the code request page: the sign-up link goes back to it.
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("prev"), RouteValue(QStringLiteral("code")));
    // This login page lies above the code page that signUp() has just opened, which is the
    // situation its "prev" argument describes.
    LoginPageState& fromCode = open(extra);
    fromCode.signUp();
    settle();
    EXPECT_EQ(topName(), QStringLiteral("code"));
    // Three builds in all: two from forgotPassword() and one from the first signUp(). A fourth
    // would mean that the link had pushed a new code page instead of returning to the one below.
    EXPECT_EQ(m_pages.builds("code"), 3);
}

// Follows a whole sign-in for an account other than the stored one and checks its effects outside
// the page: requests, preferences, secure storage, the event log and the node reload.
TEST_F(LoginPageTest, SignInClosesThePageAndResetsTheNoticeCountForAnotherAccount)
{
    storeCredentials(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1"));
    ASSERT_TRUE(h.run(h.m_preferences->setInt(QStringLiteral("homeNoticePopupCount"), 2)));
    LoginPageState& page = open();
    page.account()->setText(QStringLiteral("free_user"));
    // The form opened with a restored password, so the first edit merely ends that state and
    // empties the field; "f" is lost. The second edit is the one that sets the password to submit.
    page.editPassword(QStringLiteral("f"));
    page.editPassword(QStringLiteral("free-pass-1"));
    page.submit();
    // The clock does not move between the two calls, so the second press comes while the first is
    // still waiting for its answer.
    page.submit();
    EXPECT_TRUE(page.busy());
    runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(sentTo(kCheckPath), 1) << "a press while busy does nothing";
    EXPECT_EQ(sentTo(kSignInPath), 1);
    // A sign-in without a picked device must not carry the "tid" field at all; the service would
    // otherwise be asked to replace a device.
    EXPECT_FALSE(lastBodyTo(kSignInPath).contains("tid"));
    EXPECT_TRUE(h.model().isLoggedIn());
    // The count was 2 under regular_user. Signing in as free_user changes the account, so it
    // starts again from 0.
    EXPECT_EQ(h.m_preferences->getInt(QStringLiteral("homeNoticePopupCount")), 0);
    EXPECT_EQ(h.run(h.m_secure->read(QStringLiteral("username"))), QStringLiteral("free_user"));
    EXPECT_EQ(h.run(h.m_secure->read(QStringLiteral("password"))), QStringLiteral("free-pass-1"));
    EXPECT_EQ(m_nodeReloads, 1);
    EXPECT_EQ(std::count(h.m_log.begin(), h.m_log.end(), "event:login"), 1);
    EXPECT_FALSE(m_login) << "the page closed itself";
    EXPECT_EQ(topName(), QStringLiteral("home"));
}

// The stored name and the typed one are compared as the account they name: the same phone
// account typed in another form at each sign-in keeps the count; another account resets it.
TEST_F(LoginPageTest, SameAccountKeepsTheNoticeCountAndPhoneDigitsAreStored)
{
    // The stored name begins as digits with the country code, while each sign-in leaves it as
    // "13800000003". From the second case on, the comparison is therefore between that shorter
    // form and the typed one.
    storeCredentials(QStringLiteral("8613800000003"), QStringLiteral("vip-pass-1"));
    ASSERT_TRUE(h.run(h.m_preferences->setInt(QStringLiteral("homeNoticePopupCount"), 2)));
    // The typed forms differ in the plus sign, the country code and the spaces, yet all must be
    // stored as the same digits.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"8613800000003", "13800000003"},
        {"+86 138 0000 0003", "13800000003"},
        {"138 0000 0003", "13800000003"},
        {"+8613800000003", "13800000003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LoginPageState& page = open();
        // Only the account text changes. The restored password is submitted untouched, so no edit
        // is needed to end the restored state.
        page.account()->setText(QString::fromUtf8(c.typed));
        page.submit();
        runFor(std::chrono::milliseconds(10));
        EXPECT_EQ(h.m_preferences->getInt(QStringLiteral("homeNoticePopupCount")), 2);
        // The name is already stored at this point although the account may have stopped at its
        // device limit, so storing it does not wait for a finished sign-in.
        EXPECT_EQ(h.run(h.m_secure->read(QStringLiteral("username"))), QString::fromUtf8(c.kept));
        // At its device limit the account goes on to the devices page; back home.
        for (int i = 0; i < 3 && topName() != QStringLiteral("home"); ++i) {
            // Getting home takes two pops, one for the devices page and one for the login page.
            // The limit of three keeps the loop from running on, and the assertion after it stops
            // the test if home was not reached.
            router().pop();
            settle();
        }
        ASSERT_EQ(topName(), QStringLiteral("home"));
    }
    LoginPageState& other = open();
    other.account()->setText(QStringLiteral("free_user"));
    // The first edit is used up by ending the restored state, whatever its text; the second one
    // fills the field.
    other.editPassword(QStringLiteral("free-pass-1x"));
    other.editPassword(QStringLiteral("free-pass-1"));
    other.submit();
    runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(h.m_preferences->getInt(QStringLiteral("homeNoticePopupCount")), 0);
}

// Builds the stack home, code, login, unbind and signs in with a picked device from its top. The
// sign-in comes from the callback the login page put into the devices page's arguments, not from a
// second submit().
TEST_F(LoginPageTest, AtTheDeviceLimitThePickedDeviceIsReplaced)
{
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("prev"), RouteValue(QStringLiteral("code")));
    // The code page has to be on the stack before the login page opens, so that the final check
    // can show it being closed together with the pages above it.
    router().pushNamed(QStringLiteral("code"));
    settle();
    LoginPageState& page = open(extra);
    page.account()->setText(QStringLiteral("vip_user"));
    page.editPassword(QStringLiteral("vip-pass-1"));
    page.submit();
    runFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(page.busy());
    // The check alone has been answered: the account is at its limit, so no sign-in is sent, the
    // page stops being busy and the devices page opens with the account's three tokens.
    EXPECT_EQ(sentTo(kSignInPath), 0);
    EXPECT_EQ(topName(), QStringLiteral("unbind"));
    const auto* devices = m_pages.last<DevicesRouteArgs>("unbind");
    ASSERT_TRUE(devices && devices->tokens && devices->login);
    ASSERT_EQ(devices->tokens->size(), 3u);

    // The returned task is kept instead of being run to its end at once. That leaves a moment,
    // after settle(), in which the progress dialog can be seen open.
    auto picking = devices->login(QStringLiteral("5302"));
    settle();
    ASSERT_TRUE(m_login);
    EXPECT_TRUE(m_login->progressOpen()) << "a sign-in with a picked device runs behind a progress dialog";
    h.run(std::move(picking));
    runFor(std::chrono::milliseconds(10));
    ASSERT_EQ(sentTo(kSignInPath), 1);
    // The picked device travels as the string "5302", the same form in which the callback received
    // it.
    EXPECT_EQ(lastBodyTo(kSignInPath).value("tid", std::string()), "5302");
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("home")}))
        << "the devices page, the login page and the code page behind it are closed";

    // Reads the account back from the service's side, because the session held by the app would
    // not prove which device was removed there: 5302 is gone, 5301 and 5303 are still present.
    const Json account = m_store->user(toUtf8String(h.model().session()->token));
    std::vector<qint64> ids;
    for (const Json& device : account.value("tokens", Json::array()))
        ids.push_back(device.value("id", qint64{0}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5302), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5301), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5303), 1);
}

TEST_F(LoginPageTest, LeavingTheDevicesPageSignsNoDeviceOut)
{
    LoginPageState& page = open();
    page.account()->setText(QStringLiteral("vip_user"));
    page.editPassword(QStringLiteral("vip-pass-1"));
    page.submit();
    runFor(std::chrono::milliseconds(10));
    ASSERT_EQ(topName(), QStringLiteral("unbind"));
    // Leaves without picking a device, so the callback is not called. The login page comes back to
    // the top, and it is named here by its state's class, unlike pages such as "home" and
    // "unbind".
    router().pop();
    runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(sentTo(kSignInPath), 0);
    EXPECT_EQ(topName(), QStringLiteral("velmor::app::LoginPageState"));
    EXPECT_FALSE(h.model().isLoggedIn());
}

TEST_F(LoginPageTest, FailureKeepsTheFormAndALateResultShowsNothing)
{
    LoginPageState& page = open();
    page.account()->setText(QStringLiteral("free_user"));
    // Nothing is stored in this test, so the field does not start as restored and a single edit is
    // enough to set the password.
    page.editPassword(QStringLiteral("wrong-pass"));
    page.submit();
    runFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(page.busy());
    ASSERT_TRUE(topDialog()) << "the failure is shown";
    const auto* failure = qobject_cast<MessageDialogState*>(topDialog()->pageState());
    ASSERT_NE(failure, nullptr);
    // rgba() packs the colour as alpha, red, green, blue: FF is fully opaque, and F4, 43 and 36
    // are the red, green and blue parts.
    EXPECT_EQ(failure->titleColor().rgba(), 0xFFF44336u) << "a failure's title is red";
    EXPECT_EQ(page.account()->text(), QStringLiteral("free_user"));
    EXPECT_EQ(page.password(), QStringLiteral("wrong-pass"));
    root().pop();
    settle();

    page.editPassword(QStringLiteral("wrong-again"));
    page.submit();
    // The pop must come before the clock moves; after runFor() the failure would already have been
    // shown on a page that was still open.
    router().pop(); // the page goes before the answer arrives
    runFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(topDialog()) << "a result after the page left shows nothing";
}

// The page closed while the device-limit check runs: the credentials are stored and the
// sign-in runs to its end all the same; only the page's own steps are left out.
TEST_F(LoginPageTest, ClosedDuringTheCheckStillStoresTheCredentialsAndSignsIn)
{
    storeCredentials(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1"));
    LoginPageState& page = open();
    // The spaces around the name must be gone by the time it is stored. The password has a
    // restored state to end first, so its first edit is dropped and the second one counts.
    page.account()->setText(QStringLiteral(" free_user "));
    page.editPassword(QStringLiteral("free-pass-1 "));
    page.editPassword(QStringLiteral("free-pass-1"));
    page.submit();
    router().pop();
    settle();
    // Either outcome is accepted: the state object may be destroyed already, or still exist
    // without being mounted.
    ASSERT_FALSE(m_login && m_login->mounted()) << "the page is gone before the check answers";
    // Taken after the page has opened, because opening it asks for a reload of its own. The
    // difference of 1 below then belongs to the sign-in.
    const int reloadsBefore = m_configReloads;
    runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(sentTo(kCheckPath), 1);
    EXPECT_EQ(h.run(h.m_secure->read(QStringLiteral("username"))), QStringLiteral("free_user"));
    EXPECT_EQ(h.run(h.m_secure->read(QStringLiteral("password"))), QStringLiteral("free-pass-1"));
    EXPECT_EQ(sentTo(kSignInPath), 1) << "the sign-in follows the check";
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(m_configReloads, reloadsBefore + 1) << "the configuration is reloaded after the sign-in";
    EXPECT_EQ(std::count(h.m_log.begin(), h.m_log.end(), "event:login"), 1);
    EXPECT_EQ(m_nodeReloads, 0) << "the node reload belongs to the page";
    EXPECT_FALSE(topDialog());
    EXPECT_EQ(topName(), QStringLiteral("home"));
}

// Covers both ways into a sign-in that the model drops: through submit(), where the busy state has
// to end, and through a direct signIn() with a device id, where a progress dialog has to be closed
// too.
TEST_F(LoginPageTest, DroppedSignInEndsBusyAndClosesTheProgress)
{
    LoginPageState& page = open();
    page.account()->setText(QStringLiteral("free_user"));
    page.editPassword(QStringLiteral("free-pass-1"));
    // A status refresh in flight holds the session-change mark.
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), true);
    page.submit();
    runFor(std::chrono::milliseconds(10));
    // The mark does not hold back the device-limit check. It is the sign-in after it that is
    // dropped, so one request goes out and not two.
    EXPECT_EQ(sentTo(kCheckPath), 1);
    EXPECT_EQ(sentTo(kSignInPath), 0);
    EXPECT_FALSE(page.busy());

    // A device id takes the path that runs behind the progress dialog. The task is held so that
    // settle() can bring the dialog up before the task is run to its end.
    auto signingIn = page.signIn(QStringLiteral("5101"));
    settle();
    h.run(std::move(signingIn));
    settle();
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.progressOpen()) << "the progress dialog of a dropped sign-in is closed";
    EXPECT_EQ(sentTo(kSignInPath), 0);
}

// Under region masking the login page has no back control and refuses the back action,
// unless someone is signed in.
TEST_F(LoginPageTest, RegionMaskingRefusesTheBackActionWhileNobodyIsSignedIn)
{
    LoginPageState& plain = open();
    EXPECT_FALSE(plain.backRefused());
    plain.goBack();
    settle();
    EXPECT_EQ(topName(), QStringLiteral("home")) << "without masking the back action closes the page";

    // Applying a configuration starts work of its own (requests through the store): let it end.
    (void)RemoteConfig::apply(Json{{"config", {{"node_region_masking", R"({"*": true})"}}}}, QStringLiteral("en"));
    runFor(std::chrono::milliseconds(50));
    // The page is opened after the masking has been applied, and nobody is signed in yet, so both
    // conditions for refusing the back action hold.
    LoginPageState& masked = open();
    EXPECT_TRUE(masked.backRefused());
    masked.goBack();
    settle();
    EXPECT_EQ(topName(), QStringLiteral("velmor::app::LoginPageState")) << "refused while nobody is signed in";

    // Signs in through the model and not through the form, which would close the page by itself.
    // The page stays open, and the sign-in is all that differs between the refused back and the
    // next one.
    const CallOutcome outcome = h.run(h.model().signIn(QStringLiteral("free_user"), QStringLiteral("free-pass-1")));
    ASSERT_EQ(outcome, CallOutcome::Ran);
    settle();
    ASSERT_TRUE(h.model().isLoggedIn());
    masked.goBack();
    settle();
    EXPECT_EQ(topName(), QStringLiteral("home")) << "signed in: the refused back closes the page after all";
    runFor(std::chrono::milliseconds(50));
}

// The devices page on the same router and store, with this device as "device-1".
class DevicesPageTest : public LoginPageTest {
protected:
    // Puts the real devices page behind the "unbind" route in place of the fixture's builder. The
    // translation of "device_last_used" keeps its placeholder, so tests can see the date being
    // filled in; other keys come back in brackets.
    DevicesPageTest()
    {
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            if (key == QLatin1String("device_last_used"))
                return QStringLiteral("used {{last_used}}");
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        routePageBuilders().unbind = [this](const NavigationContext& context, DevicesRouteArgs args) {
            DevicesPageState::Dependencies dependencies;
            dependencies.userModel = &h.model();
            dependencies.analytics = [this] { return h.m_analytics; };
            dependencies.deviceId = [] { return QStringLiteral("device-1"); };
            auto state = std::make_unique<DevicesPageState>(context, std::move(args), std::move(dependencies));
            // The pointer is taken before ownership moves to the route page. The test just
            // observes the state from then on.
            m_devices = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
    }

    // Signs in through the model, without a login page. A failed assertion in here leaves this
    // helper but not the test that called it, so the caller would carry on.
    void signInAs(const QString& name, const QString& password)
    {
        const CallOutcome outcome = h.run(h.model().signIn(name, password));
        ASSERT_EQ(outcome, CallOutcome::Ran);
        settle();
        ASSERT_TRUE(h.model().isLoggedIn());
    }

    // Needs an open devices page: m_devices is used without a null check. The names come in row
    // order.
    [[nodiscard]] std::vector<QString> rowNames() const
    {
        std::vector<QString> found;
        for (const QVariant& row : m_devices->rows())
            found.push_back(row.toMap().value(QStringLiteral("name")).toString());
        return found;
    }

    // Becomes null when the page's state is destroyed, so tests can ask it whether the page still
    // exists.
    QPointer<DevicesPageState> m_devices;
};

TEST_F(DevicesPageTest, RowTexts)
{
    // The expected time goes through the machine's own time zone, as the shown one does. At two
    // hours ahead of UTC, 10:00 becomes 12:00 on both sides, so the test does not depend on where
    // it runs.
    const QString utcShown = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    struct Case {
        Json record;
        DeviceRowTexts expected;
    };
    // Beyond the complete record, the cases fix the fallbacks: an empty device name counts like a
    // missing one, a missing platform gives an empty text, and the 1999 date is shown as
    // unavailable just like no date.
    const std::vector<Case> cases{
        {Json{{"device_name", "Desk"}, {"device_model", "Mac14,2"}, {"platform", "macos"},
              {"device_os_version", "14.4"}, {"last_used", "2024-05-01T10:00:00Z"}},
         {QStringLiteral("Desk"), QStringLiteral("Mac14,2"), QStringLiteral("[macos] 14.4"),
          QStringLiteral("used ") + utcShown}},
        // This device's system names itself; the platform name would call it another.
        {Json{{"device_name", "Lab"}, {"platform", "macos"}, {"device_os_version", "Debian GNU/Linux 12 (bookworm)"}},
         {QStringLiteral("Lab"), QString(), QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
          QStringLiteral("[device_last_used_unavailable]")}},
        {Json{{"last_used", "1999-12-31 23:00:00"}},
         {QStringLiteral("[unknown_device]"), QString(), QString(), QStringLiteral("[device_last_used_unavailable]")}},
        {Json::object(),
         {QStringLiteral("[unknown_device]"), QString(), QString(), QStringLiteral("[device_last_used_unavailable]")}},
        {Json{{"device_name", ""}, {"device_model", "Mac14,2"}},
         {QStringLiteral("[unknown_device]"), QStringLiteral("Mac14,2"), QString(),
          QStringLiteral("[device_last_used_unavailable]")}},
    };
    for (const Case& c : cases) {
        const DeviceRowTexts texts = deviceRowTexts(c.record);
        EXPECT_EQ(texts.name, c.expected.name) << c.record.dump();
        EXPECT_EQ(texts.model, c.expected.model) << c.record.dump();
        EXPECT_EQ(texts.platform, c.expected.platform) << c.record.dump();
        EXPECT_EQ(texts.lastUsed, c.expected.lastUsed) << c.record.dump();
    }
}

TEST_F(DevicesPageTest, AccountModeLoadsTheListAndUnbindsAnotherDevice)
{
    signInAs(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1"));
    // Drops what the sign-in itself sent, so that the single status request counted below is the
    // page's own load.
    m_paths.clear();
    router().pushNamed(QStringLiteral("unbind"));
    settle();
    ASSERT_TRUE(m_devices);
    EXPECT_FALSE(m_devices->loginMode());
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(sentTo(kStatusPath), 1);
    EXPECT_EQ(rowNames().size(), 3u);
    const QVariantList rows = m_devices->rows();
    // -1 stands for "not found", which the two assertions after the loop catch before either value
    // is used as an index.
    int own = -1;
    int other = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows[i].toMap();
        // The own row is tested first, so it can't be picked as the row to unbind even if its name
        // were "Phone".
        if (row.value(QStringLiteral("current")).toBool())
            own = i;
        else if (row.value(QStringLiteral("name")) == QStringLiteral("Phone"))
            other = i;
    }
    ASSERT_GE(own, 0) << "this device's row is marked";
    ASSERT_GE(other, 0);

    m_devices->unbind(other);
    // The rows are fetched again because the list above is a copy from before the call. The
    // loading flag must be set at once, before any reply has come.
    EXPECT_TRUE(m_devices->rows()[other].toMap().value(QStringLiteral("loading")).toBool());
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(sentTo(kTokenDeletePath), 1);
    // The removal has to agree in three places: the page's rows, the session's device count and
    // the service's token list all go from three to two.
    EXPECT_EQ(rowNames().size(), 2u);
    EXPECT_EQ(h.model().session()->deviceCount, 2);
    const Json account = m_store->user(toUtf8String(h.model().session()->token));
    EXPECT_EQ(account.value("tokens", Json::array()).size(), 2u);
    EXPECT_EQ(std::count(h.m_log.begin(), h.m_log.end(), "event:device_unbind"), 1);
}

// An unbind dropped because a session change runs calls neither callback: the row's button
// comes back and nothing is sent.
TEST_F(DevicesPageTest, ADroppedUnbindShowsTheButtonAgain)
{
    signInAs(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1"));
    router().pushNamed(QStringLiteral("unbind"));
    settle();
    runFor(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_devices);
    ASSERT_EQ(rowNames().size(), 3u);
    int other = -1;
    // Any row but this device's will do; without a break the last such row is the one used.
    for (int i = 0; i < m_devices->rows().size(); ++i) {
        if (!m_devices->rows()[i].toMap().value(QStringLiteral("current")).toBool())
            other = i;
    }
    ASSERT_GE(other, 0);
    // Set after the list has loaded, because the same mark stands for a status refresh under way
    // and the page's load is one.
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), true);
    m_devices->unbind(other);
    runFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(m_devices->rows()[other].toMap().value(QStringLiteral("loading")).toBool());
    EXPECT_EQ(sentTo(kTokenDeletePath), 0);
    EXPECT_EQ(rowNames().size(), 3u);
    // A dropped call is not a failure, so the user gets the button back and no message.
    EXPECT_FALSE(topDialog());
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), false);
}

// Opens the page signed out, so its list can't load, and then signs in underneath it. The page has
// to notice the change through the model's notifications and load the list by itself.
TEST_F(DevicesPageTest, SigningInWhileOpenRefreshesOnce)
{
    router().pushNamed(QStringLiteral("unbind"));
    settle();
    ASSERT_TRUE(m_devices);
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(sentTo(kStatusPath), 0) << "nobody is signed in: the account is asked for";
    EXPECT_TRUE(topDialog());
    root().pop();
    settle();
    ASSERT_TRUE(m_devices) << "the page is still there while the sign-in runs";
    signInAs(QStringLiteral("free_user"), QStringLiteral("free-pass-1"));
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(sentTo(kStatusPath), 2) << "the sign-in's own refresh, then the page's";
    EXPECT_EQ(rowNames().size(), 2u) << "the account's device and this one";
    // Nothing about the account has changed this time. The page must react to the step from signed
    // out to signed in, not to every notification.
    h.model().notifyListeners();
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(sentTo(kStatusPath), 2) << "a further notification does not refresh again";
}

// Passing both "tokens" and "login" puts the page into its login mode: rows come from the
// arguments, and unbind() calls the callback with the row's id instead of asking the service to
// delete a token.
TEST_F(DevicesPageTest, LoginLimitModeSignsInAndDeletesNoToken)
{
    std::vector<QString> asked;
    RouteMap extra;
    // One id is a number and the other a string, since both forms have to reach the callback as
    // strings.
    extra.insertOrAssign(QStringLiteral("tokens"),
                         RouteValue::fromJson(Json::array({Json{{"id", 5301}, {"device_name", "Desk"}},
                                                           Json{{"id", "5302"}, {"device_name", "Phone"}}})));
    extra.insertOrAssign(QStringLiteral("login"),
                         RouteValue::callback<QCoro::Task<void>(std::optional<QString>)>(
                             [&asked](std::optional<QString> id) -> QCoro::Task<void> {
                                 asked.push_back(id.value_or(QStringLiteral("<none>")));
                                 return delay(std::chrono::milliseconds(2));
                             }));
    router().pushNamed(QStringLiteral("unbind"), RouteValue(std::move(extra)));
    settle();
    ASSERT_TRUE(m_devices);
    EXPECT_TRUE(m_devices->loginMode());
    EXPECT_EQ(rowNames(), (std::vector<QString>{QStringLiteral("Desk"), QStringLiteral("Phone")}));
    m_devices->unbind(0);
    // The second row is pressed while the first is still loading; both ids must arrive, in the
    // order of the presses.
    m_devices->unbind(1);
    EXPECT_TRUE(m_devices->rows()[0].toMap().value(QStringLiteral("loading")).toBool());
    // Each callback takes 2 ms, so 5 ms is enough even if the two run one after the other.
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("5301"), QStringLiteral("5302")}));
    EXPECT_FALSE(m_devices->rows()[0].toMap().value(QStringLiteral("loading")).toBool());
    EXPECT_EQ(rowNames().size(), 2u) << "the list stays as the sign-in handed it over";
    EXPECT_TRUE(m_paths.empty()) << "no status refresh and no token deletion";
}

// The recovery page, for the device the fixture's accounts are signed in on; the first key
// of a list counts as translated.
class RecoverUsernamePageTest : public LoginPageTest {
protected:
    // Puts the real recovery page behind its route. Whether the device is a tablet is read through
    // m_tablet when the page asks, so a test can set it after this constructor has run.
    RecoverUsernamePageTest()
    {
        m_deviceField = "5ad0e1c0ffee4d0b9a7e2f1c3b4d5e6f";
        shellSeams().translateFirst = [](const QStringList& keys) { return keys.isEmpty() ? QString() : keys.first(); };
        routePageBuilders().recoverUsername = [this](const NavigationContext& context, RecoverUsernameRouteArgs args) {
            RecoverUsernamePageState::Dependencies dependencies;
            dependencies.userModel = &h.model();
            dependencies.isTablet = [this] { return m_tablet; };
            auto state = std::make_unique<RecoverUsernamePageState>(context, std::move(args), std::move(dependencies));
            m_recovery = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
    }

    // Opens the page without arguments, so it has no callback to hand a name to. The reference is
    // good only while that page is open.
    RecoverUsernamePageState& openAlone()
    {
        router().pushNamed(QStringLiteral("recoverUsername"));
        settle();
        EXPECT_TRUE(m_recovery);
        return *m_recovery;
    }

    QPointer<RecoverUsernamePageState> m_recovery;
    bool m_tablet = false;
};

TEST_F(RecoverUsernamePageTest, PickedNameGoesBackToTheLoginPage)
{
    m_tablet = true;
    LoginPageState& login = open();
    login.openRecovery();
    settle();
    ASSERT_TRUE(m_recovery);
    EXPECT_TRUE(m_recovery->loading()) << "nothing is listed while the lookup runs";
    // The width is 400 on a tablet; the masked-name test, which leaves m_tablet false, gets 0.
    EXPECT_DOUBLE_EQ(m_recovery->buttonWidth(), 400);
    runFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(m_recovery->loading());
    const QStringList found = m_recovery->usernames();
    ASSERT_EQ(found.size(), 5) << "every account signed in on this device, in reply order";
    // The fifth entry is left out of the comparison because its name is masked, which the next
    // test looks at.
    EXPECT_EQ(found.mid(0, 4), (QStringList{QStringLiteral("free_user"), QStringLiteral("regular_user"),
                                            QStringLiteral("vip_user"), QStringLiteral("expired_user")}));
    EXPECT_EQ(m_recovery->chosenIndex(), 0);
    EXPECT_EQ(m_recovery->buttonLabel(), QStringLiteral("login_pre_filled_cred"));
    // Index 2 is "vip_user" in the list above, and that is the name that must appear in the login
    // form after the page has closed.
    m_recovery->choose(2);
    m_recovery->goToLogin();
    runFor(std::chrono::milliseconds(1));
    EXPECT_FALSE(m_recovery) << "the page closed";
    ASSERT_TRUE(m_login);
    EXPECT_EQ(m_login->account()->text(), QStringLiteral("vip_user"));
    EXPECT_EQ(m_login->password(), QString());
}

TEST_F(RecoverUsernamePageTest, MaskedNameIsListedButNotHandedBack)
{
    std::vector<QString> handed;
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("setRecoveredCred"),
                         RouteValue::callback<void(QString)>([&handed](QString name) { handed.push_back(name); }));
    router().pushNamed(QStringLiteral("recoverUsername"), RouteValue(std::move(extra)));
    settle();
    runFor(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_recovery);
    ASSERT_EQ(m_recovery->usernames().size(), 5);
    // U+2022 is the bullet character, which marks a name with hidden letters. The entry at index 4
    // is the only one these tests expect to be masked.
    EXPECT_TRUE(m_recovery->usernames()[4].contains(QChar(0x2022)));
    EXPECT_EQ(m_recovery->buttonLabel(), QStringLiteral("login_pre_filled_cred"));
    m_recovery->choose(4);
    // Choosing the masked entry changes the label, because there is no usable name to fill in; the
    // button then just leads to the login page.
    EXPECT_EQ(m_recovery->buttonLabel(), QStringLiteral("go_to_login_btn"));
    EXPECT_DOUBLE_EQ(m_recovery->buttonWidth(), 0);
    m_recovery->goToLogin();
    // The callback is still called, exactly once, but with an empty string, so the masked text
    // can't end up in the account field.
    EXPECT_EQ(handed, (std::vector<QString>{QString()}));
}

TEST_F(RecoverUsernamePageTest, EmptyAndFailedLookupsListNothing)
{
    m_deviceField = "device-without-accounts";
    RecoverUsernamePageState& empty = openAlone();
    runFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(empty.loading());
    EXPECT_TRUE(empty.usernames().isEmpty());
    // -1 means that no name is chosen, while a list with entries starts at index 0.
    EXPECT_EQ(empty.chosenIndex(), -1);
    router().pop();
    settle();

    // The device gets its accounts back, so the empty list below can only come from the refused
    // lookup and not from a device without accounts.
    m_deviceField = "5ad0e1c0ffee4d0b9a7e2f1c3b4d5e6f";
    m_store->setRefusal("/api/v3/users/contact/get", std::string("not found"));
    RecoverUsernamePageState& failed = openAlone();
    runFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(failed.loading());
    EXPECT_TRUE(failed.usernames().isEmpty());
    EXPECT_FALSE(topDialog()) << "a failed lookup shows no dialog";

    // Without a callback the button only closes the page.
    const auto before = names();
    failed.goToLogin();
    settle();
    // Exactly one page is gone from the stack: the button closes the recovery page and opens no
    // other.
    EXPECT_EQ(names().size(), before.size() - 1);
}

} // namespace
} // namespace velmor::app::testing
