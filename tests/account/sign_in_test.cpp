// Sign-in with the device-limit check, verification codes and username suggestions, walked
// against the stand-in's account store on hosts of the current and of the legacy kind: what
// is sent (and what is not), the device list, the refusals and their messages, the image
// codes the account model keeps, and a sign-in dropped while a session is being installed.
#include "tests/account/account_calls_fixture.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velmor::app::testing {
namespace {

// Each row gives the pre-check's message and the sign-in request's failure. An absent `signIn`
// means that the request does go out: the rows with "#" and ";" are stopped by the pre-check
// alone, while an empty name or password is refused by both.
TEST_F(AccountCalls, RequiredFieldsAndInvalidCharactersSendNothing)
{
    const struct {
        const char* username;
        const char* password;
        const char* precheck;
        std::optional<QString> signIn;
    } cases[] = {
        {"", "secret-1", "Enter your account and password", QStringLiteral("Enter your account and password")},
        {"free_user", "", "Enter your account and password", QStringLiteral("Enter your account and password")},
        {"free#user", "free-pass-1", "Remove # & ;", std::nullopt},
        {"free_user", "pa;ss", "Remove # & ;", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username + std::string("/") + c.password);
        // The log of sent requests is emptied for each row, so that the counts below speak of this
        // row's calls only. The pre-check has sent nothing by the time the sign-in request runs,
        // which makes the expected count exactly one.
        m_sent.clear();
        EXPECT_EQ(failureOf(checkDeviceLimit(routine(), QString::fromUtf8(c.password), QString::fromUtf8(c.username))),
                  QString::fromUtf8(c.precheck));
        EXPECT_TRUE(m_sent.empty());
        // The sign-in request leaves the character test to its callers.
        const auto signIn = failureOf(signInRequest(routine(), QString::fromUtf8(c.password), QString::fromUtf8(c.username)));
        if (c.signIn) {
            EXPECT_EQ(signIn, c.signIn);
            EXPECT_TRUE(m_sent.empty());
        } else {
            EXPECT_EQ(m_sent.size(), 1u);
        }
    }
    // The kind fills the required-fields keys.
    m_texts[QStringLiteral("phone_login_required_fields")] = QStringLiteral("Enter your phone password");
    // The name is judged even though the password is empty: 13900000008 is a phone number, so the
    // text under the phone key is used instead of the general one seen in the rows above.
    EXPECT_EQ(failureOf(checkDeviceLimit(routine(), QString(), QStringLiteral("13900000008"))),
              QStringLiteral("Enter your phone password"));
}

// An `original` is expected just where the name sent differs from the name typed. 13900000008 goes
// out as 8613900000008 with the typed form beside it; 8613900000008 has its prefix already, is
// left alone and needs no original.
TEST_F(AccountCalls, ThePhonePrefixAndTheTypedNameOnBothHostKinds)
{
    const struct {
        const char* typed;
        const char* name;
        const char* type;
        std::optional<QString> original;
    } cases[] = {
        {"13900000008", "8613900000008", "phone", QStringLiteral("13900000008")},
        {"139 0000 0008", "8613900000008", "phone", QStringLiteral("139 0000 0008")},
        {"8613900000008", "8613900000008", "phone", std::nullopt},
        // A number with its calling code is cut to its national digits and prefixed all the
        // same: the prefix goes before every number, whatever its country.
        {"+86 139 0000 0008", "8613900000008", "phone", QStringLiteral("+86 139 0000 0008")},
        {"+852 9123 4567", "8685291234567", "phone", QStringLiteral("+852 9123 4567")},
        {"full@example.com", "full@example.com", "email", std::nullopt},
        {"full_user", "full_user", "username", std::nullopt},
    };
    // The host kind changes the path and nothing in the checked body, so one table serves both. In
    // the row typed as +852 9123 4567 the 852 stays in the sent name: 86 is put before
    // 85291234567, which gives 8685291234567. The number typed with +86 carries its 86 only once.
    for (const bool legacy : {false, true}) {
        useLegacyHost(legacy);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (legacy ? " legacy" : " current"));
            m_sent.clear();
            (void)failureOf(checkDeviceLimit(routine(), QStringLiteral("wrong"), QString::fromUtf8(c.typed)));
            ASSERT_EQ(m_sent.size(), 1u);
            const Json& body = m_sent[0].body;
            EXPECT_EQ(m_sent[0].path, legacy ? QStringLiteral("/light/dispatch/v2?cmd=catuser")
                                             : QStringLiteral("/api/v3/user/check-device-limit"));
            EXPECT_EQ(body["name"], c.name);
            EXPECT_EQ(body["type"], c.type);
            EXPECT_EQ(body["password"], "wrong");
            // A body without the field is turned into an empty optional, so one comparison checks
            // both that the field is there when expected, with the right text, and that it is
            // absent otherwise.
            EXPECT_EQ(body.contains("original_username") ? std::optional<QString>(toQString(body["original_username"].get<std::string>()))
                                                         : std::nullopt,
                      c.original);
        }
    }
}

