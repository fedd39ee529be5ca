// Sign-up, the password set with a code and the password change, the contact change and
// the username lookup, against the stand-in's account store: the checks that send nothing,
// the exact bodies, every refusal and its message, the sessions installed through the
// status refresh, and the calls dropped while a session is being installed.
#include "tests/account/account_calls_fixture.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_paths.h"

#include "app/account/model/input_rules.h"
#include "app/shell/desktop/app_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace velmor::app::testing {
namespace {

// Fixture for the tests that talk to the account store. A test runs a request function through
// `failureOf`, which yields the error message or nothing on success, or runs a model method
// through `h.run`. Both leave their requests in `m_sent`, so a test clears that list before the
// step whose traffic it counts, and `m_texts` holds the translations an error message is looked up
// in.
class SignUpCalls : public AccountCalls {
protected:
    ~SignUpCalls() override
    {
        // The tests override static `AppContext` state such as the source, the channel and the
        // device kind. Resetting it in the destructor keeps it out of the next test, even when an
        // ASSERT leaves the body early.
        AppContext::resetForTesting();
    }

    // A code for `name`, read from the store's outbox.
    QString codeFor(const QString& name, const char* mode = "register")
    {
        (void)h.run(sendVerificationCode(routine(), std::nullopt, std::nullopt, QString::fromLatin1(mode), name));
        // The store files a code under the name as it was sent and under a purpose. With mode
        // "pass_set", "13900000008" is looked up as "8613900000008" under "password_reset"; a
        // sign-up code is looked up under "signup" with the name as typed.
        const auto code = m_store->lastCode(toUtf8String(withPhonePrefixIf(mode, name)),
                                            std::string(mode) == "pass_set" ? "password_reset" : "signup");
        // A missing code is recorded as a failure and the caller goes on with an empty string: the
        // ASSERT macros return without a value, so they cannot be used in a function that returns
        // one.
        EXPECT_TRUE(code) << name.toStdString();
        return code ? QString::fromStdString(*code) : QString();
    }
    static QString withPhonePrefixIf(const char* mode, const QString& name)
    {
        // The mode is wrapped in a `std::string` because comparing two character pointers would
        // compare addresses. A username or an e-mail address passes unchanged in both modes.
        return std::string(mode) == "pass_set" && isPhoneNumber(name) ? withPhonePrefix(name) : name;
    }

    // Signs in through the model with the store's account; the installed session.
    User signedIn(const char* name, const char* password)
    {
        // Filled by the session callback, so an empty value after the run means that no session
        // was installed.
        std::optional<User> installed;
        h.run(h.model().signIn(QString::fromLatin1(name), QString::fromLatin1(password), std::nullopt,
                               [&installed](const User& session) { installed = session; }));
        EXPECT_TRUE(installed) << name;
        // Drops the requests of the sign-in itself, so the caller's counts and indexes into
        // `m_sent` start at its own first call.
        m_sent.clear();
        return installed.value_or(User{});
    }

