// The account management page's e-mail and password sections against the stand-in's
// account store, codes read from its store: the domain completion, the error texts, the
// busy guard, the resend countdown on virtual time, a cancel during a send, the changes and
// what they leave remembered.
#include "tests/account/account_store_router_test.h"

#include "app/account/screens/account_manage_page_state.h"
#include "app/account/screens/email_edit_section.h"
#include "app/account/screens/password_reset_section.h"
#include "app/account/screens/phone_edit_section.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/route_table.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The e-mail and phone sections both send to the contact paths, so a test tells them apart by the
// "contact" value in the request body, not by the path.
const QString kContactCodePath = QStringLiteral("/api/v3/users/contact/verify/send");
const QString kContactConfirmPath = QStringLiteral("/api/v3/users/contact/verify/confirm");
const QString kPasswordResetPath = QStringLiteral("/api/v3/users/password/reset");

// Ends without suspending, so the account prompt counts as answered as soon as it is asked for and
// no login page opens over the page under test.
QCoro::Task<void> noAccountPrompt()
{
    co_return;
}

class AccountManageTest : public AccountStoreRouterTest {
protected:
    AccountManageTest()
    {
        // Only these four keys have a text here. Others are expected back as the key in brackets,
        // such as "[email_invalid]", which lets an assertion name the key itself.
        m_texts = {{"code_send_failed", "Code not sent"},
                   {"update_failed_title", "Not changed"},
                   {"update_success_title", "Changed"},
                   {"email_update_success_title", "E-mail changed"}};
        // Values installed with configure() do not pass through this function; it answers the
        // whitelist key alone and gives none for other keys.
        shellSeams().remoteConfigValue = [](const QString& key) -> std::optional<Json> {
            if (key == QLatin1String("email_whitelist"))
                return Json("@(mail.example|mailbox.example|post.example)");
            return std::nullopt;
        };
        // The page receives the model's address as it is at build time. The harness's start() and
        // useRoutine() destroy the previous model, so call them before open(), not while a page is
        // up.
        routePageBuilders().accountManage = [this](const NavigationContext& context) {
            AccountManagePageState::Dependencies dependencies;
            dependencies.sections.context = context;
            dependencies.sections.userModel = &h.model();
            dependencies.sections.secureStore = h.m_secure;
            // Notes the replace flag in place of showing a login page, so the size of m_prompts is
            // the number of prompts.
            dependencies.requireAccount = [this](NavigationContext, bool replace) {
                m_prompts.push_back(replace);
                return noAccountPrompt();
            };
            auto state = std::make_unique<AccountManagePageState>(context, std::move(dependencies));
            // Taken before the move below, after which `state` is empty and the route page owns
            // the object.
            m_page = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
    }

    // The configuration is static state, so values from configure() would otherwise reach the next
    // test.
    ~AccountManageTest() override { RemoteConfig::resetForTesting(); }

    // The configuration values as a reply would install them.
    static void configure(const Json& values)
    {
        // Clears the earlier values first, so a key that one case sets and the next leaves out
        // does not carry over.
        RemoteConfig::resetForTesting();
        RemoteConfig::setConfigMap(Json{{"config", values}}, QStringLiteral("en"));
    }

    // Pushes a new page on each call. A reference to the page or its sections is valid only until
    // that page is popped.
    AccountManagePageState& open()
    {
        router().pushNamed(QStringLiteral("accountManage"));
        settle();
        EXPECT_TRUE(m_page);
        return *m_page;
    }

    // toggleEditing() both opens and cancels, so this relies on the section being closed, as it is
    // on a page just opened.
    EmailEditSection& openEmail()
    {
        EmailEditSection& email = *open().email();
        email.toggleEditing();
        settle();
        return email;
    }

    // Fills the e-mail section for a change to `address` with the free user's password.
    static void fill(EmailEditSection& email, const QString& address, const QString& repeated)
    {
        // Goes through edit() because the error texts appear only after a field's first change.
        // The password is overwritten too, so a test that wants a refusal sets the wrong one after
        // this call.
        email.newEmail()->edit(address);
        email.repeatEmail()->edit(repeated);
        email.setPassword(QStringLiteral("free-pass-1"));
    }

    [[nodiscard]] std::string codeFor(const std::string& contact) const
    {
        return m_store->lastCode(contact, "contact").value_or("");
    }

    // Turns null by itself when the page's state is destroyed, which is how a test sees that a
    // screen is gone.
    QPointer<AccountManagePageState> m_page;
    std::vector<bool> m_prompts;
};

TEST_F(AccountManageTest, AddressFieldsOfferDomainsThatBeginWithTheTypedPart)
{
    signInAsFreeUser();
    EmailEditSection& email = openEmail();
    EmailCompletionState& field = *email.newEmail();
    field.edit(QStringLiteral("ann@ma"));
    // "@ma" begins two of the three whitelisted domains; they are offered in whitelist order and
    // "@post.example" is left out.
    EXPECT_EQ(field.suggestions(), (QStringList{"@mail.example", "@mailbox.example"}));
    field.edit(QStringLiteral("ANN@MA"));
    EXPECT_EQ(field.suggestions(), (QStringList{"@mail.example", "@mailbox.example"})) << "upper case offers the same";
    // The index counts from zero, so 1 picks "@mailbox.example", which replaces the typed "@MA"
    // and leaves "ANN" alone.
    field.choose(1);
    EXPECT_EQ(field.text(), QStringLiteral("ANN@mailbox.example")) << "the local part as typed, the option as listed";
    field.edit(QStringLiteral("ann@post.example"));
    EXPECT_TRUE(field.suggestions().isEmpty()) << "a whole option is no longer offered";
    // "ail" occurs inside "mail.example", so an empty list here rules out matching in the middle
    // of a domain.
    field.edit(QStringLiteral("ann@ail"));
    EXPECT_TRUE(field.suggestions().isEmpty()) << "options must begin with the typed domain";
    EXPECT_TRUE(email.repeatEmail()->beginsWith());
}

TEST_F(AccountManageTest, ErrorTextsFollowTheFirstChangeAndTheRequestTrims)
{
    signInAsFreeUser();
    EmailEditSection& email = openEmail();
    EXPECT_EQ(email.newEmailError(), QString()) << "nothing before the first change";
    EXPECT_EQ(email.repeatEmailError(), QString());
    email.newEmail()->edit(QStringLiteral("new@"));
    EXPECT_EQ(email.newEmailError(), QStringLiteral("[email_invalid]"));
    EXPECT_EQ(email.repeatEmailError(), QString()) << "the repeated field was not changed yet";

    // Only the repeated address has trailing spaces. The error text compares the raw fields and
    // reports a mismatch, while the send trims both and goes through.
    fill(email, QStringLiteral("new@mail.example"), QStringLiteral("new@mail.example  "));
    EXPECT_EQ(email.newEmailError(), QString());
    EXPECT_EQ(email.repeatEmailError(), QStringLiteral("[email_mismatch]")) << "compared as typed";
    email.sendCode();
    runFor(1ms);
    EXPECT_EQ(lastBodyTo(kContactCodePath).value("contact", ""), "new@mail.example");
    EXPECT_TRUE(email.codeSent()) << "the request compared the trimmed texts";
    EXPECT_FALSE(codeFor("new@mail.example").empty());
}

TEST_F(AccountManageTest, TwoQuickSendsMakeOneRequestAndTheResendWaitsAMinute)
{
    signInAsFreeUser();
    EmailEditSection& email = openEmail();
    fill(email, QStringLiteral("new@mail.example"), QStringLiteral("new@mail.example"));
    // Pressing the button and Enter in the password field both start a send. The first call makes
    // the section busy, so the two that follow add no request.
    email.sendCode();
    email.passwordEntered();
    email.sendCode();
    EXPECT_TRUE(email.busy());
    EXPECT_TRUE(email.sendBusy());
    runFor(1ms);
    EXPECT_EQ(sentTo(kContactCodePath), 1);
    EXPECT_FALSE(email.busy());
    ASSERT_TRUE(email.codeSent());
    EXPECT_FALSE(email.resendEnabled());
    EXPECT_EQ(email.resendLabel(), QStringLiteral("60[second_unit]"));
    // With the 1 ms already spent this is 59.001 s after the send: 59 ticks, so the label goes
    // from 60 to 1. The next second brings it to zero and opens the resend.
    runFor(59s);
    EXPECT_FALSE(email.resendEnabled()) << "still counting down";
    EXPECT_EQ(email.resendLabel(), QStringLiteral("1[second_unit]"));
    runFor(1s);
    EXPECT_TRUE(email.resendEnabled());
    EXPECT_EQ(email.resendLabel(), QStringLiteral("[code_resend]"));
    // Ten more seconds show that the count stops at zero and does not run below it.
    runFor(10s);
    EXPECT_EQ(email.resendCountdown(), 0);
}

TEST_F(AccountManageTest, AFailedSendEndsTheCountdownUnlessItIsTheLimit)
{
    signInAsFreeUser();
    EmailEditSection& email = openEmail();
    fill(email, QStringLiteral("new@mail.example"), QStringLiteral("new@mail.example"));
    // Has to follow fill(), which sets the right password.
    email.setPassword(QStringLiteral("wrong-pass"));
    email.sendCode();
    runFor(1ms);
    EXPECT_EQ(email.resendCountdown(), 0) << "a refusal lets the code be asked for again";
    EXPECT_EQ(dialogTitle(), QStringLiteral("Code not sent"));
    EXPECT_FALSE(email.codeSent());
    EXPECT_TRUE(email.editing()) << "the section stays open with its fields";
    EXPECT_EQ(email.newEmail()->text(), QStringLiteral("new@mail.example"));
    dismissDialog();

    // Set after the refused send. The next send still succeeds under a limit of one, so the
    // refusal did not use it up.
    m_store->setCodeLimit(1);
    email.setPassword(QStringLiteral("free-pass-1"));
    email.sendCode();
    runFor(1ms);
    ASSERT_TRUE(email.codeSent());
    runFor(5s);
    // The first countdown is still running, yet the request goes out: the count is shown through
    // resendEnabled() and does not stop sendCode() itself.
    email.sendCode();
    runFor(1ms);
    EXPECT_EQ(dialogLines(), QStringList{QStringLiteral("[code_over_limit]")});
    // The first send's count would be near 55 by now, so 60 shows that this send restarted it and
    // the limit reply left it running.
    EXPECT_EQ(email.resendCountdown(), 60) << "the limit keeps the countdown of this send";
    runFor(1s);
    EXPECT_EQ(email.resendCountdown(), 59);
    EXPECT_FALSE(email.resendEnabled());
}

TEST_F(AccountManageTest, CancelDuringASendKeepsItsResult)
{
    signInAsFreeUser();
    EmailEditSection& email = openEmail();
    fill(email, QStringLiteral("new@mail.example"), QStringLiteral("new@mail.example"));
    email.sendCode();
    // The section is open, so this toggle is the cancel. The request has already taken its values,
    // so emptying the fields does not alter it.
    email.toggleEditing();
    EXPECT_FALSE(email.editing());
    EXPECT_FALSE(email.busy());
    EXPECT_EQ(email.newEmail()->text(), QString()) << "cancel empties the fields";
    EXPECT_EQ(email.password(), QString());
    runFor(1ms);
    EXPECT_TRUE(email.codeSent()) << "the send went on";
    email.toggleEditing();
    EXPECT_TRUE(email.editing());
    EXPECT_TRUE(email.codeSent()) << "opening again shows the code step";
    // The code step counts down from where the cancel stopped it, and the resend opens.
    EXPECT_EQ(email.resendCountdown(), 60);
    // The count did not move while the section was closed. From here 1 s gives 59, and 59 s more
    // bring it to zero.
    EXPECT_FALSE(email.resendEnabled());
    runFor(1s);
    EXPECT_EQ(email.resendLabel(), QStringLiteral("59[second_unit]"));
    runFor(59s);
    EXPECT_EQ(email.resendCountdown(), 0);
    EXPECT_TRUE(email.resendEnabled());
    EXPECT_EQ(email.resendLabel(), QStringLiteral("[code_resend]"));

    // Cancelled and opened again while the send still runs: the countdown goes on once the
    // code step comes.
    email.toggleEditing();
    // The section was open, so the pair cancels the finished code step and opens the section again
    // for another address.
    email.toggleEditing();
    fill(email, QStringLiteral("third@mail.example"), QStringLiteral("third@mail.example"));
    email.sendCode();
    email.toggleEditing();
    email.toggleEditing();
    EXPECT_FALSE(email.codeSent()) << "the reply is still on its way";
    runFor(1ms);
    ASSERT_TRUE(email.codeSent());
    runFor(2s);
    EXPECT_EQ(email.resendCountdown(), 58);
    EXPECT_FALSE(email.resendEnabled());
    // Closes the section, so that the toggle below opens it for the last case.
    email.toggleEditing();

    // A failure after a cancel still shows its dialog.
    email.toggleEditing();
    fill(email, QStringLiteral("other@mail.example"), QStringLiteral("other@mail.example"));
    email.setPassword(QStringLiteral("wrong-pass"));
    email.sendCode();
    email.toggleEditing();
    runFor(1ms);
    EXPECT_EQ(dialogTitle(), QStringLiteral("Code not sent"));
}

TEST_F(AccountManageTest, AChangedAddressReachesThePageAndTheRememberedNameIsTheSessions)
{
    signInAsFreeUser();
    EmailEditSection& email = openEmail();
    EXPECT_EQ(email.currentValue(), QStringLiteral("free@example.com"));
    fill(email, QStringLiteral("new@mail.example"), QStringLiteral("new@mail.example"));
    email.passwordEntered();
    runFor(1ms);
    ASSERT_TRUE(email.codeSent());
    // The leading space stands for a sloppy paste; the change still has to succeed with it.
    email.setCode(QString::fromStdString(" " + codeFor("new@mail.example")));
    email.confirmChange();
    email.confirmChange();
    EXPECT_TRUE(email.confirmBusy());
    // Steps in small turns, so that work started only after an earlier reply also gets its time
    // before the checks.
    for (int i = 0; i < 4; ++i)
        runFor(1ms);
    EXPECT_EQ(sentTo(kContactConfirmPath), 1) << "a press while busy does nothing";
    EXPECT_EQ(h.model().email(), QStringLiteral("new@mail.example"));
    EXPECT_EQ(email.currentValue(), QStringLiteral("new@mail.example"));
    EXPECT_FALSE(email.editing()) << "the section closed";
    EXPECT_EQ(dialogTitle(), QStringLiteral("E-mail changed"));
    // Lets detached writes finish before the stored value is read.
    h.drain();
    EXPECT_EQ(stored("username"), QStringLiteral("free_user")) << "the session's name, not the address typed";
}

TEST_F(AccountManageTest, APasswordIsSentAndRememberedAsTyped)
{
    signInAsFreeUser();
    // A copy, so the token can be compared after the change whatever happens to the model's
    // session.
    const User before = *h.model().session();
    PasswordResetSection& section = *open().passwordReset();
    EXPECT_EQ(section.currentValue(), QStringLiteral("***********"));
    EXPECT_FALSE(section.hasCodeStep());
    section.toggleEditing();
    // Two spaces before and one after show that a new password is not trimmed, unlike the current
    // password in the phone section.
    section.setPassword(QStringLiteral("  new-pass-2 "));
    section.passwordEntered();
    section.confirmChange();
    section.passwordEntered();
    runFor(1ms);
    EXPECT_EQ(sentTo(kPasswordResetPath), 1) << "each Enter path sends at most one request";
    EXPECT_EQ(lastBodyTo(kPasswordResetPath).value("new_password", ""), "  new-pass-2 ");
    EXPECT_EQ(dialogTitle(), QStringLiteral("Changed"));
    h.drain();
    EXPECT_EQ(stored("password"), QStringLiteral("  new-pass-2 "));
    EXPECT_FALSE(section.editing()) << "reset once the password was written";
    EXPECT_EQ(section.password(), QString());
    EXPECT_EQ(h.model().session()->token, before.token) << "the session stays as it was";
    // Asks the store directly instead of signing in through the model, which leaves the session
    // under test untouched.
    EXPECT_EQ(m_store->answer("/api/v3/user/signin", "",
                              Json{{"name", "free_user"}, {"password", "  new-pass-2 "}, {"type", "username"}})
                  .value("status", ""),
              "ok");

    // The same password again: the service's "already" reason, shown unchanged in the dialog.
    dismissDialog();
    // The success closed the section, so this toggle opens it again.
    section.toggleEditing();
    section.setPassword(QStringLiteral("  new-pass-2 "));
    section.confirmChange();
    runFor(1ms);
    EXPECT_EQ(dialogTitle(), QStringLiteral("Not changed"));
    EXPECT_TRUE(section.editing());
    EXPECT_EQ(section.password(), QStringLiteral("  new-pass-2 ")) << "the field keeps its text";
    dismissDialog();

    // Signed out, the login page offers the new password as the restored one.
    h.model().setSession(std::nullopt);
    h.model().notifyListeners();
    settle();
    // Qualified because this fixture's own open(), which shows the management page, hides the
    // inherited one for the login page.
    LoginPageState& login = AccountPagesTest::open();
    EXPECT_EQ(login.account()->text(), QStringLiteral("free_user"));
    EXPECT_EQ(login.password(), QStringLiteral("  new-pass-2 "));
    EXPECT_TRUE(login.passwordRestored());
}

// A change whose screen closes before the reply: the service holds the new password, so it
// is remembered all the same, and the login page then offers the one that signs in.
TEST_F(AccountManageTest, APasswordChangedBehindAClosedScreenIsRemembered)
{
    signInAsFreeUser();
    PasswordResetSection& section = *open().passwordReset();
    section.toggleEditing();
    section.setPassword(QStringLiteral("later-pass-3"));
    section.confirmChange();
    // Checked before any time passes: the request must already be out when the screen closes, or
    // the test would prove nothing about a late reply.
    ASSERT_EQ(sentTo(kPasswordResetPath), 1);
    // Destroys the page's state, so `section` must not be used from here on.
    router().pop();
    settle();
    EXPECT_FALSE(m_page) << "the screen is gone before the reply";
    runFor(1ms);
    h.drain();
    EXPECT_EQ(stored("password"), QStringLiteral("later-pass-3"));
    EXPECT_FALSE(topDialog()) << "no dialog for a screen that is gone";

    h.model().setSession(std::nullopt);
    h.model().notifyListeners();
    settle();
    LoginPageState& login = AccountPagesTest::open();
    EXPECT_EQ(login.password(), QStringLiteral("later-pass-3"));
    EXPECT_TRUE(login.passwordRestored());
    // Nothing is typed, so a successful sign-in proves that the remembered password is the one the
    // service holds.
    login.submit();
    runFor(10ms);
    EXPECT_TRUE(h.model().isLoggedIn()) << "the restored password is the service's";
}

TEST_F(AccountManageTest, PhoneCountriesAndTheStartingCountry)
{
    // Without a country list only CN is offered, and the default "gb" is not in it, so CN starts.
    // In the second case "gb" becomes "GB" and the default US wins although it is last. In the
    // third JP is not offered, so the first entry, GB, starts.
    const struct {
        Json config;
        QStringList offered;
        const char* start;
    } cases[] = {
        {Json{{"default_iso_code", "gb"}}, {"CN"}, "CN"},
        {Json{{"phone_countries", "gb|CN|US"}, {"default_iso_code", "US"}}, {"GB", "CN", "US"}, "US"},
        {Json{{"phone_countries", "GB|CN"}, {"default_iso_code", "JP"}}, {"GB", "CN"}, "GB"},
    };
    signInAsFreeUser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.dump());
        // Comes before open(), so that the new page starts from this case's values.
        configure(c.config);
        PhoneEditSection& phone = *open().phone();
        EXPECT_EQ(phone.phone()->offeredCountries(), c.offered) << "exactly the allowed countries, in their order";
        EXPECT_EQ(phone.phone()->isoCode(), QString::fromLatin1(c.start));
        EXPECT_EQ(phone.phone()->text(), QString());
        router().pop();
        settle();
    }
}