TEST_F(AccountCalls, ThePreCheckAnswersOkOrTheDevicesAtTheLimit)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        useLegacyHost(legacy);
        // An empty list is the pre-check's plain yes. Reaching the device limit is not a failure
        // here either: the call returns the devices as its value, and the caller has to look at
        // the size to tell the two apart.
        EXPECT_EQ(h.run(checkDeviceLimit(routine(), QStringLiteral("free-pass-1"), QStringLiteral("free_user"))),
                  Json::array());
        // Signed in on two devices of two.
        const Json devices = h.run(checkDeviceLimit(routine(), QStringLiteral("full-pass-1"), QStringLiteral("full@example.com")));
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0]["id"], 5901);
        EXPECT_EQ(devices[1]["device"], "tablet-9");
    }
    useLegacyHost(false);
    // This device holding a token already is no further device.
    Json body{{"name", "full_user"}, {"password", "full-pass-1"}, {"type", "username"}, {"device", "phone-9"}};
    // The store is asked directly, so that the body can name the device. The account is still at
    // two of two, but phone-9 is one of those two, so signing in on it again would not raise the
    // count.
    EXPECT_EQ(m_store->answer("/api/v3/user/check-device-limit", "", body)["status"], "ok");

    // "invalid link" without a device list is the limit message.
    m_store->setRefusal("/api/v3/user/check-device-limit", "invalid link");
    // The same name and password got an empty list above, so the message can come only from the
    // refusal set on this path.
    EXPECT_EQ(failureOf(checkDeviceLimit(routine(), QStringLiteral("free-pass-1"), QStringLiteral("free_user"))),
              QStringLiteral("Too many devices"));

    // The model hands the list on; a failure goes to the error callback.
    m_store->clearRefusals();
    std::optional<qsizetype> listed;
    h.run(h.model().checkDeviceLimit(QStringLiteral("full_user"), QStringLiteral("full-pass-1"),
                                     [&listed](const Json& list) { listed = static_cast<qsizetype>(list.size()); }));
    EXPECT_EQ(listed, 2);
    std::optional<QString> failed;
    // The success callback is left empty, so an unknown name has to reach the error callback to be
    // seen. No text is set for its key, and the key itself comes back as the message.
    h.run(h.model().checkDeviceLimit(QStringLiteral("nobody"), QStringLiteral("x-pass-1"), {},
                                     [&failed](std::exception_ptr e) { failed = errorMessageOf(e); }));
    EXPECT_EQ(failed, QStringLiteral("login_credential_invalid"));
}