    // Puts the arguments the tests vary first and gives the rest defaults. `signUpRequest` takes
    // them in another order, with the password and the name last; as several are plain strings, a
    // swap would still compile.
    QCoro::Task<User> signUp(const QString& name, const QString& code, const QString& password = QStringLiteral("new-pass-1"),
                             const QString& kind = QStringLiteral("email"), const QString& invitation = QString(),
                             bool newsletter = false, std::optional<QString> channel = std::nullopt)
    {
        return signUpRequest(routine(), kind, std::move(channel), code, invitation, newsletter, password, name);
    }
};

std::set<std::string> keysOf(const Json& body)
{
    // Comparing key sets catches a missing key and a surplus one alike, without fixing values that
    // depend on the machine, such as `device_model`.
    std::set<std::string> keys;
    for (const auto& [key, value] : body.items())
        keys.insert(key);
    return keys;
}

// The order shows in rows that break two rules at once. An empty password is also too short but
// answers with the required-fields key, and "12;4" is also no integer but answers with
// `invalid_character`, so the empty test comes before the length test and the character test
// before the code test.
TEST_F(SignUpCalls, SignUpChecksComeInOrderAndSendNothing)
{
    const QString name = QStringLiteral("new@example.com");
    const struct {
        const char* what;
        QString name;
        QString code;
        QString password;
        QString invitation;
        bool physical;
        const char* vmType;
        std::map<QString, QString> texts;
        const char* message;
    } cases[] = {
        {"no name", QString(), "123456", "pass-123", QString(), true, "0", {{"email_register_required_fields", "Fill in e-mail"}}, "Fill in e-mail"},
        {"no code", name, QString(), "pass-123", QString(), true, "0", {}, "register_required_fields"},
        {"no password", name, "123456", QString(), QString(), true, "0", {}, "register_required_fields"},
        {"referral character", name, "123456", "pass-123", "AB#12", true, "0", {}, "invalid_character"},
        {"code character", name, "12;4", "pass-123", QString(), true, "0", {}, "invalid_character"},
        {"short name", QStringLiteral("a@b.c"), "123456", "pass-123", QString(), true, "0",
         {{"register_account_invalid_length", "Sign-up names are 6 to 32"}}, "Sign-up names are 6 to 32"},
        {"long name", QString(33, u'n'), "123456", "pass-123", QString(), true, "0", {}, "account_invalid_length"},
        {"short password", name, "123456", "pass1", QString(), true, "0", {}, "pass_invalid_length"},
        {"long password", name, "123456", QString(33, u'p'), QString(), true, "0", {}, "pass_invalid_length"},
        {"code with a letter", name, "12a4", "pass-123", QString(), true, "0", {}, "verification_code_invalid"},
        // Off a physical device: the type-specific text only for a type other than "0".
        {"virtual, no type", name, "0042", "pass-123", QString(), false, "0",
         {{"invalid_registration_device_type", "Type {{type_code}}"}, {"invalid_registration_device", "Not on this device"}},
         "Not on this device"},
        {"virtual, typed", name, "0042", "pass-123", QString(), false, "7",
         {{"invalid_registration_device_type", "Type {{type_code}} refused"}}, "Type 7 refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole table instead of adding to it, so a text from an earlier row cannot
        // answer for this one.
        m_texts = c.texts;
        AppContext::setPhysicalDeviceForTesting(c.physical);
        AppContext::setVirtualMachineTypeForTesting(QString::fromLatin1(c.vmType));
        // Cleared per row, so a request that slips through is reported under the row that sent it.
        m_sent.clear();
        EXPECT_EQ(failureOf(signUp(c.name, c.code, c.password, QStringLiteral("email"), c.invitation)),
                  QString::fromUtf8(c.message));
        EXPECT_TRUE(m_sent.empty());
    }
    // On this platform the app runs on a physical device; "0042" reads as an integer.
    AppContext::resetForTesting();
    EXPECT_TRUE(AppContext::isPhysicalDevice());
    EXPECT_EQ(AppContext::virtualMachineType(), QStringLiteral("0"));
    m_texts.clear();
    // The local check and the store's refusal end in the same message, so the message alone cannot
    // tell them apart. The request count below does: "0042" passed the local check, and the store
    // refused it because it had issued no code for this name.
    EXPECT_EQ(failureOf(signUp(name, QStringLiteral("0042"))), QStringLiteral("verification_code_invalid"));
    ASSERT_EQ(m_sent.size(), 1u);
    // The code travels as text. Sent as a number it would arrive as 42 and lose its leading zeros.
    EXPECT_EQ(m_sent[0].body["code"], "0042");
}

// Same table method as for the sign-up, over four request functions. Where a row breaks two rules,
// the expected message shows which check runs first: the mismatch row uses two addresses of 5
// characters, so the length test would have refused them as well.
TEST_F(SignUpCalls, PasswordAndContactChecksComeInOrderAndSendNothing)
{
    // The contact the account has now. The "same" rows enter it again as the new one and must be
    // refused without a request.
    const std::optional<QString> current = QStringLiteral("old@example.com");
    const QString tok = QStringLiteral("standin-free-token");
    const auto passSet = [this](const char* code, QString password, QString username) {
        return failureOf(changePasswordRequest(routine(), QString::fromLatin1(code), std::move(password), std::move(username)));
    };
    const auto change = [this, &tok](QString password) { return failureOf(resetPassword(routine(), std::move(password), tok)); };
    // Takes the kind first to keep the rows readable, while `sendContactCode` takes the contact
    // first. `repeated` is the second entry of the address; the phone rows pass none.
    const auto sendCode = [this, &current, &tok](const char* kind, QString contact, std::optional<QString> repeated,
                                                  const char* password) {
        return failureOf(sendContactCode(routine(), std::move(contact), std::move(repeated), current,
                                         QString::fromLatin1(kind), QString::fromLatin1(password), tok));
    };
    const auto confirm = [this, &current, &tok](const char* kind, const char* code, QString contact, const char* password) {
        return failureOf(confirmContactCode(routine(), QString::fromLatin1(code), std::move(contact), current,
                                            QString::fromLatin1(kind), QString::fromLatin1(password), tok));
    };
    const QString email = QStringLiteral("new@example.com");
    const struct {
        const char* what;
        // The row stores a call, not its result. The call must run inside the loop, after
        // `m_texts` has been set for the row; run while the table is built, it would see the texts
        // of none of the rows.
        std::function<std::optional<QString>()> call;
        std::map<QString, QString> texts;
        const char* message;
    } cases[] = {
        // Password set: kind from the typed name, then the fields, characters, lengths, code.
        {"set: no code", [&] { return passSet("", "pass-123", QStringLiteral("free_user")); },
         {{"username_pass_set_required_fields", "Fill in name and code"}}, "Fill in name and code"},
        {"set: no name", [&] { return passSet("123456", "pass-123", QString()); }, {}, "register_required_fields"},
        {"set: character", [&] { return passSet("123456", "pa&ss-123", QStringLiteral("free_user")); }, {}, "invalid_character"},
        {"set: short name", [&] { return passSet("123456", "pass-123", QStringLiteral("abcde")); },
         {{"pass_set_account_invalid_length", "Names are 6 to 32"}}, "Names are 6 to 32"},
        {"set: short password", [&] { return passSet("123456", "pass1", QStringLiteral("free_user")); }, {}, "pass_invalid_length"},
        {"set: code", [&] { return passSet("12a4", "pass-123", QStringLiteral("free_user")); }, {}, "verification_code_invalid"},
        // Password change.
        {"change: empty", [&] { return change(QString()); }, {{"update_required_fields", "Fill in"}}, "Fill in"},
        {"change: character", [&] { return change(QStringLiteral("pass;123")); }, {}, "invalid_character"},
        {"change: short", [&] { return change(QStringLiteral("pass1")); }, {}, "pass_invalid_length"},
        {"change: long", [&] { return change(QString(33, u'p')); }, {}, "pass_invalid_length"},
        // Contact code.
        {"code: no password", [&] { return sendCode("email", email, email, ""); },
         {{"email_update_code_required_fields", "Fill in address and password"}}, "Fill in address and password"},
        {"code: no contact", [&] { return sendCode("phone", QString(), std::nullopt, "pw-123456"); }, {}, "update_required_fields"},
        {"code: character", [&] { return sendCode("email", QStringLiteral("a#b@example.com"), std::nullopt, "pw-123456"); }, {}, "invalid_character"},
        {"code: not an address", [&] { return sendCode("email", QStringLiteral("not-an-address"), QStringLiteral("not-an-address"), "pw-123456"); },
         {{"email_invalid", "Not an address"}}, "Not an address"},
        // A mismatch fails before the length test.
        {"code: mismatch", [&] { return sendCode("email", QStringLiteral("a@b.c"), QStringLiteral("a@b.d"), "pw-123456"); }, {}, "email_mismatch"},
        {"code: short", [&] { return sendCode("email", QStringLiteral("a@b.c"), QStringLiteral("a@b.c"), "pw-123456"); },
         {{"email_invalid_length", "6 to 32"}}, "6 to 32"},
        {"code: same", [&] { return sendCode("email", *current, *current, "pw-123456"); },
         {{"email_new_same_msg", "That is your address"}}, "That is your address"},
        // The phone has no repeated entry and no address test; its dial code counts.
        {"code: phone short", [&] { return sendCode("phone", QStringLiteral("86123"), std::nullopt, "pw-123456"); }, {}, "account_invalid_length"},
        // Confirmation.
        {"confirm: no code", [&] { return confirm("email", "", email, "pw-123456"); },
         {{"email_update_required_fields", "Fill in all"}}, "Fill in all"},
        {"confirm: character", [&] { return confirm("email", "12;456", email, "pw-123456"); }, {}, "invalid_character"},
        {"confirm: not an address", [&] { return confirm("email", "123456", QStringLiteral("nobody"), "pw-123456"); }, {}, "email_invalid"},
        {"confirm: long", [&] { return confirm("phone", "123456", QString(33, u'8'), "pw-123456"); }, {}, "account_invalid_length"},
        {"confirm: same", [&] { return confirm("email", "123456", *current, "pw-123456"); }, {}, "email_new_same_msg"},
        {"confirm: code", [&] { return confirm("email", "12a4", email, "pw-123456"); }, {}, "verification_code_invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_texts = c.texts;
        m_sent.clear();
        // Runs the row's call once. The lambdas hold references to locals of this test, which are
        // still alive here.
        EXPECT_EQ(c.call(), QString::fromUtf8(c.message));
        EXPECT_TRUE(m_sent.empty());
    }
    // A six-character phone contact, dial code included, is sent without its "+".
    m_texts.clear();
    (void)sendCode("phone", QStringLiteral("861234"), std::nullopt, "pw-123456");
    // The result of the call was discarded because the store's verdict does not matter here.
    // "86123" with 5 characters was refused locally in the table; "861234" with 6 must get
    // through, which one recorded request proves.
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].path, QStringLiteral("/api/v3/users/contact/verify/send"));
    EXPECT_EQ(m_sent[0].protocol, QStringLiteral("post"));
    // Compares the whole body, so sending the current contact or the repeated entry along would
    // fail the test too.
    EXPECT_EQ(m_sent[0].body, (Json{{"type", "phone"}, {"contact", "861234"}, {"password", "pw-123456"}, {"token", toUtf8String(tok)}}));
}

TEST_F(SignUpCalls, SignUpSendsItsExactBodyOnBothHostKinds)
{
    // Country and address are pinned through the seams, so the `country_code` and `ip` fields have
    // known values on whatever machine runs the test.
    accountSeams().detectedCountry = [] { return QStringLiteral("JP"); };
    accountSeams().effectivePublicIp = [] { return QStringLiteral("203.0.113.7"); };
    // One character over the limit of 200 for the source and the channel. The first row uses a
    // source of exactly 200, which must arrive whole; the second passes 201 for both and expects
    // 200 of each.
    const QString longText(201, u's');
    const struct {
        bool legacy;
        QString source;
        std::optional<QString> channel;
        QString invitation;
        bool newsletter;
    } cases[] = {
        {true, QString(200, u's'), std::nullopt, QString(), false},
        {false, longText, longText, QStringLiteral("FREE5001"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legacy ? "legacy" : "current");
        useLegacyHost(c.legacy);
        AppContext::setSource(c.source);
        // The fallback for a call that names no channel. The first row expects "web" in
        // `signupChannel`; in the second the channel passed to the call wins, cut to 200
        // characters.
        AppContext::setChannel(QStringLiteral("web"));
        m_sent.clear();
        (void)failureOf(signUp(QStringLiteral("body@example.com"), QStringLiteral("123456"), QStringLiteral("pass-123"),
                               QStringLiteral("email"), c.invitation, c.newsletter, c.channel));
        // No code was requested for this name, so the outcome of the sign-up is ignored and the
        // first request alone is examined. The ASSERT guards the index that follows.
        ASSERT_FALSE(m_sent.empty());
        const Json& body = m_sent[0].body;
        EXPECT_EQ(m_sent[0].path, c.legacy ? QStringLiteral("/light/dispatch/v2?cmd=signup_verify")
                                           : QStringLiteral("/api/v3/user/signup"));
        // The fields expected in both rows. `invitation_code` and `newsletter` are added to the
        // set just when the row supplies them, so sending either one empty or as zero would fail
        // the comparison.
        std::set<std::string> keys{"name", "password", "src", "code", "type", "signupChannel", "country_code", "ip",
                                   "device_model", "device_name", "device_os_version"};
        if (!c.invitation.isEmpty())
            keys.insert("invitation_code");
        if (c.newsletter)
            keys.insert("newsletter");
        EXPECT_EQ(keysOf(body), keys);
        EXPECT_EQ(body["name"], "body@example.com");
        EXPECT_EQ(body["password"], "pass-123");
        EXPECT_EQ(body["code"], "123456");
        EXPECT_EQ(body["type"], "email");
        EXPECT_EQ(body["src"], std::string(200, 's'));
        EXPECT_EQ(body["signupChannel"], c.channel ? std::string(200, 's') : std::string("web"));
        EXPECT_EQ(body["country_code"], "JP");
        EXPECT_EQ(body["ip"], "203.0.113.7");
        if (c.newsletter) {
            // The flag goes out as the number 1. When it is off the key is left out altogether, as
            // the first row checks.
            EXPECT_EQ(body["newsletter"], 1);
            EXPECT_EQ(body["invitation_code"], "FREE5001");
        }
    }
}

// Follows one account through the whole flow: code, sign-up, automatic sign-in, status refresh,
// then a separate sign-in with the same password. Requesting the code sends a request of its own,
// which is why `m_sent` is cleared after it and before the sign-up.
TEST_F(SignUpCalls, ASignUpInstallsANewNeverPurchasedUserWhoSignsInLater)
{
    useLegacyHost(true);
    m_device = "signup-device";
    const QString name = QStringLiteral("fresh@example.com");
    const QString code = codeFor(name);
    // The refresh marks the account before it installs the session: the user class is
    // already "new" while the session is being installed.
    std::optional<QString> classWhileInstalling;
    // Optional, so that a hook that was not called can be told from one that saw false. With a
    // plain bool a skipped refresh could not be recognised.
    std::optional<bool> neverPurchasedWhileInstalling;
    // The hook runs in the middle of the status refresh and copies what the model says at that
    // moment. Checking after the run alone would miss a model that installs the session first and
    // marks the user as new later.
    accountSeams().checkInStatus = [this, &classWhileInstalling, &neverPurchasedWhileInstalling] {
        classWhileInstalling = h.model().userClass();
        neverPurchasedWhileInstalling = h.model().neverPurchased();
    };
    m_sent.clear();
    std::optional<User> installed;
    const CallOutcome outcome = h.run(h.model().signUp(QStringLiteral("email"), std::nullopt, code, QString(), false,
                                                       QStringLiteral("fresh-pass-1"), name,
                                                       [&installed](const User& session) { installed = session; }));
    EXPECT_EQ(outcome, CallOutcome::Ran);
    ASSERT_TRUE(installed);
    EXPECT_EQ(classWhileInstalling, QStringLiteral("new"));
    EXPECT_EQ(neverPurchasedWhileInstalling, true);
    EXPECT_TRUE(h.model().isNewUser());
    EXPECT_TRUE(h.model().neverPurchased());
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(h.model().session()->name, name);
    EXPECT_EQ(h.model().session()->email, name);
    // Sign-up, then sign-in with the password just set, then the status refresh with the token
    // that sign-in returned. The sign-up reply itself does not provide the session.
    ASSERT_EQ(m_sent.size(), 3u);
    EXPECT_EQ(m_sent[0].path, QStringLiteral("/light/dispatch/v2?cmd=signup_verify"));
    EXPECT_EQ(m_sent[1].path, QStringLiteral("/light/dispatch/v2?cmd=signin"));
    EXPECT_EQ(m_sent[1].body["password"], "fresh-pass-1");
    EXPECT_EQ(m_sent[2].body["token"], toUtf8String(installed->token));
    // The marker must be gone once the session is installed. While it is set, further calls that
    // install a session are dropped, as the test on dropped calls shows.
    EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));

