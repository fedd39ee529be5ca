// The completion page's state on the app router against the stand-in's account store, with
// codes read from the store: the extras and first values, the kind corrections after the
// configuration reload, the countdown on virtual time, the resend outcomes, the Enter
// order, and sign-ups and a password set that end signed in.
#include "tests/account/account_pages_fixture.h"

#include "app/account/model/account_seams.h"
#include "app/account/screens/code_request_page_state.h"
#include "app/account/screens/completion_page_state.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

const QString kSignUpPath = QStringLiteral("/api/v3/user/signup");
const QString kPasswordSetPath = QStringLiteral("/api/v3/user/change");

// Wires the route "register" to a real CompletionPageState and replaces its outside effects with
// counters and scripted answers. The usual path through a test is to request a code, read it back
// from the store with requestCode, open the page, fill in code and password, submit, and let ten
// milliseconds pass for the calls that follow. Sessions, stored credentials, dialogs and counters
// then show the outcome.
class CompletionPageTest : public AccountPagesTest {
protected:
    CompletionPageTest()
    {
        routePageBuilders().completion = [this](const NavigationContext& context, CompletionRouteArgs args) {
            CompletionPageState::Dependencies dependencies;
            dependencies.userModel = &h.model();
            dependencies.secureStore = h.m_secure;
            dependencies.analytics = [this] { return h.m_analytics; };
            dependencies.reloadConfig = [this] {
                // Counts the reload at opening as well as the one after a successful submit, so a
                // test that cares about the second has to compare with a value saved after
                // opening.
                ++m_completionReloads;
                return delay(1ms);
            };
            // Install parameters come from two sources: this one answers after a delay, the one
            // below at once. Both members are read when the page asks, so a test has to set them
            // before it opens the page.
            dependencies.readInstallParams = [this] { return params(m_readParams); };
            dependencies.installParams = [this] { return m_knownParams; };
            dependencies.lookUpPublicIp = [this] { ++m_lookUps; };
            dependencies.reloadNodes = [this] { ++m_nodeReloads; };
            dependencies.clearNodeSelection = [this] { ++m_selectionClears; };
            dependencies.copyText = [](const NavigationContext&, const QString&) {};
            auto state = std::make_unique<CompletionPageState>(context, std::move(args), std::move(dependencies));
            m_page = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
        // These seams are not part of the fixture, yet they capture it. The destructor resets them
        // so that no callback is left pointing to a destroyed test.
        accountSeams().showPlacementAd = [this](const QString& placement) { m_ads.push_back(placement); };
        accountSeams().loadAccesses = [this](QString token) {
            m_accessLoads.push_back(std::move(token));
            return delay(1ms);
        };
    }

    // The real code request page on the route "code", as the login page's links open it.
    void useCodeRequestPage()
    {
        // Lets a test walk from the code request page to the completion page, so that the extras
        // are those the first page really hands over and not ones written by hand.
        routePageBuilders().code = [this](const NavigationContext& context, CodeRouteArgs args) {
            CodeRequestPageState::Dependencies dependencies;
            dependencies.userModel = &h.model();
            dependencies.reloadConfig = [] { return delay(1ms); };
            auto state = std::make_unique<CodeRequestPageState>(context, std::move(args), std::move(dependencies));
            m_codePage = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
    }

    void signOut()
    {
        // The check makes the helper usable at the start of a loop, where the first round has no
        // session yet and later rounds still have one from the round before.
        if (h.model().isLoggedIn()) {
            h.run(h.model().logout());
            settle();
        }
    }

    // Closes the dialog on top with its main button's result.
    void closeDialog()
    {
        // A failed ASSERT returns from this helper alone; the calling test carries on after it.
        ASSERT_TRUE(topDialog());
        root().pop(RouteValue(true));
        settle();
    }
    ~CompletionPageTest() override { resetAccountSeams(); }

    // The values are taken by copy because the coroutine suspends before it returns them. A
    // reference could refer to something changed or gone by the time the delay ends.
    static QCoro::Task<Json> params(Json values)
    {
        co_await delay(1ms);
        co_return values;
    }

    // Opens the completion page over home and lets its opening steps (not the one-second
    // end of sending) complete.
    CompletionPageState& openCompletion(RouteMap extra)
    {
        router().pushNamed(QStringLiteral("register"), RouteValue(std::move(extra)));
        settle();
        // One millisecond covers the configuration reload and the reading of the install
        // parameters, which both take that long. It is far short of the second that sending lasts,
        // so sending() is still true when a test receives the page.
        runFor(1ms);
        EXPECT_TRUE(m_page && m_page->configApplied());
        return *m_page;
    }

    // A code as the code request page asks for it; the code from the store, where it is kept
    // under the name as sent.
    QString requestCode(const QString& mode, const QString& name, std::optional<QString> kind,
                        std::optional<QString> sentAs = std::nullopt)
    {
        // The kind is empty for a password set, which has none. sentAs is needed when the
        // service's prefix is added on the way: a code asked for "13900000008" is kept under
        // "8613900000008", and a search by the typed name would find nothing.
        h.run(h.model().sendVerificationCode(std::move(kind), mode, name));
        settle();
        const std::string purpose = mode == QLatin1String("pass_set") ? "password_reset" : "signup";
        const std::string sentName = toUtf8String(sentAs.value_or(name));
        const auto code = m_store->lastCode(sentName, purpose);
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. Without
        // a code the caller receives an empty string and fails later on as well.
        EXPECT_TRUE(code) << sentName;
        return code ? QString::fromStdString(*code) : QString();
    }

    QString stored(const char* key)
    {
        // A missing entry and an empty one both read as an empty string here, so this helper
        // cannot tell them apart.
        return h.run(h.m_secure->read(QString::fromLatin1(key))).value_or(QString());
    }

    [[nodiscard]] int events(const char* name) const
    {
        // Counts log entries that match in full, such as "event:login" for "login". The count
        // covers the whole test, which is why loops compare it with their round number.
        return static_cast<int>(std::count(h.m_log.begin(), h.m_log.end(), std::string("event:") + name));
    }

    // Becomes null when the page is destroyed, which the tests use to prove that a closed page is
    // really gone before a late reply arrives.
    QPointer<CompletionPageState> m_page;
    QPointer<CodeRequestPageState> m_codePage;
    int m_completionReloads = 0;
    std::vector<QString> m_accessLoads;
    Json m_readParams = Json::object();
    Json m_knownParams = Json::object();
    int m_lookUps = 0;
    int m_selectionClears = 0;
    std::vector<QString> m_ads;
};

TEST_F(CompletionPageTest, WithoutExtrasASignUpByEmail)
{
    CompletionPageState& page = openCompletion({});
    EXPECT_EQ(page.mode(), QStringLiteral("register"));
    EXPECT_EQ(page.kind(), QStringLiteral("email"));
    EXPECT_EQ(page.email()->text(), QString());
    EXPECT_EQ(page.username(), QString());
    EXPECT_EQ(page.code(), QString());
    EXPECT_EQ(page.referral(), QString());
    EXPECT_TRUE(page.newsletter());
    EXPECT_TRUE(page.sending());
    // Opening the page starts the one-second sending state but no countdown; the countdown belongs
    // to resendCode.
    EXPECT_EQ(page.countdown(), 0);
    EXPECT_EQ(page.prev(), QStringLiteral("register"));
    EXPECT_EQ(m_lookUps, 1) << "no country or IP known yet: the lookup starts";
    runFor(1s);
    EXPECT_FALSE(page.sending()) << "one second in, sending ends";
}

TEST_F(CompletionPageTest, TypeAndSubExtras)
{
    // The newsletter choice is on unless sub says otherwise: "0" and "false" switch it off, while
    // "on" and a missing value leave it on.
    const struct {
        const char* what;
        RouteMap extra;
        const char* mode;
        bool newsletter;
    } cases[] = {
        {"signup is a sign-up", extras({{"type", "signup"}}), "register", true},
        {"sub 0", extras({{"sub", "0"}}), "register", false},
        {"sub false", extras({{"sub", "false"}}), "register", false},
        {"sub on", extras({{"sub", "on"}}), "register", true},
        {"pass_set", extras({{"type", "pass_set"}, {"accType", "username"}, {"username", "amy_b"}}), "pass_set", true},
    };
    for (const auto& c : cases) {
        CompletionPageState& page = openCompletion(c.extra);
        EXPECT_EQ(page.mode(), QString::fromLatin1(c.mode)) << c.what;
        EXPECT_EQ(page.newsletter(), c.newsletter) << c.what;
        // The password set was given the kind "username", and both the kind and the name are moved
        // over to the e-mail field, since this mode has no username field of its own.
        if (page.mode() == QLatin1String("pass_set")) {
            EXPECT_EQ(page.kind(), QStringLiteral("email")) << "a password set is always by the e-mail field";
            EXPECT_EQ(page.email()->text(), QStringLiteral("amy_b")) << "pre-filled from the username";
            EXPECT_EQ(page.texts().value(QStringLiteral("submitLabel")).toString(), QStringLiteral("[pass_set]"));
        }
        router().pop();
        settle();
    }
    // Four of the five cases are sign-ups. The count has to be checked before the next page is
    // opened, because that one is a sign-up too and would add a fifth lookup.
    EXPECT_EQ(m_lookUps, 4) << "only sign-ups look up the public IP";

    // A code with dashes and blanks shows its digits.
    CompletionPageState& coded = openCompletion(extras({{"code", "12-34 56"}}));
    EXPECT_EQ(coded.code(), QStringLiteral("123456"));
    // editCode returns the cleaned text, so the letter is dropped from what the field shows as
    // well as from the stored code.
    EXPECT_EQ(coded.editCode(QStringLiteral("12a3")), QStringLiteral("123"));
}

TEST_F(CompletionPageTest, ReferralAndChannelFromTheInstallParameters)
{
    // The channel is in both sources and the referral code in the delayed one alone. This
    // separates the two rules: a known value is kept, and a missing one is filled from the delayed
    // read.
    m_knownParams = Json{{"channel", "start-ch"}};
    m_readParams = Json{{"u", "REF22"}, {"channel", "clip-ch"}};
    CompletionPageState& page = openCompletion({});
    EXPECT_EQ(page.referral(), QStringLiteral("REF22")) << "the clipboard's u fills an empty referral field";
    EXPECT_EQ(page.channel(), QStringLiteral("start-ch")) << "a channel kept from the start stays";
    router().pop();
    settle();

    // Now the other way round: the referral code is known at the start and the channel is not.
    // m_readParams still holds its values from above, so "clip-ch" fills the gap while "REF22" has
    // to give way to "REF1".
    m_knownParams = Json{{"u", "REF1"}};
    CompletionPageState& known = openCompletion({});
    EXPECT_EQ(known.referral(), QStringLiteral("REF1"));
    EXPECT_EQ(known.channel(), QStringLiteral("clip-ch"));
    router().pop();
    settle();

    CompletionPageState& given = openCompletion(extras({{"referral", "MINE"}}));
    // A referral given by the route goes before both sources, which at this point still offer
    // "REF1" and "REF22".
    EXPECT_EQ(given.referral(), QStringLiteral("MINE"));
}

TEST_F(CompletionPageTest, KindCorrectionsAndPhoneCountries)
{
    configure({{"phone_register_status", "false"}, {"username_register_status", "true"}, {"phone_countries", "CN|HK"}});
    const PhoneNumber us{QStringLiteral("+12025550100"), QStringLiteral("+1"), QStringLiteral("US")};
    // With phone sign-up off, the kind falls back to username if a name was handed over and to
    // e-mail if not. "fax" shows that an unknown kind follows the same path and is not an error.
    const struct {
        const char* what;
        RouteMap extra;
        const char* kind;
    } cases[] = {
        {"phone off, a username handed over", extras({{"accType", "phone"}, {"username", "newbie"}}), "username"},
        {"phone off, no username", extras({{"accType", "phone"}}), "email"},
        {"an unknown kind counts as none", extras({{"accType", "fax"}, {"username", "newbie"}}), "username"},
    };
    for (const auto& c : cases) {
        CompletionPageState& page = openCompletion(c.extra);
        EXPECT_EQ(page.kind(), QString::fromLatin1(c.kind)) << c.what;
        router().pop();
        settle();
    }
    configure({{"phone_countries", "CN|HK"}});
    CompletionPageState& username = openCompletion(extras({{"accType", "username"}, {"username", "newbie"}}));
    EXPECT_EQ(username.kind(), QStringLiteral("email")) << "username sign-up off";
    router().pop();
    settle();

    configure({{"phone_register_status", "on"}, {"phone_countries", "CN|HK"}});
    CompletionPageState& outside = openCompletion(extras({{"phone", RouteValue::object(us)}}));
    // No kind is given, so the handed phone number decides it. That holds even though US is
    // outside the list and the number itself is dropped; the code request page would start with
    // e-mail in this case.
    EXPECT_EQ(outside.kind(), QStringLiteral("phone"));
    EXPECT_EQ(outside.phone()->isoCode(), QStringLiteral("CN"));
    EXPECT_EQ(outside.phone()->text(), QString());
    EXPECT_EQ(outside.accountName(), QString());
    // The account name of a phone is the number without "+".
    outside.phone()->pickCountry(QStringLiteral("HK"));
    // Eight digits with the cursor after the last one. Together with the dial code of the country
    // just picked, they give "852" followed by "91234567".
    outside.phone()->edit(QStringLiteral("91234567"), 8);
    EXPECT_EQ(outside.accountName(), QStringLiteral("85291234567"));
}

TEST_F(CompletionPageTest, PasswordSetWithAPhoneEndsSignedInWithTheNewPassword)
{
    m_texts = {{QStringLiteral("email_or_phone"), QStringLiteral("E-mail or phone")}};
    // The code is asked for under the number as typed but kept with the prefix "86", so the last
    // argument names the entry to look up.
    const QString code = requestCode(QStringLiteral("pass_set"), QStringLiteral("13900000008"), std::nullopt,
                                     QStringLiteral("8613900000008"));
    const PhoneNumber number{QStringLiteral("+8613900000008"), QStringLiteral("+86"), QStringLiteral("CN")};
    // Pushed by hand, because openCompletion would also let the configuration load, and this test
    // needs to see the e-mail field before that happens.
    router().pushNamed(QStringLiteral("register"),
                       RouteValue(extras({{"type", "pass_set"}, {"accType", "phone"}, {"phone", RouteValue::object(number)},
                                          {"name", ""}, {"prev", "login"}})));
    settle();
    ASSERT_TRUE(m_page);
    CompletionPageState& page = *m_page;
    EXPECT_EQ(page.kind(), QStringLiteral("email"));
    EXPECT_EQ(page.email()->text(), QString()) << "filled once the configuration is loaded";
    runFor(1ms);
    // The dial code "+86" is taken off "+8613900000008", and the remaining digits appear in the
    // e-mail field as a user would have typed them.
    EXPECT_EQ(page.email()->text(), QStringLiteral("13900000008"));
    EXPECT_EQ(page.texts().value(QStringLiteral("accountLabel")).toString(), QStringLiteral("E-mail or phone"));
    EXPECT_EQ(m_lookUps, 0);

    page.editCode(code);
    page.editPassword(QStringLiteral("phone-pass-2"));
    page.enter(QStringLiteral("code"));
    EXPECT_TRUE(page.busy()) << "Enter in the code field submits a password set";
    runFor(10ms);
    // Two forms of the same number: the service receives it with the prefix, while the name
    // remembered for the next login, checked below, is the one shown in the field.
    EXPECT_EQ(lastBodyTo(kPasswordSetPath).value("name", ""), "8613900000008");
    ASSERT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(stored("username"), QStringLiteral("13900000008"));
    EXPECT_EQ(stored("password"), QStringLiteral("phone-pass-2"));
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(events("login"), 1);
    EXPECT_EQ(m_nodeReloads, 1);
    EXPECT_EQ(topDialogTexts(), std::make_pair(QStringLiteral("[pass_set_succuss_title]"), QStringLiteral("[pass_set_succuss_msg]")));
    root().pop(RouteValue(true));
    settle();
    EXPECT_TRUE(m_ads.empty()) << "no ad after a password set";
    EXPECT_EQ(topName(), QStringLiteral("home")) << "back behind the page named by prev";
}

TEST_F(CompletionPageTest, SignUpsByEmailPhoneAndUsernameEndInANewSession)
{
    // A Chinese number: the sign-in after the sign-up puts the service's prefix "86" first.
    const PhoneNumber cn{QStringLiteral("+8613900000011"), QStringLiteral("+86"), QStringLiteral("CN")};
    configure({{"phone_register_status", "on"}, {"username_register_status", "on"}, {"register_success_msg", "Welcome!"}});
    // name is the account name that is sent and that its code is kept under; storedName is what is
    // remembered for the login page. They differ for the phone, where the remembered number keeps
    // its "+".
    const struct {
        const char* kind;
        RouteMap extra;
        const char* name;
        const char* storedName;
    } cases[] = {
        {"email", extras({{"accType", "email"}, {"name", "fresh@example.com"}}), "fresh@example.com", "fresh@example.com"},
        {"phone", extras({{"accType", "phone"}, {"phone", RouteValue::object(cn)}}), "8613900000011", "+8613900000011"},
        {"username", extras({{"accType", "username"}, {"username", "fresh_user"}}), "fresh_user", "fresh_user"},
    };
    // The request, event and selection counters run on through the whole test, so after each
    // successful sign-up they have to equal the number of the round.
    int round = 0;
    for (const auto& c : cases) {
        ++round;
        if (h.model().isLoggedIn()) {
            h.run(h.model().logout());
            settle();
        }
        const QString code = requestCode(QStringLiteral("register"), QString::fromLatin1(c.name), QString::fromLatin1(c.kind));
        CompletionPageState& page = openCompletion(c.extra);
        ASSERT_EQ(page.kind(), QString::fromLatin1(c.kind));
        EXPECT_EQ(page.accountName(), QString::fromLatin1(c.name));
        page.editCode(code);
        page.editPassword(QStringLiteral("fresh-pass-1"));
        page.submit();
        // Follows the first press without any time passing, so the page is still busy. A second
        // request would put the sign-up count ahead of the round.
        page.submit();
        runFor(10ms);
        EXPECT_EQ(sentTo(kSignUpPath), round) << c.kind << ": a second press while busy sends nothing";
        ASSERT_TRUE(h.model().isLoggedIn()) << c.kind;
        EXPECT_TRUE(h.model().isNewUser()) << c.kind;
        EXPECT_TRUE(h.model().neverPurchased()) << c.kind;
        EXPECT_EQ(stored("username"), QString::fromLatin1(c.storedName)) << c.kind;
        EXPECT_EQ(stored("password"), QStringLiteral("fresh-pass-1")) << c.kind;
        EXPECT_EQ(events("sign_up"), round) << c.kind;
        EXPECT_EQ(m_selectionClears, round) << c.kind;
        EXPECT_EQ(topDialogTexts(), std::make_pair(QStringLiteral("[register_success_title]"), QStringLiteral("Welcome!")))
            << c.kind << ": the configured message";
        // Earlier rounds have left one ad each, so before the dialog closes there may be at most
        // round - 1 of them. Closing it with the main button adds the one for "signup".
        EXPECT_TRUE(m_ads.size() < static_cast<std::size_t>(round)) << "the ad waits for the dialog";
        root().pop(RouteValue(true));
        settle();
        EXPECT_EQ(m_ads.back(), QStringLiteral("signup"));
        EXPECT_EQ(topName(), QStringLiteral("home")) << c.kind << ": only the completion page closes";
    }
    // The choice goes out as the number 1. The fallback of 0 makes a body without the field fail.
    EXPECT_EQ(lastBodyTo(kSignUpPath).value("newsletter", 0), 1);
}

// A page closed while its call runs: the account is made or its password set all the same,
// so the name and the password are remembered and the configuration and the accesses are
// loaded; only the busy state, the dialogs and the node reload need the page. The login
// page then restores a password that signs in.
TEST_F(CompletionPageTest, ClosedBeforeTheReplyTheNewCredentialsAreRemembered)
{
    const struct {
        const char* what;
        const char* mode;
        const char* name;
        const char* password;
    } cases[] = {
        {"a sign-up", "register", "late@example.com", "late-pass-1"},
        {"a password set", "pass_set", "free@example.com", "free-pass-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signOut();
        // Older credentials are stored first, so finding the new ones below proves that they were
        // replaced and not merely that something was there.
        storeCredentials(QStringLiteral("old@example.com"), QStringLiteral("old-pass-1"));
        const QString mode = QString::fromLatin1(c.mode);
        const QString name = QString::fromLatin1(c.name);
        const QString code = requestCode(mode, name, mode == QLatin1String("register") ? std::optional<QString>(QStringLiteral("email"))
                                                                                       : std::nullopt);
        CompletionPageState& page = openCompletion(extras({{"type", c.mode}, {"name", c.name}}));
        page.editCode(code);
        page.editPassword(QString::fromLatin1(c.password));
        // Taken after the page has opened, since opening performs a reload of its own. The
        // difference checked below is then the reload that follows the account change.
        const int reloadsBefore = m_completionReloads;
        const int nodeReloadsBefore = m_nodeReloads;
        m_accessLoads.clear();
        page.submit();
        // Just long enough for the request to reach the store but not for a session to exist. The
        // page is closed in this gap; the two assertions below make sure that the gap was really
        // hit.
        runFor(1ms);
        ASSERT_EQ(sentTo(mode == QLatin1String("register") ? kSignUpPath : kPasswordSetPath), 1);
        ASSERT_FALSE(h.model().isLoggedIn()) << "the call is still under way";
        router().pop();
        settle();
        EXPECT_FALSE(m_page) << "the page is gone before the reply";
        runFor(10ms);
        ASSERT_TRUE(h.model().isLoggedIn());
        EXPECT_EQ(stored("username"), name);
        EXPECT_EQ(stored("password"), QString::fromLatin1(c.password));
        EXPECT_EQ(m_completionReloads, reloadsBefore + 1) << "the configuration reload runs";
        // Comparing the list with the session's token checks two things at once: the accesses were
        // loaded exactly once, and for the new session.
        EXPECT_EQ(m_accessLoads, std::vector<QString>{h.model().session()->token}) << "the accesses load";
        EXPECT_FALSE(topDialog());
        EXPECT_EQ(m_nodeReloads, nodeReloadsBefore) << "no node reload for a page that is gone";

        signOut();
        LoginPageState& login = open();
        EXPECT_EQ(login.account()->text(), name);
        EXPECT_EQ(login.password(), QString::fromLatin1(c.password));
        EXPECT_TRUE(login.passwordRestored());
        // The restored text alone would not prove much. Signing in with it shows that the
        // remembered password and the one held by the service are the same.
        login.submit();
        runFor(10ms);
        EXPECT_TRUE(h.model().isLoggedIn()) << "the restored password is the one the service holds";
        EXPECT_FALSE(topDialog());
    }
}

// A number of another country than the service's prefix: the sign-up signs in with the
// number it made the account with and remembers it whole; the login page restores it and,
// as for every typed number, sends the service's prefix before its digits.
TEST_F(CompletionPageTest, APhoneSignUpAbroadSignsInWithTheNumberItMade)
{
    configure({{"phone_register_status", "on"}, {"default_register_method", "phone"}, {"default_iso_code", "HK"},
               {"phone_countries", "CN|HK"}});
    // The real code request page is used because the test is about what happens to the number on
    // its way from that page through sign-up and sign-in.
    useCodeRequestPage();
    router().pushNamed(QStringLiteral("code"), RouteValue(extras({{"type", "register"}})));
    settle();
    runFor(1ms);
    ASSERT_TRUE(m_codePage && m_codePage->phoneChosen());
    // The typed text has nine characters with its blank, and the cursor stands at the end. The
    // blank is dropped and the dial code of the default country HK is put first: "852" and
    // "91234567".
    m_codePage->phone()->edit(QStringLiteral("9123 4567"), 9);
    ASSERT_EQ(m_codePage->currentContact(), QStringLiteral("85291234567"));
    m_codePage->send();
    runFor(1ms);
    if (topDialog())
        closeDialog();
    ASSERT_TRUE(m_page) << "the completion page opened";
    CompletionPageState& page = *m_page;
    // The millisecond before went to the send request. This one is for the completion page's own
    // configuration reload, which settles the kind.
    runFor(1ms);
    ASSERT_EQ(page.kind(), QStringLiteral("phone"));
    EXPECT_EQ(page.accountName(), QStringLiteral("85291234567"));
    page.editCode(QString::fromStdString(m_store->lastCode("85291234567", "signup").value_or("")));
    page.editPassword(QStringLiteral("abroad-pass-1"));
    page.submit();
    runFor(10ms);
    EXPECT_EQ(lastBodyTo(QStringLiteral("/api/v3/user/signin")).value("name", ""), "85291234567")
        << "the sign-in names the account as the sign-up made it";
    ASSERT_TRUE(h.model().isLoggedIn()) << topDialogTexts().second.toStdString();
    EXPECT_EQ(stored("username"), QStringLiteral("+85291234567")) << "the whole number, calling code first";
    closeDialog();
    EXPECT_EQ(topName(), QStringLiteral("home")) << "the completion page and the code page closed";

    // Signed out, the login page restores the number and sends it with the prefix.
    signOut();
    LoginPageState& login = open();
    EXPECT_EQ(login.account()->text(), QStringLiteral("+85291234567"));
    login.submit();
    runFor(10ms);
    const Json check = lastBodyTo(QStringLiteral("/api/v3/user/check-device-limit"));
    // The login page treats the restored text as a typed number: "+85291234567" loses its "+" and
    // gets "86" in front, while original_username keeps the text as it was. The sign-in straight
    // after the sign-up, checked above, has no such prefix. The test ends with this request and
    // expects nothing about a session.
    EXPECT_EQ(check.value("name", ""), "8685291234567");
    EXPECT_EQ(check.value("original_username", ""), "+85291234567");
}

TEST_F(CompletionPageTest, CountdownsOnVirtualTime)
{
    configure({{"username_register_status", "on"}});
    CompletionPageState& username = openCompletion(extras({{"accType", "username"}, {"username", "pic_user"}}));
    EXPECT_EQ(username.codeImage(), QUrl(QStringLiteral("qrc:/assets/images/code_placeholder.jpg")))
        << "no image code yet: the placeholder";
    // Lets the sending state from the opening run out; the reload button is shown only once
    // sending has ended and no countdown is running.
    runFor(1s);
    EXPECT_TRUE(username.reloadShown());
    username.resendCode();
    settle();
    // An image code can be renewed after two seconds, whereas the e-mail case below has to wait
    // sixty.
    EXPECT_EQ(username.countdown(), 2);
    EXPECT_TRUE(username.sending());
    EXPECT_FALSE(username.reloadShown());
    runFor(1ms);
    EXPECT_EQ(lastBodyTo(kSignUpCodePath).value("resend", false), true);
    EXPECT_FALSE(username.sending());
    EXPECT_TRUE(username.codeImage().toString().startsWith(QStringLiteral("data:image/png;base64,")))
        << "the image code the resend brought";
    runFor(1s);
    EXPECT_EQ(username.countdown(), 1);
    runFor(1s);
    EXPECT_EQ(username.countdown(), 0);
    EXPECT_TRUE(username.reloadShown());
    router().pop();
    settle();

    CompletionPageState& email = openCompletion(extras({{"name", "fresh@example.com"}}));
    // Called while the sending state from the opening is still running, which does not keep the
    // resend from going out.
    email.resendCode();
    runFor(1ms);
    EXPECT_EQ(email.countdown(), 60);
    EXPECT_EQ(email.texts().value(QStringLiteral("resendLabel")).toString(), QStringLiteral("60[second_unit]"));
    runFor(1s);
    EXPECT_EQ(email.texts().value(QStringLiteral("resendLabel")).toString(), QStringLiteral("59[second_unit]"));
    // One second has already passed, so 59 more complete the sixty and the label returns from the
    // remaining seconds to its plain text.
    runFor(59s);
    EXPECT_EQ(email.countdown(), 0);
    EXPECT_EQ(email.texts().value(QStringLiteral("resendLabel")).toString(), QStringLiteral("[code_resend]"));
    router().pop();
    settle();
    EXPECT_FALSE(m_page) << "the page and its timer are gone";
}

TEST_F(CompletionPageTest, ResendOverLimitKeepsTheCountdownOtherFailuresResetIt)
{
    // The title key is built from the mode and then the kind, "register" and "email". Giving a
    // text to this key alone shows that it is the one being looked up.
    m_texts = {{QStringLiteral("register_email_code_send_failed"), QStringLiteral("Mode then kind")}};
    m_store->setRefusal(toUtf8String(kSignUpCodePath), "over limit");
    CompletionPageState& page = openCompletion(extras({{"name", "fresh@example.com"}}));
    page.resendCode();
    runFor(1ms);
    EXPECT_EQ(topDialogTexts(), std::make_pair(QStringLiteral("Mode then kind"), QStringLiteral("[code_over_limit]")));
    EXPECT_EQ(page.countdown(), 60) << "over limit leaves the countdown running";
    runFor(1s);
    EXPECT_EQ(page.countdown(), 59);
    root().pop();
    settle();

    m_store->setRefusal(toUtf8String(kSignUpCodePath), "already exsited");
    // The countdown stands at 59 here and the request still goes out: resendCode itself does not
    // wait for zero. The failure then sets the countdown back, which makes the 0 below a real
    // change.
    page.resendCode();
    runFor(1ms);
    EXPECT_EQ(topDialogTexts().second, QStringLiteral("account_exist"));
    EXPECT_EQ(page.countdown(), 0) << "any other failure lets the code be asked for again";
    EXPECT_FALSE(page.sending());
}

TEST_F(CompletionPageTest, TheEnterOrder)
{
    std::vector<QString> focus;
    CompletionPageState& page = openCompletion(extras({{"name", "fresh@exa"}}));
    QObject::connect(&page, &CompletionPageState::focusRequested, [&focus](const QString& target) { focus.push_back(target); });
    page.email()->edit(QStringLiteral("fresh@"));
    ASSERT_FALSE(page.email()->suggestions().isEmpty());
    // The first Enter belongs to the open list of domains. It completes the address and must not
    // move the focus, or the user would leave the field without seeing what was filled in.
    page.email()->submit();
    EXPECT_TRUE(focus.empty()) << "Enter takes the highlighted domain and stays";
    EXPECT_TRUE(page.email()->text().startsWith(QStringLiteral("fresh@")));
    // Six is the length of "fresh@", so a longer text means that a domain was added.
    EXPECT_GT(page.email()->text().size(), 6);
    // Enters the completed address as typed text. The next submit then finds an address and no
    // choice to make, and asks for the password field.
    page.email()->edit(page.email()->text());
    page.email()->submit();
    page.enter(QStringLiteral("password"));
    page.enter(QStringLiteral("code"));
    page.enter(QStringLiteral("referral"));
    // The targets in order: e-mail leads to the password, the password to the code, the code to
    // the referral field, and that to the newsletter choice.
    EXPECT_EQ(focus, (std::vector<QString>{QStringLiteral("password"), QStringLiteral("code"), QStringLiteral("referral"),
                                           QStringLiteral("newsletter")}));
    EXPECT_FALSE(page.busy()) << "in a sign-up, Enter in the code field only moves on";
    page.enter(QStringLiteral("username"));
    EXPECT_TRUE(page.busy()) << "Enter in the username field submits";
    runFor(10ms);
    EXPECT_EQ(topDialogTexts().first, QStringLiteral("[register_failed]")) << "no code: refused before sending";
}

TEST_F(CompletionPageTest, FailuresAndAClosedPageShowNothingLate)
{
    CompletionPageState& page = openCompletion(extras({{"name", "free@example.com"}}));
    page.editCode(QStringLiteral("123456"));
    page.editPassword(QStringLiteral("whatever-1"));
    page.submit();
    runFor(10ms);
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(topDialogTexts(), std::make_pair(QStringLiteral("[register_failed]"), QStringLiteral("account_exist")));
    root().pop();
    settle();

    // A session change in flight drops the sign-up: busy ends, nothing is shown.
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), true);
    page.submit();
    runFor(10ms);
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(topDialog());
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), false);

    // Closed while the request runs: the account is made, but no dialog shows.
    const QString code = requestCode(QStringLiteral("register"), QStringLiteral("late@example.com"), QStringLiteral("email"));
    // Only the address and the code are replaced; the password typed at the top stays in the page
    // and is used for this sign-up.
    page.email()->setText(QStringLiteral("late@example.com"));
    page.editCode(code);
    page.submit();
    runFor(1ms);
    // The first request was refused for the existing account and this is the second. The dropped
    // attempt in between sent none, otherwise the count would be three.
    ASSERT_EQ(sentTo(kSignUpPath), 2);
    router().pop();
    settle();
    runFor(10ms);
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_FALSE(topDialog());
    EXPECT_TRUE(m_ads.empty());
    EXPECT_EQ(m_nodeReloads, 0) << "no node reload for a page that is gone";
}

} // namespace
} // namespace velmor::app::testing