// The same steps run on both host kinds: a sign-in at the limit is refused, then the sign-in is
// repeated with the id of a device to give up. The second one sends two requests, the sign-in and
// a status refresh with the new token, and the session is installed from them.
TEST_F(AccountCalls, SignInInstallsTheRefreshedSessionAndATidReplacesThatDeviceOnly)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        useLegacyHost(legacy);
        // The account store is built anew for each host kind, because the first pass signs device
        // 5901 out and the second needs the account back at its two original devices.
        m_store = std::make_unique<AccountEndpoints>(fixture());
        // At the limit without a device to sign out: refused, nothing changes.
        std::optional<QString> refused;
        const CallOutcome first = h.run(h.model().signIn(QStringLiteral("full_user"), QStringLiteral("full-pass-1"),
                                                         std::nullopt, {},
                                                         [&refused](std::exception_ptr e) { refused = errorMessageOf(e); }));
        // Ran says only that the call was not dropped, not that it succeeded; the refusal arrives
        // through the error callback.
        EXPECT_EQ(first, CallOutcome::Ran);
        EXPECT_EQ(refused, QStringLiteral("Too many devices"));
        EXPECT_FALSE(h.model().session());
        // A refused sign-in has to lower the in-flight marker again. Left up, it would make the
        // next signIn() return NotRun without sending anything, as
        // ASignInWhileASessionIsBeingInstalledSendsNothing shows.
        EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));
        EXPECT_EQ(m_store->user("standin-full-token")["tokens"].size(), 2u);

        m_sent.clear();
        std::optional<User> installed;
        h.run(h.model().signIn(QStringLiteral("full_user"), QStringLiteral("full-pass-1"), QStringLiteral("5901"),
                               [&installed](const User& session) { installed = session; }));
        ASSERT_TRUE(installed);
        ASSERT_EQ(m_sent.size(), 2u);
        EXPECT_EQ(m_sent[0].path, legacy ? QStringLiteral("/light/dispatch/v2?cmd=signin") : QStringLiteral("/api/v3/user/signin"));
        EXPECT_EQ(m_sent[0].body["tid"], "5901");
        EXPECT_TRUE(m_sent[0].body.contains("device_model"));
        EXPECT_TRUE(m_sent[0].body.contains("device_os_version"));
        // The refresh asks with the new token, for the devices.
        EXPECT_EQ(m_sent[1].body["token"], toUtf8String(installed->token));
        EXPECT_EQ(m_sent[1].body["devices"], true);
        EXPECT_TRUE(h.model().isLoggedIn());
        EXPECT_EQ(h.model().session()->token, installed->token);
        EXPECT_NE(installed->token, QStringLiteral("standin-full-token"));
        EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));

        // Device 5901 is gone with its session; 5902 stays.
        const Json account = m_store->user(toUtf8String(installed->token));
        // The count stays at two because one token left and one came: 5901 is removed, 5902 moves
        // to the front and the new sign-in's token follows it. A lookup by the old token finds no
        // account any more.
        ASSERT_EQ(account["tokens"].size(), 2u);
        EXPECT_EQ(account["tokens"][0]["id"], 5902);
        EXPECT_TRUE(m_store->user("standin-full-token").is_null());
        // The session is cleared for the next pass, which expects none after its refused sign-in.
        h.model().setSession(std::nullopt);
    }
}

TEST_F(AccountCalls, ASignInWhileASessionIsBeingInstalledSendsNothing)
{
    // The marker is raised by hand to stand for an install under way. The dropped call must leave
    // it up, since it belongs to the other operation, and must run neither callback: both lambdas
    // set the same flag, so either one would be noticed.
    h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), true);
    bool called = false;
    const CallOutcome outcome =
        h.run(h.model().signIn(QStringLiteral("free_user"), QStringLiteral("free-pass-1"), std::nullopt,
                               [&called](const User&) { called = true; }, [&called](std::exception_ptr) { called = true; }));
    EXPECT_EQ(outcome, CallOutcome::NotRun);
    EXPECT_TRUE(m_sent.empty());
    EXPECT_FALSE(called);
    EXPECT_TRUE(h.m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker)));
}