    // Later, signed out, the password signs in.
    h.model().setSession(std::nullopt);
    const User again = h.run(signInRequest(routine(), QStringLiteral("fresh-pass-1"), name));
    // A second sign-in gets a token of its own. The wrong password below must fail, so this
    // success really depends on the password stored at sign-up.
    EXPECT_NE(again.token, installed->token);
    EXPECT_EQ(failureOf(signInRequest(routine(), QStringLiteral("other-pass-1"), name)),
              QStringLiteral("login_credential_invalid"));

    // A username account keeps its kind and name.
    const QString username = QStringLiteral("fresh_name_1");
    (void)h.run(signUp(username, codeFor(username), QStringLiteral("name-pass-1"), QStringLiteral("username")));
    const User byName = h.run(signInRequest(routine(), QStringLiteral("name-pass-1"), username));
    // The kind is read from the store's own record, found by the token, which shows that the
    // "username" given at sign-up was kept on the account.
    EXPECT_EQ(m_store->user(toUtf8String(byName.token))["signup_type"], "username");
    EXPECT_EQ(byName.name, username);
}

// Walks through the store's refusals in an order that matters: the same code is offered again and
// again, and it has to survive the refusals to be answered as expired at the end.
TEST_F(SignUpCalls, TheStoreRefusesSignUpsByItsState)
{
    m_device = "busy-device";
    auto now = std::chrono::system_clock::now();
    // The store reads `now` through a reference, so adding to the variable moves its time at once
    // and the test need not wait for a code to expire.
    m_store->setClock([&now] { return now; });
    const QString name = QStringLiteral("state@example.com");
    const QString code = codeFor(name);
    // A code that is certain to be wrong: if the store happened to issue "000000", "000001" is
    // used instead. A fixed wrong code would fail the test now and then.
    const QString other = code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    EXPECT_EQ(failureOf(signUp(name, other)), QStringLiteral("verification_code_invalid"));
    EXPECT_EQ(failureOf(signUp(QStringLiteral("nocode@example.com"), QStringLiteral("123456"))),
              QStringLiteral("verification_code_invalid"));
    // The code is right here and the referral is not, so this refusal comes from the referral
    // alone.
    EXPECT_EQ(failureOf(signUp(name, code, QStringLiteral("new-pass-1"), QStringLiteral("email"), QStringLiteral("NOPE1"))),
              QStringLiteral("referral_code_invalid"));
    // The code belongs to another name, yet the answer is `account_exist`, so the store looks at
    // the existing account before it judges the code.
    EXPECT_EQ(failureOf(signUp(QStringLiteral("free@example.com"), code)), QStringLiteral("account_exist"));
    // Moves the time by exactly the lifetime. The clock stood still since the code was issued, so
    // this is the boundary itself, and a code as old as its lifetime already counts as expired.
    now += AccountEndpoints::kCodeLifetime;
    EXPECT_EQ(failureOf(signUp(name, code)), QStringLiteral("verification_code_expired"));

    // Three sign-ups from one device, then "over limit users".
    for (int i = 0; i < 3; ++i) {
        const QString next = QStringLiteral("limit%1@example.com").arg(i);
        EXPECT_FALSE(failureOf(signUp(next, codeFor(next), QStringLiteral("new-pass-1"), QStringLiteral("email"),
                                      QStringLiteral("FREE5001"))))
            << i;
    }
    const QString fourth = QStringLiteral("limit3@example.com");
    EXPECT_EQ(failureOf(signUp(fourth, codeFor(fourth))), QStringLiteral("device_registration_limit_reached"));
    m_device = "other-device";
    // Uses the code already in the outbox instead of asking for a new one. That it works from
    // another device shows that the limit belongs to the device and that the refused attempt did
    // not use up the code.
    EXPECT_FALSE(failureOf(signUp(fourth, m_store->lastCode(toUtf8String(fourth), "signup").value_or("").c_str())));
}