TEST_F(AccountManageTest, APhoneChangeSendsTheDialCodeAndDigitsAndCancelKeepsTheCountry)
{
    configure(Json{{"phone_countries", "CN|GB"}, {"default_iso_code", "CN"}});
    signInAsFreeUser();
    PhoneEditSection& phone = *open().phone();
    EXPECT_EQ(phone.currentValue(), QStringLiteral("[not_applicable]"));
    phone.toggleEditing();
    // The second argument equals the text's length: 13 with the two spaces here, 10 for the number
    // further down.
    phone.phone()->edit(QStringLiteral("139 0000 0001"), 13);
    phone.setPassword(QStringLiteral(" free-pass-1 "));
    phone.passwordEntered();
    runFor(1ms);
    // The dial code loses its plus sign and the number its spaces: "86" followed by "13900000001".
    // The store files the code under the same digits.
    EXPECT_EQ(lastBodyTo(kContactCodePath).value("contact", ""), "8613900000001");
    EXPECT_EQ(lastBodyTo(kContactCodePath).value("password", ""), "free-pass-1") << "the password trimmed";
    ASSERT_TRUE(phone.codeSent());
    phone.setCode(QString::fromStdString(codeFor("8613900000001")));
    phone.confirmChange();
    for (int i = 0; i < 4; ++i)
        runFor(1ms);
    EXPECT_EQ(h.model().phone(), QStringLiteral("8613900000001"));
    EXPECT_EQ(phone.currentValue(), QStringLiteral("8613900000001"));
    EXPECT_FALSE(phone.editing());
    EXPECT_EQ(phone.phone()->isoCode(), QStringLiteral("CN"));
    EXPECT_EQ(phone.phone()->text(), QString()) << "the success reset the number";
    dismissDialog();

    phone.toggleEditing();
    phone.phone()->pickCountry(QStringLiteral("GB"));
    phone.phone()->edit(QStringLiteral("7946000000"), 10);
    // The section is open, so this toggle cancels.
    phone.toggleEditing();
    EXPECT_EQ(phone.phone()->text(), QString()) << "cancel empties the number";
    EXPECT_EQ(phone.phone()->isoCode(), QStringLiteral("GB")) << "and keeps the country";
    EXPECT_EQ(phone.phone()->dialCode(), QStringLiteral("+44"));
}

TEST_F(AccountManageTest, SignedOutPromptsAfterEachBuild)
{
    // Nobody has signed in, so the first build already prompts, with the replace flag set.
    open();
    EXPECT_EQ(m_prompts, std::vector<bool>{true});
    h.model().notifyListeners();
    settle();
    EXPECT_EQ(m_prompts.size(), 2u);
    // With an account installed, the rebuild after the next notification must leave the count at
    // two.
    h.signIn();
    h.model().notifyListeners();
    settle();
    EXPECT_EQ(m_prompts.size(), 2u);
}

} // namespace
} // namespace velmor::app::testing