// The name some_user is of the username kind, so keys that begin with username_ can apply. For
// each reason several keys are tried in order and the first with a text wins; when none has one,
// the last key is shown as it is, as "suspicious activity" without texts gives
// login_credential_invalid.
TEST_F(AccountCalls, EverySignInReasonHasItsMessage)
{
    const struct {
        const char* reason;
        std::map<QString, QString> texts;
        const char* message;
    } cases[] = {
        {"suspicious activity", {{"username_suspicious_activity", "Held"}}, "Held"},
        {"suspicious activity", {{"account_suspicious_activity", "Held for review"}, {"login_credential_invalid", "Wrong"}}, "Held for review"},
        {"suspicious activity", {}, "login_credential_invalid"},
        {"not active user", {{"login_account_inactive", "Not active"}}, "Not active"},
        {"not active user", {{"username_login_credential_invalid", "Wrong name or password"}}, "Wrong name or password"},
        {"not found", {{"user_account_login_credential_invalid", "Wrong account"}}, "Wrong account"},
        {"not found email", {{"login_credential_invalid", "Wrong"}}, "Wrong"},
        {"not found phone", {}, "login_credential_invalid"},
        {"not found username", {}, "login_credential_invalid"},
        {"invalid user or password", {{"username_login_credential_invalid", "Check the password"}}, "Check the password"},
        {"invalid link", {{"device_limit_reached", "Too many"}}, "Too many"},
        // Reasons compare exactly; others are shown as they came.
        {"Not Found", {{"login_credential_invalid", "Wrong"}}, "Not Found"},
        {"service closed", {}, "service closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The row's texts replace the whole table, so a text from an earlier row cannot answer for
        // a key that this row leaves out.
        m_texts = c.texts;
        // The refusal is set on both paths because sign-in and pre-check are each called below and
        // have to give the same message for the same reason.
        m_store->setRefusal("/api/v3/user/signin", c.reason);
        m_store->setRefusal("/api/v3/user/check-device-limit", c.reason);
        EXPECT_EQ(failureOf(signInRequest(routine(), QStringLiteral("pw-123456"), QStringLiteral("some_user"))),
                  QString::fromUtf8(c.message));
        // The pre-check's own reading of "invalid link" is tested in
        // ThePreCheckAnswersOkOrTheDevicesAtTheLimit, so it is left out of this comparison.
        if (std::string(c.reason) != "invalid link") {
            EXPECT_EQ(failureOf(checkDeviceLimit(routine(), QStringLiteral("pw-123456"), QStringLiteral("some_user"))),
                      QString::fromUtf8(c.message));
        }
    }
    // A refusal that names no reason has no message; the model shows the unexpected error.
    m_texts = {{"unexpected_error", "Something went wrong"}};
    // An absent reason still refuses the call, but without saying why. The request passes that on
    // as a failure with no message, and it is the model that puts the text for unexpected_error in
    // its place.
    m_store->setRefusal("/api/v3/user/signin", std::nullopt);
    EXPECT_EQ(failureOf(signInRequest(routine(), QStringLiteral("pw-123456"), QStringLiteral("some_user"))),
              QStringLiteral("<no message>"));
    std::optional<QString> shown;
    h.run(h.model().signIn(QStringLiteral("some_user"), QStringLiteral("pw-123456"), std::nullopt, {},
                           [&shown](std::exception_ptr e) { shown = errorMessageOf(e); }));
    EXPECT_EQ(shown, QStringLiteral("Something went wrong"));
    // The stand-in's own reasons come from the account's state and the password.
    m_store->clearRefusals();
    m_texts = {{"login_account_inactive", "Inactive"},
               {"login_account_suspicious_activity", "Suspicious"},
               {"login_credential_invalid", "Wrong"}};
    const struct {
        const char* name;
        const char* password;
        const char* message;
    } states[] = {
        {"inactive_user", "inactive-pass-1", "Inactive"},
        {"suspicious_user", "suspicious-pass-1", "Suspicious"},
        {"free_user", "not-the-password", "Wrong"},
        {"nobody_here", "whatever-1", "Wrong"},
    };
    // With the refusals cleared, the store judges the accounts itself. A wrong password and an
    // unknown name give the same message, so the answer does not tell whether the account exists.
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        EXPECT_EQ(failureOf(signInRequest(routine(), QString::fromUtf8(state.password), QString::fromUtf8(state.name))),
                  QString::fromUtf8(state.message));
    }
}