// Forces a reason on the endpoint and checks the message it turns into. A row with one text shows
// that its key is tried for that reason; a row without texts shows the key that is left at the end
// of the search.
TEST_F(SignUpCalls, EverySignUpAndPasswordReasonHasItsMessage)
{
    // Reasons are matched letter by letter. "Invalid Code" reaches the user unchanged while
    // "invalid code" is translated, and "already exsited" is a spelling the code matches, so it
    // must stay as it is. The endpoint matters too: "expired code" has a message for the sign-up
    // but passes through unchanged for the password set.
    const struct {
        const char* endpoint;
        const char* reason;
        std::map<QString, QString> texts;
        const char* message;
    } cases[] = {
        {"/api/v3/user/signup", "not found source", {{"referral_code_invalid", "Unknown referral"}}, "Unknown referral"},
        {"/api/v3/user/signup", "invalid code", {}, "verification_code_invalid"},
        {"/api/v3/user/signup", "already exsited", {{"register_account_exist", "Registered"}}, "Registered"},
        {"/api/v3/user/signup", "already existed", {{"email_exist", "Address taken"}}, "Address taken"},
        {"/api/v3/user/signup", "already exists", {}, "account_exist"},
        {"/api/v3/user/signup", "not active user", {{"email_inactive", "Inactive"}}, "Inactive"},
        {"/api/v3/user/signup", "not active user", {{"register_account_exist", "Registered"}}, "Registered"},
        // The suspicious keys fall through to the inactive ones, then the exists ones.
        {"/api/v3/user/signup", "suspicious activity", {{"register_account_suspicious_activity", "Held"}}, "Held"},
        {"/api/v3/user/signup", "suspicious activity", {{"account_inactive", "Inactive"}}, "Inactive"},
        {"/api/v3/user/signup", "suspicious activity", {}, "account_exist"},
        {"/api/v3/user/signup", "expired code", {{"verification_code_expired", "Expired"}}, "Expired"},
        {"/api/v3/user/signup", "over limit users", {}, "device_registration_limit_reached"},
        {"/api/v3/user/signup", "Invalid Code", {}, "Invalid Code"},
        {"/api/v3/user/change", "invalid code", {}, "verification_code_invalid"},
        {"/api/v3/user/change", "suspicious activity", {{"pass_set_account_suspicious_activity", "Held"}}, "Held"},
        {"/api/v3/user/change", "suspicious activity", {{"username_not_found", "No such name"}}, "No such name"},
        {"/api/v3/user/change", "not active user", {{"account_inactive", "Inactive"}}, "Inactive"},
        {"/api/v3/user/change", "not active user", {}, "account_not_found"},
        {"/api/v3/user/change", "not found", {{"pass_set_account_not_found", "Unknown"}}, "Unknown"},
        {"/api/v3/user/change", "not found email", {}, "account_not_found"},
        {"/api/v3/user/change", "not found phone", {}, "account_not_found"},
        {"/api/v3/user/change", "not found username", {}, "account_not_found"},
        {"/api/v3/user/change", "expired code", {}, "expired code"},
        {"/api/v3/users/password/reset", "invalid password", {{"password_invalid", "Too weak"}}, "Too weak"},
        {"/api/v3/users/password/reset", "already exsited", {{"pass_new_same_msg", "Same as before"}}, "Same as before"},
        {"/api/v3/users/password/reset", "already existed", {}, "pass_new_same_msg"},
        {"/api/v3/users/password/reset", "already exists", {}, "pass_new_same_msg"},
        {"/api/v3/users/password/reset", "timeout", {}, "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " " + c.reason);
        m_texts = c.texts;
        // Removes the reason forced for the previous row, so no row runs with a refusal left over
        // on another endpoint.
        m_store->clearRefusals();
        m_store->setRefusal(c.endpoint, c.reason);
        const std::string endpoint = c.endpoint;
        // Picks the call that reaches the row's endpoint, with the password reset as the remaining
        // case. The arguments must pass the local checks, such as an integer code and names of 6
        // to 32 characters; otherwise the store would not be asked and its reason not seen.
        const auto failure = endpoint == "/api/v3/user/signup"
                                 ? failureOf(signUp(QStringLiteral("r@example.com"), QStringLiteral("123456")))
                             : endpoint == "/api/v3/user/change"
                                 ? failureOf(changePasswordRequest(routine(), QStringLiteral("123456"),
                                                                   QStringLiteral("pass-123"), QStringLiteral("free_user")))
                                 : failureOf(resetPassword(routine(), QStringLiteral("pass-123"), QStringLiteral("standin-free-token")));
        EXPECT_EQ(failure, QString::fromUtf8(c.message));
    }
    // No reason: no message of its own, the model shows the unexpected error.
    m_texts = {{"unexpected_error", "Something went wrong"}};
    m_store->setRefusal("/api/v3/user/signup", std::nullopt);
    std::optional<QString> shown;
    // Goes through the model because the fallback text is the model's work. The request function
    // on its own has no message for a refusal without a reason.
    h.run(h.model().signUp(QStringLiteral("email"), std::nullopt, QStringLiteral("123456"), QString(), false,
                           QStringLiteral("pass-123"), QStringLiteral("r@example.com"), {},
                           [&shown](std::exception_ptr e) { shown = errorMessageOf(e); }));
    EXPECT_EQ(shown, QStringLiteral("Something went wrong"));
    // A failed sign-up must lift the marker as well, or later calls that install a session would
    // be dropped.
    EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));
}

