// The code request page's state on the app router against the stand-in's account store:
// the first values by mode and route, the method rules after the configuration reload,
// the send action with its dialogs and the completion page's extras, the username
// suggestions and the login link.
#include "tests/account/account_pages_fixture.h"

#include "app/account/screens/code_request_page_state.h"

namespace velmor::app::testing {
namespace {

// Used both to count requests with sentTo and as the key into m_scriptedData, so a scripted answer
// and the request count refer to the same endpoint.
const QString kSuggestionPath = QStringLiteral("/api/v3/username/suggestion");

// Pushing the route "code" builds a real CodeRequestPageState, which the tests reach through
// m_code. A test sets the configuration and texts first, opens the page with openCode, acts on it,
// then reads the outcome from three places: the request bodies, the dialog on the root, and the
// arguments the route "register" was last built with.
class CodeRequestPageTest : public AccountPagesTest {
protected:
    CodeRequestPageTest()
    {
        routePageBuilders().code = [this](const NavigationContext& context, CodeRouteArgs args) {
            CodeRequestPageState::Dependencies dependencies;
            dependencies.userModel = &h.model();
            // The reload takes one millisecond of the test's clock, so there is a moment when the
            // page exists without its configuration. openCode has to step over that moment before
            // the method rules can be checked.
            dependencies.reloadConfig = [] { return delay(std::chrono::milliseconds(1)); };
            dependencies.copyText = [this](const NavigationContext&, const QString& text) { m_copied = text; };
            auto state = std::make_unique<CodeRequestPageState>(context, std::move(args), std::move(dependencies));
            // The pointer is taken before the move below, because ownership of the state passes to
            // the RoutePage and the local unique_ptr is empty afterwards.
            m_code = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
    }
    // Opens the code request page over home and lets its configuration reload complete.
    CodeRequestPageState& openCode(RouteMap extra)
    {
        router().pushNamed(QStringLiteral("code"), RouteValue(std::move(extra)));
        // Settling first lets the pushed page be built and its reload start; the millisecond after
        // that completes the reload. Tests therefore get a page whose method and fields have
        // already been corrected by the configuration.
        settle();
        runFor(std::chrono::milliseconds(1));
        EXPECT_TRUE(m_code && m_code->configApplied());
        return *m_code;
    }

    // Runs the send action and the request behind it.
    void sendCode(CodeRequestPageState& page)
    {
        page.send();
        // Settling starts the request but does not bring the reply, so the page is still busy
        // here. The next millisecond delivers the reply, and with it the dialog or the completion
        // page.
        settle();
        runFor(std::chrono::milliseconds(1));
    }

    // The completion page sits on the route named "register", whatever the mode. Tests assert the
    // pointer before they read through it, since a send that ends in a dialog opens no completion
    // page.
    [[nodiscard]] const CompletionRouteArgs* completion() const { return m_pages.last<CompletionRouteArgs>("register"); }

    // A QPointer becomes null when its object is destroyed, so it cannot lead to a page that has
    // been deleted. After several openings it refers to the newest page.
    QPointer<CodeRequestPageState> m_code;
    QString m_copied;
};

TEST_F(CodeRequestPageTest, PhoneFromTheLoginPageResetsAPasswordThroughTheEmailField)
{
    // Both other sign-up methods are switched on, so the single method found below comes from the
    // mode pass_set and not from a configuration that offers nothing else.
    configure({{"phone_register_status", "on"}, {"username_register_status", "on"}});
    m_texts = {{QStringLiteral("email_or_phone"), QStringLiteral("E-mail or phone")}};
    CodeRequestPageState& page = openCode(extras({{"type", "pass_set"}, {"name", "13900000008"}, {"prev", "login"}}));

    EXPECT_EQ(page.mode(), QStringLiteral("pass_set"));
    EXPECT_EQ(page.method(), QStringLiteral("email"));
    EXPECT_EQ(page.email()->text(), QStringLiteral("13900000008"));
    EXPECT_EQ(page.username(), QString());
    EXPECT_EQ(page.methods(), QStringList{QStringLiteral("email")}) << "only the e-mail method resets a password";
    // The buttons offer the methods other than the current one. With e-mail as the sole method
    // there is nothing left to switch to.
    EXPECT_TRUE(page.methodButtons().isEmpty());
    EXPECT_EQ(page.texts().value(QStringLiteral("label")).toString(), QStringLiteral("E-mail or phone"));
    EXPECT_EQ(page.texts().value(QStringLiteral("sendLabel")).toString(), QStringLiteral("[code_send]"));

    sendCode(page);
    const Json body = lastBodyTo(kResetCodePath);
    EXPECT_EQ(body.value("name", ""), "8613900000008") << "the service's prefix goes on the wire";
    EXPECT_EQ(body.value("original_username", ""), "13900000008");
    // The fallback is true, so a body without the field fails here as well: the first request has
    // to say false itself.
    EXPECT_EQ(body.value("resend", true), false);
    EXPECT_TRUE(m_store->lastCode("8613900000008", "password_reset"));

    const CompletionRouteArgs* next = completion();
    ASSERT_TRUE(next) << "no confirmation text: the completion page opens without a dialog";
    EXPECT_EQ(next->type, QStringLiteral("pass_set"));
    EXPECT_EQ(next->name, QStringLiteral("13900000008"));
    EXPECT_EQ(next->accType, QStringLiteral("email"));
    EXPECT_EQ(next->prev, QStringLiteral("login"));
    // The contact is a phone number, but it went through the e-mail field, so it travels on as a
    // name and no PhoneNumber is handed over.
    EXPECT_FALSE(next->phone);
    // The label follows what a press would do. The contact is now sent and unedited, so the next
    // press goes on to the completion page instead of asking for a code.
    EXPECT_EQ(page.texts().value(QStringLiteral("sendLabel")).toString(), QStringLiteral("[next_step]"));
}

TEST_F(CodeRequestPageTest, SignUpStartsFromAnAddressOrAPlainName)
{
    CodeRequestPageState& address = openCode(extras({{"type", "register"}, {"name", "new@example.com"}}));
    EXPECT_EQ(address.email()->text(), QStringLiteral("new@example.com"));
    EXPECT_EQ(address.username(), QString());
    EXPECT_EQ(address.method(), QStringLiteral("email"));
    router().pop();
    settle();

    // Without the username method the typed name moves into the e-mail field.
    CodeRequestPageState& plain = openCode(extras({{"type", "signup"}, {"name", "newbie"}}));
    EXPECT_EQ(plain.mode(), QStringLiteral("register"));
    EXPECT_EQ(plain.method(), QStringLiteral("email"));
    EXPECT_EQ(plain.email()->text(), QStringLiteral("newbie"));
    router().pop();
    settle();

    configure({{"username_register_status", "true"}});
    // The same name as in the case before, but with the username method switched on it stays a
    // username and selects that method instead of moving into the e-mail field.
    CodeRequestPageState& named = openCode(extras({{"type", "register"}, {"name", "newbie"}}));
    EXPECT_EQ(named.username(), QStringLiteral("newbie"));
    EXPECT_EQ(named.email()->text(), QString());
    EXPECT_EQ(named.method(), QStringLiteral("username"));
    EXPECT_EQ(named.currentContact(), QStringLiteral("newbie"));
    EXPECT_EQ(named.texts().value(QStringLiteral("sendLabel")).toString(), QStringLiteral("[next_step]"));

    sendCode(named);
    // Comparing the whole object also fails on an unexpected extra field, which reading single
    // values would let through.
    EXPECT_EQ(lastBodyTo(kSignUpCodePath), (Json{{"name", "newbie"}, {"type", "username"}, {"resend", false}}));
    EXPECT_TRUE(h.model().verificationImages().contains(QStringLiteral("newbie"))) << "the image code is kept";
    ASSERT_TRUE(completion());
    EXPECT_EQ(completion()->username, QStringLiteral("newbie"));
    EXPECT_EQ(completion()->accType, QStringLiteral("username"));
    // No prev was given in the extras, so the page names itself. In the password reset above, the
    // given "login" is passed on unchanged.
    EXPECT_EQ(completion()->prev, QStringLiteral("code"));
}

TEST_F(CodeRequestPageTest, PhoneComesFirstByTheConfiguredPreference)
{
    // The default country and the country list are written in lower case here, while the field
    // reports "GB": the codes are matched without regard to case.
    configure({{"phone_register_status", "1"}, {"default_register_method", "phone"}, {"default_iso_code", "gb"},
               {"phone_countries", "gb|cn"}, {"username_register_status", "on"}});
    CodeRequestPageState& page = openCode(extras({{"type", "register"}}));
    EXPECT_EQ(page.method(), QStringLiteral("phone"));
    EXPECT_TRUE(page.phoneChosen());
    EXPECT_EQ(page.phone()->isoCode(), QStringLiteral("GB"));
    EXPECT_EQ(page.phone()->dialCode(), QStringLiteral("+44"));
    EXPECT_EQ(page.phone()->text(), QString());
    EXPECT_EQ(page.currentContact(), QString()) << "no digits, no contact";
    EXPECT_EQ(page.methods(), (QStringList{QStringLiteral("email"), QStringLiteral("phone"), QStringLiteral("username")}));

    QStringList keys;
    // The current method, phone, is left out of the buttons, while e-mail and username keep their
    // order from methods().
    for (const QVariant& button : page.methodButtons())
        keys.append(button.toMap().value(QStringLiteral("key")).toString());
    EXPECT_EQ(keys, (QStringList{QStringLiteral("email_register_button"), QStringLiteral("username_register_button")}));

    // The second argument is the cursor position, here at the end of the eleven typed characters.
    // The blank is dropped, leaving ten digits, and the contact becomes "44" followed by
    // "7700900123".
    page.phone()->edit(QStringLiteral("7700 900123"), 11);
    EXPECT_EQ(page.phone()->text(), QStringLiteral("7700900123"));
    EXPECT_TRUE(page.edited());
    EXPECT_EQ(page.currentContact(), QStringLiteral("447700900123"));
    sendCode(page);
    EXPECT_EQ(lastBodyTo(kSignUpCodePath), (Json{{"name", "447700900123"}, {"type", "phone"}, {"resend", false}}))
        << "a sign-up number goes as the dial code and the digits, without the service's prefix";
    ASSERT_EQ(m_store->outbox().size(), 1u);
    EXPECT_EQ(m_store->outbox().back().contact, "447700900123");

    const CompletionRouteArgs* next = completion();
    ASSERT_TRUE(next);
    // A phone contact leaves the name empty and travels as a PhoneNumber. That carries the leading
    // "+", which the contact sent to the service does not have.
    EXPECT_EQ(next->name, QString());
    EXPECT_EQ(next->accType, QStringLiteral("phone"));
    ASSERT_TRUE(next->phone);
    EXPECT_EQ(next->phone->phoneNumber, QStringLiteral("+447700900123"));
    EXPECT_EQ(next->phone->isoCode, QStringLiteral("GB"));
}

TEST_F(CodeRequestPageTest, ARoutePhoneOutsideTheListStartsOnTheFirstCountry)
{
    configure({{"phone_register_status", "on"}, {"phone_countries", "CN|HK"}});
    const PhoneNumber us{QStringLiteral("+12025550100"), QStringLiteral("+1"), QStringLiteral("US")};
    CodeRequestPageState& outside = openCode(extras({{"type", "register"}, {"phone", RouteValue::object(us)}}));
    // US is not in the list, so the country falls back to CN and the digits are dropped with it.
    // Keeping them would turn an American number into a Chinese one.
    EXPECT_EQ(outside.phone()->isoCode(), QStringLiteral("CN"));
    EXPECT_EQ(outside.phone()->text(), QString());
    EXPECT_EQ(outside.method(), QStringLiteral("email")) << "no digits and no preference: e-mail first";
    router().pop();
    settle();

    const PhoneNumber hk{QStringLiteral("+85291234567"), QStringLiteral("+852"), QStringLiteral("HK")};
    CodeRequestPageState& inside = openCode(extras({{"type", "register"}, {"phone", RouteValue::object(hk)}}));
    // HK is in the list, so the number survives: "+85291234567" without its dial code "+852"
    // leaves "91234567" in the field, and the contact joins the two again without the "+".
    EXPECT_EQ(inside.phone()->text(), QStringLiteral("91234567"));
    EXPECT_EQ(inside.method(), QStringLiteral("phone")) << "a number with digits chooses the phone";
    EXPECT_EQ(inside.currentContact(), QStringLiteral("85291234567"));
}

TEST_F(CodeRequestPageTest, AnUnchangedSentContactGoesOnWithoutANewCode)
{
    // The text has two placeholders. {{contact_type}} is filled from the second text, "the
    // address", and {{contact}} from the field, which gives the sentence expected from the dialog
    // below.
    m_texts = {{QStringLiteral("email_register_code_send_success_msg"), QStringLiteral("Sent to {{contact_type}} {{contact}}")},
               {QStringLiteral("code_send_email_label"), QStringLiteral("the address")}};
    CodeRequestPageState& page = openCode(extras({{"type", "register"}, {"name", "new@example.com"}}));
    sendCode(page);
    EXPECT_EQ(sentTo(kSignUpCodePath), 1);
    ASSERT_TRUE(topDialog()) << "a confirmation text shows the code-sent dialog first";
    EXPECT_EQ(topDialogTexts().second, QStringLiteral("Sent to the address new@example.com"));
    EXPECT_EQ(m_pages.builds("register"), 0);
    // The result true is what the dialog's main button gives. Until it arrives the completion page
    // has not been built, as the count of 0 just above shows.
    root().pop(RouteValue(true));
    settle();
    EXPECT_EQ(m_pages.builds("register"), 1);
    router().pop();
    settle();

    sendCode(page);
    EXPECT_EQ(sentTo(kSignUpCodePath), 1) << "sent and unedited: straight on";
    EXPECT_FALSE(topDialog());
    EXPECT_EQ(m_pages.builds("register"), 2);
    router().pop();
    settle();

    // One edit away from the sent address and one back to it. The text ends up equal to what was
    // sent, so a second request proves that the edit itself counts and not a comparison of the
    // texts.
    page.email()->edit(QStringLiteral("new@example.co"));
    page.email()->edit(QStringLiteral("new@example.com"));
    EXPECT_TRUE(page.edited());
    sendCode(page);
    EXPECT_EQ(sentTo(kSignUpCodePath), 2) << "an edit asks again, even for the same text";
}

TEST_F(CodeRequestPageTest, OverLimitGoesOnAndOtherFailuresShowTheDialog)
{
    m_store->setRefusal(toUtf8String(kSignUpCodePath), "over limit");
    CodeRequestPageState& page = openCode(extras({{"type", "register"}, {"name", "new@example.com"}}));
    sendCode(page);
    EXPECT_FALSE(topDialog());
    EXPECT_EQ(m_pages.builds("register"), 1) << "\"over limit\" opens the completion page at once";
    EXPECT_FALSE(page.busy());
    router().pop();
    settle();

    m_store->clearRefusals();
    // This address already has an account, so with the refusals cleared the store itself turns it
    // down. The failure is then a genuine answer and not a scripted one.
    page.email()->setText(QStringLiteral("free@example.com"));
    sendCode(page);
    ASSERT_TRUE(topDialog());
    EXPECT_EQ(topDialogTexts(), std::make_pair(QStringLiteral("code_send_failed"), QStringLiteral("account_exist")));
    EXPECT_EQ(m_pages.builds("register"), 1);
    root().pop();
    settle();

    sendCode(page);
    // The three requests are the one over the limit, the one refused for the existing account, and
    // this repeat. A refusal does not mark the contact as sent, so the unchanged address is asked
    // for again.
    EXPECT_EQ(sentTo(kSignUpCodePath), 3) << "a failed contact is asked for again";
}

TEST_F(CodeRequestPageTest, ASecondPressWhileBusySendsNothing)
{
    CodeRequestPageState& page = openCode(extras({{"type", "register"}, {"name", "new@example.com"}}));
    page.send();
    settle();
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(page.busyButton(), QStringLiteral("send"));
    // The clock has not moved since the first press, so its reply is still outstanding and the
    // second press meets a busy page.
    page.send();
    settle();
    runFor(std::chrono::milliseconds(1));
    EXPECT_EQ(sentTo(kSignUpCodePath), 1);
    EXPECT_FALSE(page.busy());
}

TEST_F(CodeRequestPageTest, UsernamesAreLowerCaseAndCopied)
{
    configure({{"username_register_status", "on"}});
    CodeRequestPageState& page = openCode(extras({{"type", "register"}}));
    EXPECT_EQ(page.method(), QStringLiteral("email"));
    page.switchMethod(QStringLiteral("username"));
    settle();
    EXPECT_EQ(page.method(), QStringLiteral("username")) << "without suggestions the switch is immediate";
    EXPECT_EQ(sentTo(kSuggestionPath), 0);
    // editUsername returns the text it has kept, so an input field can show the lowered name in
    // place of what was typed.
    EXPECT_EQ(page.editUsername(QStringLiteral("NewUser")), QStringLiteral("newuser"));
    EXPECT_EQ(page.username(), QStringLiteral("newuser"));
    page.copyUsername();
    EXPECT_EQ(m_copied, QStringLiteral("newuser"));
    EXPECT_EQ(page.texts().value(QStringLiteral("label")).toString(), QStringLiteral("username"));
    router().pop();
    settle();

    // A name handed by the route is no typing: it shows, is sent and goes on as it came.
    CodeRequestPageState& handed = openCode(extras({{"type", "register"}, {"name", "Mixed_Case"}}));
    EXPECT_EQ(handed.username(), QStringLiteral("Mixed_Case"));
    EXPECT_EQ(handed.currentContact(), QStringLiteral("Mixed_Case"));
    sendCode(handed);
    EXPECT_EQ(lastBodyTo(kSignUpCodePath).value("name", ""), "Mixed_Case");
    ASSERT_TRUE(completion());
    EXPECT_EQ(completion()->username, QStringLiteral("Mixed_Case"));
    // The whole text is lowered, not just the added letter: the first edit also changes the
    // capitals that came with the route.
    EXPECT_EQ(handed.editUsername(QStringLiteral("Mixed_Casex")), QStringLiteral("mixed_casex")) << "typing lowers";
}

TEST_F(CodeRequestPageTest, SuggestionsLoadedEmptyOrFailed)
{
    configure({{"username_register_status", "on"}, {"username_suggestion_status", "on"}});
    m_texts = {{QStringLiteral("create_username_option"), QStringLiteral("Create")},
               {QStringLiteral("username_title"), QStringLiteral("Pick one")}};
    CodeRequestPageState& page = openCode(extras({{"type", "register"}}));
    page.switchMethod(QStringLiteral("username"));
    settle();
    // With suggestions switched on, the switch to the username method waits for the request, and
    // the page is busy under the name of the pressed button. Without them, as in the test above,
    // it is immediate and sends nothing.
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(page.busyButton(), QStringLiteral("username"));
    runFor(std::chrono::milliseconds(1));
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(page.method(), QStringLiteral("username"));
    EXPECT_EQ(page.suggestions(), (QStringList{QStringLiteral("velmor_user_101"), QStringLiteral("velmor_user_102"),
                                               QStringLiteral("velmor_user_103")}));
    // The first suggestion is selected as soon as the list arrives, so the contact is valid
    // without a further choice by the user.
    EXPECT_EQ(page.selectedSuggestion(), 0);
    EXPECT_EQ(page.currentContact(), QStringLiteral("velmor_user_101"));
    EXPECT_EQ(page.texts().value(QStringLiteral("label")).toString(), QStringLiteral("Pick one"));
    page.chooseSuggestion(2);
    EXPECT_EQ(page.currentContact(), QStringLiteral("velmor_user_103"));
    // An index of -1 means an own name: the contact then comes from the typed username. Choosing
    // an index from the list again, as below, puts the suggestion back in its place.
    page.chooseSuggestion(-1);
    page.editUsername(QStringLiteral("mine_123"));
    EXPECT_EQ(page.currentContact(), QStringLiteral("mine_123")) << "the last choice stands for an own name";
    page.chooseSuggestion(1);
    sendCode(page);
    ASSERT_TRUE(completion());
    EXPECT_EQ(completion()->username, QStringLiteral("velmor_user_102"));

    // An accepted answer without a list and a refused one must end alike: the method still
    // switches, no suggestion is selected, and the user types a name without seeing an error.
    const struct {
        const char* what;
        Json data;
    } cases[] = {
        {"no list", Json{{"status", "ok"}}},
        {"a refusal", Json{{"status", "fail"}, {"reason", "busy"}}},
    };
    for (const auto& c : cases) {
        // Returns to home first, because the rounds before leave pages on top: the first round
        // finds the completion page over the code request page, the second finds the first round's
        // page.
        shell().popUntil([](const RouteEntry& entry) { return entry.name() == QStringLiteral("home"); });
        settle();
        m_scriptedData[kSuggestionPath] = c.data;
        CodeRequestPageState& other = openCode(extras({{"type", "register"}}));
        other.switchMethod(QStringLiteral("username"));
        settle();
        runFor(std::chrono::milliseconds(1));
        EXPECT_EQ(other.method(), QStringLiteral("username")) << c.what;
        EXPECT_TRUE(other.suggestions().isEmpty()) << c.what;
        EXPECT_EQ(other.selectedSuggestion(), -1) << c.what;
        EXPECT_FALSE(other.busy()) << c.what;
        EXPECT_FALSE(topDialog()) << c.what << ": nothing is shown";
        EXPECT_EQ(other.texts().value(QStringLiteral("label")).toString(), QStringLiteral("Create")) << c.what;
    }
}

TEST_F(CodeRequestPageTest, TheLoginLinkGoesBackOrOpensTheLoginPage)
{
    // There is no login page beneath in this test. The page goes back because prev says "login",
    // and what then shows is home, the page it was opened over.
    CodeRequestPageState& fromLogin = openCode(extras({{"type", "register"}, {"prev", "login"}}));
    fromLogin.openLogin();
    settle();
    EXPECT_EQ(topName(), QStringLiteral("home")) << "opened from the login page: back to it";

    CodeRequestPageState& alone = openCode(extras({{"type", "register"}}));
    alone.openLogin();
    settle();
    runFor(std::chrono::milliseconds(1));
    ASSERT_TRUE(m_login);
    // Without prev a login page is pushed on top, and it learns that it was opened from "code".
    // The code request page stays beneath it, as the list of names shows.
    EXPECT_EQ(m_login->prev(), QStringLiteral("code"));
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("velmor::app::CodeRequestPageState"),
                                             QStringLiteral("velmor::app::LoginPageState")}));
}

} // namespace
} // namespace velmor::app::testing