// Of the modes tried, pass_set alone leads to the password reset paths. The name signup goes where
// register goes on a current host, and an empty mode does the same on a legacy one.
TEST_F(AccountCalls, CodeRequestsGoToThePathOfTheirModeAndHostKind)
{
    const struct {
        const char* mode;
        bool legacy;
        const char* path;
    } cases[] = {
        {"register", false, "/api/v3/send_verification/signup"},
        {"pass_set", false, "/api/v3/send_verification/password_reset"},
        {"signup", false, "/api/v3/send_verification/signup"},
        {"register", true, "/light/email/verifywithapp/v2"},
        {"pass_set", true, "/light/email/verifywithappchange/v2"},
        {"", true, "/light/email/verifywithapp/v2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.legacy ? " legacy" : " current"));
        useLegacyHost(c.legacy);
        m_sent.clear();
        const QString name = QStringLiteral("free@example.com");
        (void)failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QString::fromLatin1(c.mode), name));
        ASSERT_EQ(m_sent.size(), 1u);
        EXPECT_EQ(m_sent[0].path, QString::fromLatin1(c.path));
        EXPECT_EQ(m_sent[0].body["type"], "email");
        EXPECT_EQ(m_sent[0].body["resend"], false);
    }
    // The resend flag travels as a JSON boolean.
    m_sent.clear();
    (void)failureOf(sendVerificationCode(routine(), std::nullopt, true, QStringLiteral("register"), QStringLiteral("new@example.com")));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].body["resend"], true);
}

// A row with a `failure` must send nothing. In the others an empty `sentName` means that the name
// is not compared, which the 32-character row uses. Names of 5 and 33 characters are refused while
// 6 and 32 pass, so both ends of the range belong to it.
TEST_F(AccountCalls, CodeNamesAreJudgedBeforeAnythingIsSent)
{
    m_texts = {{"invalid_character", "Remove # & ;"}};
    const struct {
        const char* mode;
        std::optional<QString> kind;
        QString name;
        std::optional<QString> failure;
        const char* sentName;
        std::optional<QString> original;
    } cases[] = {
        {"register", std::nullopt, QStringLiteral("abcde"), QStringLiteral("account_invalid_length"), "", std::nullopt},
        {"register", std::nullopt, QStringLiteral("abcdef"), std::nullopt, "abcdef", std::nullopt},
        {"register", std::nullopt, QString(32, u'n'), std::nullopt, "", std::nullopt},
        {"register", std::nullopt, QString(33, u'n'), QStringLiteral("account_invalid_length"), "", std::nullopt},
        {"register", std::nullopt, QString(), QStringLiteral("account_invalid"), "", std::nullopt},
        {"register", std::nullopt, QStringLiteral("ab#cdef"), QStringLiteral("Remove # & ;"), "", std::nullopt},
        // The e-mail kind with a non-address fails first, before the characters and the length.
        {"register", QStringLiteral("email"), QStringLiteral("a#b"), QStringLiteral("account_invalid"), "", std::nullopt},
        // A sign-up phone number goes as it is; a forgotten password's gets the prefix.
        {"register", std::nullopt, QStringLiteral("13900000009"), std::nullopt, "13900000009", std::nullopt},
        {"pass_set", std::nullopt, QStringLiteral("13900000008"), std::nullopt, "8613900000008", QStringLiteral("13900000008")},
        {"pass_set", std::nullopt, QStringLiteral("8613900000008"), std::nullopt, "8613900000008", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.mode);
        m_sent.clear();
        // The order of the checks shows in the message. An empty name is account_invalid and not a
        // wrong length, and "a#b" given as an e-mail address is account_invalid too, although it
        // also holds a "#" and is too short.
        const auto failure = failureOf(sendVerificationCode(routine(), c.kind, std::nullopt, QString::fromLatin1(c.mode), c.name));
        if (c.failure) {
            EXPECT_EQ(failure, c.failure);
            EXPECT_TRUE(m_sent.empty());
            continue;
        }
        ASSERT_EQ(m_sent.size(), 1u);
        // Tests the first character of the C string, so an empty text skips the comparison.
        if (*c.sentName) {
            EXPECT_EQ(m_sent[0].body["name"], c.sentName);
        }
        EXPECT_EQ(m_sent[0].body.contains("original_username"), c.original.has_value());
        if (c.original) {
            EXPECT_EQ(m_sent[0].body["original_username"], toUtf8String(*c.original));
        }
    }
    // Mode and kind fill the keys, the first translated one wins.
    m_texts = {{"register_account_invalid_length", "Sign-up names are 6 to 32 long"},
               {"username_invalid_length", "Names are 6 to 32 long"}};
    // The mode "x" still finds the text under the register_ key, so an unfamiliar mode is worded
    // like a sign-up. With pass_set that key is not tried, and the same three letters get the text
    // for usernames.
    EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("x"), QStringLiteral("abc"))),
              QStringLiteral("Sign-up names are 6 to 32 long"));
    EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("pass_set"), QStringLiteral("abc"))),
              QStringLiteral("Names are 6 to 32 long"));
}