// The number is typed without its dial code. The test follows it through the code request, the
// password set and the sign-in, where the store knows the account by the prefixed form.
TEST_F(SignUpCalls, APasswordSetSendsThePrefixedNameAndSignsInWithIt)
{
    useLegacyHost(true);
    const QString code = codeFor(QStringLiteral("13900000008"), "pass_set");
    m_sent.clear();
    std::optional<User> installed;
    const CallOutcome outcome = h.run(h.model().setPasswordWithCode(code, QStringLiteral("phone-pass-2"),
                                                                    QStringLiteral("13900000008"),
                                                                    [&installed](const User& session) { installed = session; }));
    EXPECT_EQ(outcome, CallOutcome::Ran);
    ASSERT_TRUE(installed);
    ASSERT_EQ(m_sent.size(), 3u);
    EXPECT_EQ(m_sent[0].path, QStringLiteral("/light/dispatch/v2?cmd=change"));
    // `name` carries the number with its dial code, `original_username` what was typed, and `type`
    // follows from the typed name. The whole body is compared, so an extra field would fail.
    EXPECT_EQ(m_sent[0].body, (Json{{"name", "8613900000008"}, {"password", "phone-pass-2"}, {"type", "phone"},
                                    {"original_username", "13900000008"}, {"code", toUtf8String(code)}}));
    EXPECT_EQ(m_sent[1].path, QStringLiteral("/light/dispatch/v2?cmd=signin"));
    // The automatic sign-in must use the prefixed name; the typed one is not what the account is
    // called in the store.
    EXPECT_EQ(m_sent[1].body["name"], "8613900000008");
    EXPECT_FALSE(m_sent[2].body.contains("devices"));
    EXPECT_EQ(h.model().session()->token, installed->token);
    // Setting a password goes through the same sign-in and refresh as a sign-up but must not mark
    // the account as new.
    EXPECT_FALSE(h.model().isNewUser());
    EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));
    // The old password is refused from now on, so the store really replaced it.
    EXPECT_EQ(failureOf(signInRequest(routine(), QStringLiteral("phone-pass-1"), QStringLiteral("8613900000008"))),
              QStringLiteral("login_credential_invalid"));

    // The store's refusals: another code, an unknown account, an inactive one.
    EXPECT_EQ(failureOf(changePasswordRequest(routine(), QStringLiteral("999999") == code ? QStringLiteral("999998")
                                                                                           : QStringLiteral("999999"),
                                              QStringLiteral("phone-pass-3"), QStringLiteral("13900000008"))),
              QStringLiteral("verification_code_invalid"));
    // The code was issued for another account. The answer is still `account_not_found` and not a
    // wrong code, so the account is looked up first.
    EXPECT_EQ(failureOf(changePasswordRequest(routine(), code, QStringLiteral("pass-123"), QStringLiteral("nobody_here"))),
              QStringLiteral("account_not_found"));
    // An inactive account ends in the same key as an unknown one because this test sets no texts.
    // With a text for `account_inactive`, that one would be shown, as the table of reasons checks.
    EXPECT_EQ(failureOf(changePasswordRequest(routine(), code, QStringLiteral("pass-123"), QStringLiteral("inactive_user"))),
              QStringLiteral("account_not_found"));
}

TEST_F(SignUpCalls, APasswordChangeKeepsTheSessionAndAnEndedTokenEndsIt)
{
    const User session = signedIn("regular_user", "regular-pass-1");
    // Both callbacks write into one list, which checks that they ran and in which order: "done"
    // comes before "success".
    std::vector<std::string> order;
    h.run(h.model().changePassword(QStringLiteral("regular-pass-2"), [&order] { order.push_back("done"); },
                                   [&order] { order.push_back("success"); }));
    EXPECT_EQ(order, (std::vector<std::string>{"done", "success"}));
    // A single request: unlike setting a password with a code, the change neither signs in again
    // nor refreshes the status, and the session keeps its token.
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].path, QStringLiteral("/api/v3/users/password/reset"));
    EXPECT_EQ(m_sent[0].protocol, QStringLiteral("post"));
    EXPECT_EQ(m_sent[0].body, (Json{{"new_password", "regular-pass-2"}, {"token", toUtf8String(session.token)}}));
    EXPECT_EQ(h.model().session()->token, session.token);
    // Used as a probe for the new password: the store accepts it for this account, so the change
    // took effect there.
    EXPECT_FALSE(failureOf(checkDeviceLimit(routine(), QStringLiteral("regular-pass-2"), QStringLiteral("regular_user"))));

    // The store refuses the current password and its list of weak ones.
    const struct {
        const char* password;
        const char* message;
    } refused[] = {{"regular-pass-2", "pass_new_same_msg"}, {"12345678", "password_invalid"}};
    for (const auto& r : refused) {
        order.clear();
        std::optional<QString> failed;
        h.run(h.model().changePassword(QString::fromLatin1(r.password), [&order] { order.push_back("done"); },
                                       [&order] { order.push_back("success"); },
                                       [&failed](std::exception_ptr e) { failed = errorMessageOf(e); }));
        EXPECT_EQ(failed, QString::fromLatin1(r.message)) << r.password;
        // "done" is also called on failure, while "success" is not. Code that ends a busy state
        // therefore belongs in "done".
        EXPECT_EQ(order, std::vector<std::string>{"done"});
    }

    // Without a session the token is empty.
    h.model().setSession(std::nullopt);
    m_sent.clear();
    // Shows two things: the callbacks can be left out, and the missing session does not stop the
    // request. The `token` key is still part of the body.
    h.run(h.model().changePassword(QStringLiteral("regular-pass-3")));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].body["token"], "");

}

// On the app's router: a password change with a token the service ended shows the
// device-logged-out dialog instead of an error.
class EndedTokenTest : public AppRouterTest {
protected:
    EndedTokenTest()
    {
        h.start();
        // Answers requests from the in-process store instead of a network. A request without a
        // body is passed on as an empty object, so the store gets a JSON object in both cases.
        h.useRoutine([this](QString path, RequestOptions options) {
            return test::answerInProcess(&m_store, std::move(path), options.body.value_or(Json::object()));
        });
        // Wraps the key in brackets instead of translating it, so a title on screen reveals which
        // key it was looked up with.
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        // Brings the router to "/" and lets pending work finish before the test body starts, so
        // the dialog found later is the one the test itself caused.
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }

    // Built on the clock of the router fixture, so the harness and the shell share one time and
    // `m_clock.advance` moves both.
    AccountHarness h{m_clock};
    AccountEndpoints m_store{test::readFixtureFile(velmor::test::paths::usersFixture())};
};

TEST_F(EndedTokenTest, APasswordChangeOnAnEndedTokenShowsTheDeviceLoggedOutDialog)
{
    std::optional<User> session;
    h.run(h.model().signIn(QStringLiteral("free_user"), QStringLiteral("free-pass-1"), std::nullopt,
                           [&session](const User& installed) { session = installed; }));
    ASSERT_TRUE(session);
    // Ends the token in the store directly, behind the model's back. The model still holds the
    // session and sends the dead token with its next call, which is the situation under test. The
    // store is given the token together with its id, taken from the session data.
    const Json ended = m_store.answer("/api/v3/user/token/delete", "",
                                      Json{{"token", toUtf8String(session->token)}, {"tid", session->data["token"]["id"]}});
    ASSERT_EQ(ended["status"], "ok");
    bool errorCalled = false;
    bool done = false;
    h.run(h.model().changePassword(QStringLiteral("free-pass-2"), [&done] { done = true; }, {},
                                   [&errorCalled](std::exception_ptr) { errorCalled = true; }));
    // No time passes, but work scheduled without a delay gets its turn, and `settle` then lets the
    // dialog appear before it is looked for.
    m_clock.advance(std::chrono::milliseconds(0));
    settle();
    EXPECT_TRUE(done);
    // The ended token is reported through the dialog alone. If the error callback ran too, the
    // user would be told twice. "done" still runs, so the caller can end its busy state.
    EXPECT_FALSE(errorCalled);
    EXPECT_TRUE(h.model().invalidSessionDialogShown());
    const auto dialog = topDialog();
    // The cast is made on a dialog that exists, and a missing dialog or another kind of page both
    // give null. The ASSERT then ends the test before the title is read.
    auto* state = dialog ? qobject_cast<ShellDialogState*>(dialog->pageState()) : nullptr;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title(), QStringLiteral("[device_logged_out_title]"));
}