// The contact is an e-mail address in every row, and the kind in the keys comes from it, not from
// the reason: "not found phone" still finds the text under email_not_found. With no text set, the
// general key is shown, such as account_not_found.
TEST_F(AccountCalls, EveryCodeReasonHasItsMessage)
{
    const struct {
        const char* reason;
        std::map<QString, QString> texts;
        const char* message;
    } cases[] = {
        {"already exsited", {{"register_account_exist", "Taken"}}, "Taken"},
        {"already existed", {{"email_exist", "Address taken"}}, "Address taken"},
        {"already exists", {}, "account_exist"},
        {"not found", {{"register_account_not_found", "No such account"}}, "No such account"},
        {"not found email", {}, "account_not_found"},
        {"not found phone", {{"email_not_found", "No such address"}}, "No such address"},
        {"not found username", {}, "account_not_found"},
        {"not found contact", {{"account_contact_not_found", "No contact"}}, "No contact"},
        {"suspicious activity", {{"email_not_accepted", "Not accepted"}}, "Not accepted"},
        {"suspicious activity", {{"account_suspicious_activity", "Held"}}, "Held"},
        {"not active user", {{"register_account_inactive", "Inactive"}}, "Inactive"},
        {"not active user", {}, "account_not_accepted"},
        {"invalid email", {}, "account_not_accepted"},
        {"invalid phone", {{"register_account_not_accepted", "Refused"}}, "Refused"},
        {"invalid username", {}, "account_not_accepted"},
        {"email server timeout", {{"email_verification_server_timeout", "Mail is slow"}}, "Mail is slow"},
        {"phone server timeout", {}, "verification_server_timeout"},
        {"sms server timeout", {}, "verification_server_timeout"},
        {"server timeout", {}, "verification_server_timeout"},
        {"timeout", {{"register_verification_server_timeout", "Try again later"}}, "Try again later"},
        // Shown as it came, "over limit" too.
        {"over limit", {{"code_over_limit", "Too many codes"}}, "over limit"},
        {"already exist", {}, "already exist"},
    };
    // Reasons are matched letter by letter, so the spelling "already exsited" in the table is one
    // that has to be recognised and must not be tidied up. "already exist" is not among the known
    // ones and is shown unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        m_texts = c.texts;
        m_store->setRefusal("/api/v3/send_verification/signup", c.reason);
        EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("register"),
                                                 QStringLiteral("new@example.com"))),
                  QString::fromUtf8(c.message));
    }
    // The stand-in's own refusals.
    m_store->clearRefusals();
    m_texts.clear();
    // Nothing is forced here: the store refuses a sign-up for an address it has, and a reset for
    // one that is unknown or inactive. The texts are empty, so each message is the last key tried
    // for its reason.
    EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("register"),
                                             QStringLiteral("free@example.com"))),
              QStringLiteral("account_exist"));
    EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("pass_set"),
                                             QStringLiteral("gone@example.com"))),
              QStringLiteral("account_not_found"));
    EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("pass_set"),
                                             QStringLiteral("inactive@example.com"))),
              QStringLiteral("account_not_accepted"));
}