// Takes the contact change through both steps of the model: asking for the code, then confirming
// it, with the refusals of an unchanged address in between.
TEST_F(SignUpCalls, AConfirmedContactChangeInstallsTheRefreshedSession)
{
    const User session = signedIn("free_user", "free-pass-1");
    const QString address = QStringLiteral("free.new@example.com");
    std::vector<std::string> order;
    h.run(h.model().requestContactCode(address, QStringLiteral("email"), QStringLiteral("free-pass-1"), address,
                                       [&order] { order.push_back("done"); }, [&order] { order.push_back("success"); }));
    EXPECT_EQ(order, (std::vector<std::string>{"done", "success"}));
    ASSERT_EQ(m_sent.size(), 1u);
    // The address was entered twice and the current one is known, but neither the second entry nor
    // the old address is sent; they serve the local checks.
    EXPECT_EQ(m_sent[0].body, (Json{{"type", "email"}, {"contact", toUtf8String(address)}, {"password", "free-pass-1"},
                                    {"token", toUtf8String(session.token)}}));
    // Contact codes are filed under the new address and the purpose "contact", apart from the
    // codes for sign-up and password reset.
    const auto code = m_store->lastCode(toUtf8String(address), "contact");
    ASSERT_TRUE(code);
    EXPECT_EQ(m_store->outboxJson().back()["contact_type"], "email");

    // The same address as the current one fails both steps without a request.
    m_sent.clear();
    std::optional<QString> failed;
    const auto onError = [&failed](std::exception_ptr e) { failed = errorMessageOf(e); };
    // The test passes no current address, yet the model refuses this one: it takes the current
    // address from its own session.
    h.run(h.model().requestContactCode(QStringLiteral("free@example.com"), QStringLiteral("email"),
                                       QStringLiteral("free-pass-1"), QStringLiteral("free@example.com"), {}, {}, onError));
    EXPECT_EQ(failed, QStringLiteral("email_new_same_msg"));
    // Both steps fail with the same message. Without the reset, the second check would pass on the
    // value left by the first.
    failed.reset();
    // Mind the order: here the code comes first and there is no repeated entry, while
    // `requestContactCode` starts with the address and takes the repetition after the password.
    h.run(h.model().changeContact(QString::fromStdString(*code), QStringLiteral("free@example.com"),
                                  QStringLiteral("email"), QStringLiteral("free-pass-1"), {}, {}, onError));
    EXPECT_EQ(failed, QStringLiteral("email_new_same_msg"));
    EXPECT_TRUE(m_sent.empty());

    order.clear();
    std::optional<User> installed;
    const CallOutcome outcome = h.run(h.model().changeContact(
        QString::fromStdString(*code), address, QStringLiteral("email"), QStringLiteral("free-pass-1"),
        [&order] { order.push_back("done"); },
        [&order, &installed](const User& changed) {
            order.push_back("success");
            installed = changed;
        }));
    EXPECT_EQ(outcome, CallOutcome::Ran);
    EXPECT_EQ(order, (std::vector<std::string>{"done", "success"}));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->email, address);
    EXPECT_EQ(h.model().session()->email, address);
    // The name stays, because this account is named by a username and not by its contact. The next
    // test covers an account named by its number.
    EXPECT_EQ(h.model().session()->name, QStringLiteral("free_user"));
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0].path, QStringLiteral("/api/v3/users/contact/verify/confirm"));
    EXPECT_EQ(m_sent[0].body["code"], *code);
    // The refresh after the confirmation uses the token the session had before: a contact change
    // brings new account data, not a new sign-in.
    EXPECT_EQ(m_sent[1].body["token"], toUtf8String(session.token));
    EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));
}

TEST_F(SignUpCalls, TheStoreJudgesContactChangesAndRenamesAContactAccount)
{
    const User session = signedIn("free_user", "free-pass-1");
    const QString tok = session.token;
    // Enters the address twice so that the mismatch test passes, and gives no current contact, so
    // the comparison with the old one cannot answer in the store's place.
    const auto sendCode = [this, &tok](const char* contact, const char* password) {
        return failureOf(sendContactCode(routine(), QString::fromLatin1(contact), QString::fromLatin1(contact), std::nullopt,
                                         QStringLiteral("email"), QString::fromLatin1(password), tok));
    };
    EXPECT_EQ(sendCode("mine@example.com", "wrong-pass-1"), QStringLiteral("password_invalid"));
    EXPECT_EQ(sendCode("regular@example.com", "free-pass-1"), QStringLiteral("account_exist"));
    // One code is allowed from here on. The attempt with the wrong password does not count: the
    // next call for the same address still succeeds, and the one after it is refused.
    m_store->setCodeLimit(1);
    EXPECT_FALSE(sendCode("mine@example.com", "free-pass-1"));
    EXPECT_EQ(sendCode("mine@example.com", "free-pass-1"), QStringLiteral("over limit"));
    const std::string code = m_store->lastCode("mine@example.com", "contact").value_or("");
    // Chosen to differ from the issued code whatever that was: "111111", or "222222" if the store
    // issued "111111".
    const QString other = QString::fromStdString(code == "111111" ? "222222" : "111111");
    EXPECT_EQ(failureOf(confirmContactCode(routine(), other, QStringLiteral("mine@example.com"), std::nullopt,
                                           QStringLiteral("email"), QStringLiteral("free-pass-1"), tok)),
              QStringLiteral("verification_code_invalid"));
    // Code and password are right and the token is not, so the refusal is about the token. Its
    // reason has no message of its own here and arrives unchanged.
    EXPECT_EQ(failureOf(confirmContactCode(routine(), QString::fromStdString(code), QStringLiteral("mine@example.com"),
                                           std::nullopt, QStringLiteral("email"), QStringLiteral("free-pass-1"),
                                           QStringLiteral("ended-token"))),
              QStringLiteral("invalid token"));

    // An account named by its phone number takes the new number as its name too.
    m_store->setCodeLimit(5);
    // Replaces the session in the model, but the calls below do not depend on that: they pass the
    // token and the current number of this account explicitly.
    const User phone = signedIn("8613900000008", "phone-pass-1");
    ASSERT_FALSE(failureOf(sendContactCode(routine(), QStringLiteral("8613900000099"), std::nullopt, phone.phone,
                                           QStringLiteral("phone"), QStringLiteral("phone-pass-1"), phone.token)));
    const std::string phoneCode = m_store->lastCode("8613900000099", "contact").value_or("");
    ASSERT_FALSE(failureOf(confirmContactCode(routine(), QString::fromStdString(phoneCode), QStringLiteral("8613900000099"),
                                              phone.phone, QStringLiteral("phone"), QStringLiteral("phone-pass-1"),
                                              phone.token)));
    // Read from the store with the token from before the change, which is still valid afterwards.
    const Json account = m_store->user(toUtf8String(phone.token));
    EXPECT_EQ(account["user"]["phone"], "8613900000099");
    EXPECT_EQ(account["user"]["name"], "8613900000099");
}