TEST_F(AccountCalls, CodesAreStoredPerContactAndPurposeAndExpire)
{
    auto now = std::chrono::system_clock::now();
    // The store's clock reads `now` by reference, so adding to the variable later moves the
    // store's time without any waiting.
    m_store->setClock([&now] { return now; });
    const Json sent = h.run(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("register"),
                                                 QStringLiteral("new@example.com")));
    EXPECT_EQ(sent["status"], "ok");
    EXPECT_EQ(sent["contact"], "new@example.com");
    EXPECT_EQ(sent["contact_type"], "email");
    EXPECT_FALSE(sent.contains("base64_verification_image"));
    // A code is looked up by contact and purpose together. The sign-up code does not show under
    // password_reset, and the reset code further down is found under the prefixed number
    // 8613900000008, not the one that was typed.
    const auto code = m_store->lastCode("new@example.com", "signup");
    ASSERT_TRUE(code);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(QString::fromStdString(*code)).hasMatch());
    EXPECT_FALSE(m_store->lastCode("new@example.com", "password_reset"));
    (void)h.run(sendVerificationCode(routine(), std::nullopt, std::nullopt, QStringLiteral("pass_set"),
                                     QStringLiteral("13900000008")));
    EXPECT_TRUE(m_store->lastCode("8613900000008", "password_reset"));

    // A contact gets so many codes in ten minutes, then "over limit".
    m_store->setCodeLimit(2);
    (void)h.run(sendVerificationCode(routine(), std::nullopt, true, QStringLiteral("register"), QStringLiteral("new@example.com")));
    // The code sent at the start counts towards the limit of two. The resend before this line was
    // the second, so this third request is refused; the reset code went to another contact and
    // does not count here.
    EXPECT_EQ(failureOf(sendVerificationCode(routine(), std::nullopt, true, QStringLiteral("register"),
                                             QStringLiteral("new@example.com"))),
              QStringLiteral("over limit"));
    // Exactly ten minutes are enough for both effects: the latest code can no longer be found, and
    // the contact may be sent a new one.
    now += std::chrono::minutes(10);
    EXPECT_FALSE(m_store->lastCode("new@example.com", "signup"));
    EXPECT_FALSE(failureOf(sendVerificationCode(routine(), std::nullopt, true, QStringLiteral("register"),
                                                QStringLiteral("new@example.com"))));
    // Four codes were sent: the sign-up code, the reset code, the resend and the one after ten
    // minutes. The refused request left nothing in the outbox, and expired codes stay listed
    // there.
    EXPECT_EQ(m_store->outbox().size(), 4u);
    EXPECT_EQ(m_store->outboxJson()[0]["purpose"], "signup");
}