TEST_F(SignUpCalls, EveryContactReasonHasItsMessage)
{
    // Each reason is forced on both steps, and the last two fields hold what each step shows. They
    // differ in two places: the timeouts of a server are translated when a code is sent and passed
    // through on confirmation, and "invalid code" is translated on confirmation and passed through
    // on sending.
    const struct {
        const char* reason;
        std::map<QString, QString> texts;
        const char* code;
        const char* confirm;
    } cases[] = {
        {"already exsited", {{"phone_exist", "Number taken"}}, "Number taken", "Number taken"},
        {"already existed", {}, "account_exist", "account_exist"},
        {"already exists", {}, "account_exist", "account_exist"},
        {"not found", {{"phone_not_found", "No such number"}}, "No such number", "No such number"},
        {"not found email", {}, "account_not_found", "account_not_found"},
        {"not found phone", {}, "account_not_found", "account_not_found"},
        {"not found username", {}, "account_not_found", "account_not_found"},
        {"invalid email", {{"phone_not_accepted", "Refused"}}, "Refused", "Refused"},
        {"invalid phone", {}, "account_not_accepted", "account_not_accepted"},
        {"invalid username", {}, "account_not_accepted", "account_not_accepted"},
        {"invalid password", {{"password_invalid", "Wrong password"}}, "Wrong password", "Wrong password"},
        {"email server timeout", {{"phone_verification_server_timeout", "Slow"}}, "Slow", "email server timeout"},
        {"phone server timeout", {}, "verification_server_timeout", "phone server timeout"},
        {"sms server timeout", {}, "verification_server_timeout", "sms server timeout"},
        {"server timeout", {}, "verification_server_timeout", "server timeout"},
        {"timeout", {}, "verification_server_timeout", "timeout"},
        {"invalid code", {{"verification_code_invalid", "Wrong code"}}, "invalid code", "Wrong code"},
        // "over limit" reaches the view unchanged.
        {"over limit", {{"code_over_limit", "Too many"}}, "over limit", "over limit"},
    };
    // A phone contact, which is why the specific keys in the table start with "phone_". Its 13
    // digits pass the local checks, so each call reaches the forced refusal.
    const QString contact = QStringLiteral("8613900000077");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        m_texts = c.texts;
        // Both refusals are overwritten on each pass, so nothing from the previous row remains and
        // no clearing is needed.
        m_store->setRefusal("/api/v3/users/contact/verify/send", c.reason);
        m_store->setRefusal("/api/v3/users/contact/verify/confirm", c.reason);
        EXPECT_EQ(failureOf(sendContactCode(routine(), contact, std::nullopt, std::nullopt, QStringLiteral("phone"),
                                            QStringLiteral("pw-123456"), QStringLiteral("t"))),
                  QString::fromUtf8(c.code));
        EXPECT_EQ(failureOf(confirmContactCode(routine(), QStringLiteral("123456"), contact, std::nullopt,
                                               QStringLiteral("phone"), QStringLiteral("pw-123456"), QStringLiteral("t"))),
                  QString::fromUtf8(c.confirm));
    }
}

// The answer depends on the device and not on a session: no test step signs in here.
TEST_F(SignUpCalls, TheLookupListsTheNamesOfThisDeviceWithMaskedOnes)
{
    m_device = "5ad0e1c0ffee4d0b9a7e2f1c3b4d5e6f";
    std::optional<QStringList> names;
    h.run(h.model().recoverUsernames([&names](const QStringList& list) { names = list; }));
    ASSERT_TRUE(names);
    // The order of the list is checked as well. The last entry comes masked, with its first and
    // last letter around a run of bullets, and must reach the callback unaltered.
    EXPECT_EQ(*names, (QStringList{QStringLiteral("free_user"), QStringLiteral("regular_user"), QStringLiteral("vip_user"),
                                   QStringLiteral("expired_user"), QStringLiteral("a\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022r")}));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].path, QStringLiteral("/api/v3/users/contact/get"));
    EXPECT_EQ(m_sent[0].protocol, QStringLiteral("post"));
    // The device is not part of the body. The store learns it outside the body, from `m_device`,
    // and changing that alone gives another list below.
    EXPECT_EQ(m_sent[0].body, Json::object());

    m_device = "phone-9";
    EXPECT_EQ(h.run(recoverUsernames(routine())), QStringList{QStringLiteral("full_user")});
    // A reply without the list is an empty list; a refusal goes to the error callback.
    const QString path = QStringLiteral("/api/v3/users/contact/get");
    // A canned reply set on the harness's service. The next call must use that service's routine;
    // the fixture's own `routine()` would ask the store and get the real list.
    h.m_service.reply(path, Json{{"data", {{"status", "ok"}}}});
    EXPECT_EQ(h.run(recoverUsernames(h.m_service.routine())), QStringList());
    m_store->setRefusal("/api/v3/users/contact/get", "busy");
    std::optional<QString> failed;
    // Without a success callback the error must still be delivered, and a reason without a
    // translation arrives as it is.
    h.run(h.model().recoverUsernames({}, [&failed](std::exception_ptr e) { failed = errorMessageOf(e); }));
    EXPECT_EQ(failed, QStringLiteral("busy"));
}

// Covers the guard around installing a session: sign-up, password set with a code and contact
// change each end in one, so two of them at once could overwrite each other's result.
TEST_F(SignUpCalls, CallsThatInstallASessionAreDroppedWhileOneIsBeingInstalled)
{
    // Set by hand to stand for a running installation, so the test needs no second call in
    // progress.
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), true);
    bool called = false;
    // The three callbacks share one flag. A dropped call is silent: it runs neither its success,
    // its error nor its "done" callback, and the return value `NotRun` is how the caller finds
    // out.
    const auto onSession = [&called](const User&) { called = true; };
    const auto onError = [&called](std::exception_ptr) { called = true; };
    const auto onDone = [&called] { called = true; };
    EXPECT_EQ(h.run(h.model().signUp(QStringLiteral("email"), std::nullopt, QStringLiteral("123456"), QString(), false,
                                     QStringLiteral("pass-123"), QStringLiteral("drop@example.com"), onSession, onError)),
              CallOutcome::NotRun);
    EXPECT_EQ(h.run(h.model().setPasswordWithCode(QStringLiteral("123456"), QStringLiteral("pass-123"),
                                                  QStringLiteral("free_user"), onSession, onError)),
              CallOutcome::NotRun);
    EXPECT_EQ(h.run(h.model().changeContact(QStringLiteral("123456"), QStringLiteral("drop@example.com"),
                                            QStringLiteral("email"), QStringLiteral("pass-123"), onDone, onSession, onError)),
              CallOutcome::NotRun);
    EXPECT_TRUE(m_sent.empty());
    EXPECT_FALSE(called);
    // A dropped call must leave the marker alone. Clearing it would lift the guard of the
    // installation that is still running.
    EXPECT_TRUE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));
}

TEST_F(SignUpCalls, TheAttributionHookCompletesAtOnce)
{
    auto logging = logAttributionEvent(Json{{"af_registration_method", "email"}});
    // Checked straight after the call, without running the harness, so a caller that awaits the
    // hook is not held up by it.
    EXPECT_TRUE(logging.isReady());
}

} // namespace
} // namespace velmor::app::testing