// A username has no address to send a code to, so the reply carries a picture of it. The model
// files the picture under the name it was asked for, and the first half checks that this is base64
// text of a real PNG, wider than it is high.
TEST_F(AccountCalls, AUsernameGetsAnImageCodeThatTheModelKeeps)
{
    std::optional<Json> reply;
    h.run(h.model().sendVerificationCode(std::nullopt, QStringLiteral("register"), QStringLiteral("brand_new_name"),
                                         std::nullopt, [&reply](const Json& data) { reply = data; }));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["contact_type"], "username");
    const QString image = h.model().verificationImages().value(QStringLiteral("brand_new_name"));
    ASSERT_FALSE(image.isEmpty());
    const QImage picture = QImage::fromData(QByteArray::fromBase64(image.toLatin1()), "PNG");
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), picture.height());
    EXPECT_TRUE(m_store->lastCode("brand_new_name", "signup"));

    // A later reply with an empty or no image keeps the earlier one; a failure goes to
    // onError.
    const QString path = QStringLiteral("/api/v3/send_verification/signup");
    // The replies for one path are used up in the order they are added, one to a call: an image,
    // an empty image, no image, and a refusal. The three calls in the loop take the first three,
    // and the call after it takes the last.
    h.m_service.reply(path, Json{{"data", {{"status", "ok"}, {"base64_verification_image", "first-image"}}}});
    h.m_service.reply(path, Json{{"data", {{"status", "ok"}, {"base64_verification_image", ""}}}});
    h.m_service.reply(path, Json{{"data", {{"status", "ok"}}}});
    h.m_service.reply(path, Json{{"data", {{"status", "fail"}, {"reason", "over limit"}}}});
    UserModel::Dependencies dependencies;
    dependencies.api = h.m_api;
    dependencies.request = h.m_service.routine();
    dependencies.loadStoredSession = false;
    // A second model is driven by the scripted service, so the image kept by the fixture's own
    // model cannot be mistaken for its result. It is told not to load a stored session and starts
    // without images.
    UserModel scripted(std::move(dependencies));
    const QString name = QStringLiteral("brand_new_name");
    for (int i = 0; i < 3; ++i) {
        h.run(scripted.sendVerificationCode(std::nullopt, QStringLiteral("register"), name));
        EXPECT_EQ(scripted.verificationImages().value(name), QStringLiteral("first-image")) << i;
    }
    std::optional<QString> failed;
    h.run(scripted.sendVerificationCode(std::nullopt, QStringLiteral("register"), name, std::nullopt, {},
                                        [&failed](std::exception_ptr e) { failed = errorMessageOf(e); }));
    EXPECT_EQ(failed, QStringLiteral("over limit"));
    // The refusal went to the callback and left the kept image alone, so a page can go on showing
    // the picture it has.
    EXPECT_EQ(scripted.verificationImages().value(name), QStringLiteral("first-image"));
}

// Suggestions take the same path on legacy hosts as on current ones, unlike the sign-in and code
// requests. The body is an empty object, not null and not missing.
TEST_F(AccountCalls, UsernameSuggestionsOnEveryHostKind)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        useLegacyHost(legacy);
        m_sent.clear();
        std::optional<QStringList> names;
        h.run(h.model().fetchUsernameSuggestions([&names](const QStringList& list) { names = list; }));
        ASSERT_TRUE(names);
        EXPECT_EQ(names->size(), 3);
        ASSERT_EQ(m_sent.size(), 1u);
        EXPECT_EQ(m_sent[0].path, QStringLiteral("/api/v3/username/suggestion"));
        EXPECT_EQ(m_sent[0].protocol, QStringLiteral("post"));
        EXPECT_EQ(m_sent[0].body, Json::object());
    }
    // The refusal's reason reaches the error callback word for word, as no text is set for it.
    m_store->setRefusal("/api/v3/username/suggestion", "busy");
    std::optional<QString> failed;
    h.run(h.model().fetchUsernameSuggestions({}, [&failed](std::exception_ptr e) { failed = errorMessageOf(e); }));
    EXPECT_EQ(failed, QStringLiteral("busy"));
    // A reply without a list is an empty list; one without a reason has no message.
    h.m_service.reply(QStringLiteral("/api/v3/username/suggestion"), Json{{"data", {{"status", "ok"}}}});
    // A reply that says ok but brings no names is a success with nothing to offer, so a caller has
    // to be ready for an empty list. Only the failed status in the next reply makes the call fail.
    EXPECT_EQ(h.run(usernameSuggestions(h.m_service.routine())), QStringList());
    h.m_service.reply(QStringLiteral("/api/v3/username/suggestion"), Json{{"data", {{"status", "fail"}}}});
    EXPECT_EQ(failureOf(usernameSuggestions(h.m_service.routine())), QStringLiteral("<no message>"));
}

} // namespace
} // namespace velmor::app::testing
