// The account page and the account deletion on the app router against the stand-in's
// account store: the page's session reading, badge and prompts; the confirmation with its
// phrase; what a deletion the service confirmed wipes, and what a refused one keeps; the
// account menu's status refresh when it opens.
#include "tests/account/account_store_router_test.h"

#include "app/account/screens/account_deletion_flow.h"
#include "app/account/screens/account_page_state.h"
#include "app/account/screens/account_pages_install.h"
#include "app/shell/screens/account_menu_page.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/future_image_state.h"
#include "app/shell/views/message_dialog.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

const QString kDeletePath = QStringLiteral("/api/v3/user/delete");

// A finished step for the seams that expect a coroutine; the lambdas using it record the call
// before they return it.
QCoro::Task<void> completedStep()
{
    co_return;
}

TEST(AccountDeletionPhrase, MatchesTrimmedAndLowerCased)
{
    // The expected phrase itself carries a leading space and capitals, so the cases pass only if
    // both sides are normalised, not just the typed text. Spaces between words are not collapsed,
    // which is why the doubled space in "delete  my account" is no match.
    const QString phrase = QStringLiteral(" Delete My Account");
    const struct {
        const char* typed;
        bool matches;
    } cases[] = {
        {"delete my account", true},
        {"DELETE MY ACCOUNT", true},
        {"  delete my Account \t", true},
        {"delete my acc", false},
        {"delete  my account", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountDeletionPhraseMatches(QString::fromLatin1(c.typed), phrase), c.matches) << c.typed;
}

// Runs the real page state and the real deletion flow on the router, and replaces only their
// surroundings with records: prompts, tours, selection clears and the confirmation object. Tests
// open the page with open() first, because the confirmation helpers work through m_page.
class AccountPageTest : public AccountStoreRouterTest {
protected:
    AccountPageTest()
    {
        // The deletion phrase comes back with capitals and a trailing space, so every deletion in
        // these tests also depends on the trimming and lower-casing. Other keys show as "[key]",
        // which lets a test check which text was chosen.
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            if (key == QLatin1String("confirm_delete_account"))
                return QStringLiteral("Delete My Account ");
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        accountSeams().clearSelectedNode = [this] {
            ++m_selectionClears;
            return completedStep();
        };
        routePageBuilders().account = [this](const NavigationContext& context) { return build(context); };
    }

    // The page goes before this fixture's records: the harness signs the model out as it
    // ends, and a page still open would report to records that are gone.
    ~AccountPageTest() override
    {
        router().go(QStringLiteral("/"));
        settle();
    }

    // Called by the router each time the account page is opened, so a page opened again gets a new
    // state and m_page moves on to it. The router owns the state; this fixture only watches it.
    RoutePage build(const NavigationContext& context)
    {
        AccountPageState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        // Reads m_offered at the time of the call, so a test can flip the switch while a page is
        // open and see whether the page asks again.
        dependencies.deletionOffered = [this] { return m_offered; };
        dependencies.showTour = [this](QString screen) { m_tours.push_back(screen); };
        dependencies.requireAccount = [this](NavigationContext, bool replace) {
            // Keeps the replace flag of each prompt, so the length of m_prompts is the number of
            // prompts and its values tell how each was to be shown.
            m_prompts.push_back(replace);
            return completedStep();
        };
        dependencies.confirmDeletion = [this](NavigationContext context) {
            AccountDeletionDependencies deletion;
            deletion.userModel = &h.model();
            deletion.wideLayout = [] { return true; };
            // Hands out the object behind the dialog's text field. Tests set the typed text on it
            // directly, without a view.
            deletion.onConfirmation = [this](const std::shared_ptr<AccountDeletionConfirmation>& made) {
                m_confirmation = made;
            };
            return confirmAccountDeletion(std::move(context), std::move(deletion));
        };
        auto state = std::make_unique<AccountPageState>(context, std::move(dependencies));
        m_page = state.get();
        RoutePage page;
        page.state = std::move(state);
        return page;
    }

    // Returns a reference to a state the router owns; it is valid only while that page stays open.
    AccountPageState& open()
    {
        router().pushNamed(QStringLiteral("account"));
        settle();
        EXPECT_TRUE(m_page);
        return *m_page;
    }

    [[nodiscard]] int deleteRequests() const { return sentTo(kDeletePath); }

    // The values of the "delete_acc" events logged so far.
    [[nodiscard]] std::vector<bool> deletionEvents() const
    {
        std::vector<bool> values;
        for (const RecordedEvent& event : m_analytics->events) {
            if (event.name != "delete_acc")
                continue;
            // Analytics parameters carry flags as 1 and 0.
            const engine::EncodableValue* value = event.parameters.find("value");
            // An integer may be stored as 32 or 64 bits wide, so both are tried and a 1 in either
            // reads as true. An event without such a value is listed as false, not skipped, so the
            // length of the list still equals the number of events.
            const std::int32_t* flag = value ? value->getIf<std::int32_t>() : nullptr;
            const std::int64_t* wide = value ? value->getIf<std::int64_t>() : nullptr;
            values.push_back((flag && *flag == 1) || (wide && *wide == 1));
        }
        return values;
    }

    // Opens the page's confirmation and types `text` into its field.
    ConfirmDialogState* confirmation(const QString& text)
    {
        // Needs an open account page. The settle lets the flow build its dialog and pass its
        // confirmation to m_confirmation, which the text is then set on.
        m_page->deleteAccount();
        settle();
        auto* dialog = dialogState<ConfirmDialogState>();
        EXPECT_TRUE(dialog && m_confirmation);
        if (m_confirmation)
            m_confirmation->setText(text);
        return dialog;
    }

    // Walks the whole successful path: a matching phrase with extra spaces and other capitals, the
    // delete button, then 1 ms of clock time, which is what the store takes to answer. A fatal
    // assertion in here ends only this helper, not the test that called it.
    void confirmDeletion()
    {
        ConfirmDialogState* dialog = confirmation(QStringLiteral("  delete my ACCOUNT"));
        ASSERT_TRUE(dialog);
        dialog->pressConfirm();
        settle();
        runFor(1ms);
    }

    void scriptDeleteReply(const std::optional<ReplyEnvelope>& reply)
    {
        // The old entry has to go first, because emplace leaves an existing key as it is. With no
        // reply given, the path is answered by the account store again.
        m_scriptedReplies.erase(kDeletePath);
        if (reply)
            m_scriptedReplies.emplace(kDeletePath, *reply);
    }

    // Becomes null by itself when the router drops the page, so it does not dangle between two
    // openings.
    QPointer<AccountPageState> m_page;
    // Shared with the dialog, so its state can still be read after the dialog has closed. Each new
    // confirmation replaces it.
    std::shared_ptr<AccountDeletionConfirmation> m_confirmation;
    bool m_offered = true;
    std::vector<QString> m_tours;
    std::vector<bool> m_prompts;
    int m_selectionClears = 0;
};

// The badge and the text are chosen separately. An empty type counts as free in both, while "svip"
// has a text of its own but falls back to the free badge.
TEST_F(AccountPageTest, BadgeAndTypeTextByAccessType)
{
    const struct {
        const char* type;
        const char* kind;
        const char* text;
    } cases[] = {
        {"free", "free", "[free_user]"},
        {"", "free", "[free_user]"},
        {"svip", "free", "[svip_user]"},
        {"vip", "vip", "[vip_user]"},
        {"regular", "regular", "[regular_user]"},
    };
    AccountPageState& page = open();
    for (const auto& c : cases) {
        AccountReply reply;
        reply.type = QString::fromLatin1(c.type);
        h.model().setSession(reply.session());
        h.model().notifyListeners();
        EXPECT_EQ(page.badgeKind(), QString::fromLatin1(c.kind)) << c.type;
        EXPECT_EQ(page.typeText(), QString::fromLatin1(c.text)) << c.type;
        auto* badge = qobject_cast<FutureImageState*>(page.badge());
        ASSERT_TRUE(badge);
        // Only %1 is filled in here; {{theme}} has to remain in the template. For "vip" the
        // expected value is assets/images/themes/{{theme}}/vip_badge.png.
        EXPECT_EQ(badge->assetTemplate(), QStringLiteral("assets/images/themes/{{theme}}/%1_badge.png").arg(c.kind));
    }
    // Five sessions were shown but they use only three kinds: free, vip and regular. The three
    // types that map to free share one badge.
    EXPECT_EQ(page.badgesMade(), 3u) << "each kind's badge is made once and kept";
    h.model().setSession(std::nullopt);
    h.model().notifyListeners();
    EXPECT_EQ(page.accessType(), QStringLiteral("free")) << "no session reads as free";
}

// A phone account's name shows as the service keeps it, calling code and "+" included, so
// that a user who types it in as shown names the same account.
TEST_F(AccountPageTest, GreetingShowsTheNameAsStoredAndNoSubstituteName)
{
    const struct {
        std::optional<QString> name;
        QString shown;
    } cases[] = {
        {QStringLiteral("+85291234567"), QStringLiteral("+85291234567")},
        {QStringLiteral("8613800138000"), QStringLiteral("8613800138000")},
        {QStringLiteral("ann@example.com"), QStringLiteral("ann@example.com")},
        {QStringLiteral("free_user"), QStringLiteral("free_user")},
        {std::nullopt, QString()},
    };
    // Replaces the fixture's translation with one that has a placeholder, so the greeting shows
    // where the name is inserted.
    shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
        return key == QLatin1String("user_greeting") ? QStringLiteral("Hi {{username}}!") : key;
    };
    AccountPageState& page = open();
    for (const auto& c : cases) {
        User user = AccountReply{}.session();
        // With no name the placeholder is replaced by nothing and the greeting reads "Hi !". A
        // name that is literally "free_user" must show unchanged.
        user.name = c.name;
        h.model().setSession(user);
        h.model().notifyListeners();
        EXPECT_EQ(page.displayName(), c.shown);
        EXPECT_EQ(page.greeting(), QStringLiteral("Hi %1!").arg(c.shown));
    }
}

TEST_F(AccountPageTest, SwitchDecidesTheDeleteButtonOnce)
{
    m_offered = false;
    EXPECT_FALSE(open().deletionEnabled());
    // Closing the page and opening it again makes a new state, which is what reads the changed
    // switch.
    router().pop();
    settle();
    m_offered = true;
    AccountPageState& page = open();
    EXPECT_TRUE(page.deletionEnabled());
    m_offered = false;
    // A notification makes the page build again with the switch now off. The button must stay as
    // it was when the page opened.
    h.model().notifyListeners();
    EXPECT_TRUE(page.deletionEnabled()) << "read when the page opens, not at each build";
}

TEST_F(AccountPageTest, SignedOutPromptsAfterEachBuildUntilADeletionWasConfirmed)
{
    AccountPageState& page = open();
    EXPECT_EQ(m_prompts, std::vector<bool>{true}) << "after the first frame, replacing the page";
    h.model().notifyListeners();
    // Lets the pending prompt run without moving the clock.
    runFor(0ms);
    EXPECT_EQ(m_prompts.size(), 2u) << "again after a notification while signed out";
    EXPECT_TRUE(m_tours.empty());

    h.signIn();
    h.model().notifyListeners();
    runFor(0ms);
    // The count has not moved since the second prompt: once signed in, a notification leads to the
    // tour instead of a prompt.
    EXPECT_EQ(m_prompts.size(), 2u);
    EXPECT_EQ(m_tours, std::vector<QString>{QStringLiteral("account")}) << "a signed-in user gets the tour";
    (void)page;
}

TEST_F(AccountPageTest, EditOpensTheManagementPage)
{
    h.signIn();
    open().edit();
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/accountManage"));
}

// Every way of closing the confirmation other than the delete button.
TEST_F(AccountPageTest, ClosingWithoutDeleteLogsFalseAndStartsNothing)
{
    signInAsFreeUser();
    AccountPageState& page = open();
    // The third way pops the root navigator directly, so the dialog goes away without any of its
    // own buttons or handlers being used.
    const std::vector<std::pair<const char*, std::function<void(ConfirmDialogState&)>>> closers{
        {"cancel", [](ConfirmDialogState& d) { d.pressCancel(); }},
        {"escape", [](ConfirmDialogState& d) { d.pressBack(); }},
        {"barrier", [this](ConfirmDialogState&) { root().pop(); }},
    };
    for (const auto& [what, close] : closers) {
        // The phrase matches every time, so the delete button would work. What keeps the account
        // is the way the dialog is closed, not the text.
        ConfirmDialogState* dialog = confirmation(QStringLiteral("delete my account"));
        ASSERT_TRUE(dialog) << what;
        close(*dialog);
        settle();
        runFor(1ms);
        EXPECT_FALSE(topDialog()) << what;
        EXPECT_FALSE(page.deletionConfirmed()) << what;
    }
    // One event for each way of closing: leaving the dialog is logged as false, it does not go
    // unlogged.
    EXPECT_EQ(deletionEvents(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(deleteRequests(), 0);
    EXPECT_TRUE(h.model().isLoggedIn());
}

TEST_F(AccountPageTest, UnmatchedPhraseShowsTheErrorLineAndKeepsTheDialog)
{
    signInAsFreeUser();
    open();
    ConfirmDialogState* dialog = confirmation(QString());
    ASSERT_TRUE(dialog && m_confirmation);
    EXPECT_FALSE(m_confirmation->errorShown()) << "an empty field shows no error";
    EXPECT_EQ(dialog->confirmColor(), QColor::fromRgba(AccountDeletionConfirmation::kDeleteGrey));
    EXPECT_DOUBLE_EQ(dialog->maxWidth(), 415);
    EXPECT_DOUBLE_EQ(dialog->maxHeight(), 415);

    // Counting starts after the dialog has opened with an empty text, so only the two changes made
    // below are included.
    int colourChanges = 0;
    QObject::connect(dialog, &ConfirmDialogState::confirmColorChanged, [&colourChanges] { ++colourChanges; });
    m_confirmation->setText(QStringLiteral("delete my"));
    EXPECT_TRUE(m_confirmation->errorShown()) << "a prefix is no match";
    // The press is passed on even though the button is grey, so the refusal has to come from the
    // phrase check and not from the look of the button.
    dialog->pressConfirm();
    settle();
    // Comparing pointers shows that it is the very same dialog and not a new one opened after the
    // press.
    EXPECT_EQ(dialogState<ConfirmDialogState>(), dialog) << "the grey button does nothing";
    EXPECT_EQ(deleteRequests(), 0);

    m_confirmation->setText(QStringLiteral("Delete my account"));
    EXPECT_FALSE(m_confirmation->errorShown());
    EXPECT_EQ(dialog->confirmColor(), QColor::fromRgba(AccountDeletionConfirmation::kDeleteRed));
    // The signal comes with each change of text, not only with a new colour: "delete my" leaves
    // the button grey and still counts, and the full phrase then turns it red.
    EXPECT_EQ(colourChanges, 2) << "the button follows each change of the field";
    EXPECT_EQ(m_confirmation->message(), QStringLiteral("[acc_deletion_msg]"));
    EXPECT_EQ(dialog->title(), QStringLiteral("[acc_deletion_title]"));
    EXPECT_EQ(dialog->confirmLabel(), QStringLiteral("[delete]"));
}

TEST_F(AccountPageTest, ConfirmedDeletionLeavesTheAppAnonymousAndForgetsTheAccount)
{
    signInAsFreeUser();
    // The tunnel must be up beforehand, so that the deletion has something to switch off and the
    // "off" count below means something.
    h.bringTunnelUp();
    AccountPageState& page = open();
    confirmDeletion();

    EXPECT_EQ(deletionEvents(), std::vector<bool>{true});
    EXPECT_EQ(deleteRequests(), 1);
    EXPECT_TRUE(page.deletionConfirmed());
    EXPECT_FALSE(h.model().hasSession());
    EXPECT_EQ(dialogTitle(), QStringLiteral("[acc_deletion_success_title]"));
    // The saved sign-in and the last order id are all removed from secure storage; a leftover user
    // name or password could sign the deleted account in again.
    for (const char* key : {"user", "username", "password", "lastOid"})
        EXPECT_FALSE(stored(key).has_value()) << key;
    EXPECT_EQ(m_selectionClears, 1);
    EXPECT_EQ(h.runner().countOf("off"), 1) << "the tunnel is switched off";
    EXPECT_TRUE(m_store->user("standin-free-token").is_null()) << "the service forgot the account";
    // The page is still open with the session gone, which would normally bring up the account
    // prompt. The confirmed deletion holds it back, so the success dialog is not disturbed.
    EXPECT_TRUE(m_prompts.empty()) << "no account prompt after a confirmed deletion";

    // The page is left only when the user closes the success dialog; that press is what leads
    // home.
    dialogState<MessageDialogState>()->pressMain();
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));
    EXPECT_FALSE(topDialog());

    // The next start finds nothing.
    UserModel::Dependencies dependencies;
    dependencies.secureStore = h.m_secure;
    // Leaves the reading to the explicit call below, whose result the test can check.
    dependencies.loadStoredSession = false;
    UserModel fresh(std::move(dependencies));
    EXPECT_FALSE(h.run(fresh.loadStoredSession()).has_value());
}

TEST_F(AccountPageTest, RefusedDeletionShowsTheErrorAndKeepsEverything)
{
    const struct {
        const char* what;
        std::optional<ReplyEnvelope> reply;
        // Two levels of optional tell three cases apart: an empty outer one means the store is not
        // told to refuse, an empty inner one means a refusal without a reason, and a text is a
        // refusal with that reason.
        std::optional<std::optional<std::string>> refusal;
    } cases[] = {
        {"a refusal with a reason", std::nullopt, std::optional<std::string>("not allowed")},
        {"a refusal without one", std::nullopt, std::optional<std::string>()},
        {"a reply without a status", ReplyEnvelope(Json{{"data", Json::object()}}), std::nullopt},
        {"an error reply", ReplyEnvelope(Json{{"error", {{"message", "Server busy"}, {"reason", "busy"}}}}), std::nullopt},
    };
    signInAsFreeUser();
    h.bringTunnelUp();
    // One page serves all four cases, so each failed deletion must also leave it able to start the
    // next.
    AccountPageState& page = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the scripted reply and the store's refusals are set afresh for each case; otherwise
        // the answer of one case would carry over into the next.
        scriptDeleteReply(c.reply);
        m_store->clearRefusals();
        if (c.refusal)
            m_store->setRefusal("/api/v3/user/delete", *c.refusal);
        confirmDeletion();
        EXPECT_EQ(dialogTitle(), QStringLiteral("[acc_deletion_error_title]"));
        auto* shown = dialogState<MessageDialogState>();
        ASSERT_TRUE(shown);
        // All four failures lead to the same text, "not allowed" and "Server busy" included.
        EXPECT_EQ(shown->messageLines(), QStringList{QStringLiteral("[acc_deletion_error_msg]")})
            << "the service's own message is not shown";
        shown->pressMain();
        settle();
        EXPECT_TRUE(h.model().isLoggedIn());
        EXPECT_EQ(stored("username"), QStringLiteral("free_user"));
        EXPECT_EQ(stored("password"), QStringLiteral("free-pass-1"));
        EXPECT_EQ(stored("lastOid"), QStringLiteral("ord-5001"));
        EXPECT_TRUE(h.storedRecord().has_value());
        EXPECT_FALSE(topDialog()) << "the progress dialog is gone too";
    }
    // One request for each case, so a failed deletion is not repeated on its own.
    EXPECT_EQ(deleteRequests(), 4);
    EXPECT_EQ(m_selectionClears, 0);
    EXPECT_EQ(h.runner().countOf("off"), 0);
    EXPECT_FALSE(m_store->user("standin-free-token").is_null());
    (void)page;
}

TEST_F(AccountPageTest, AnEndedSessionGetsTheDeviceLoggedOutDialog)
{
    signInAsFreeUser();
    // Another device signed this one out meanwhile.
    User ended = *h.model().session();
    // Only the token changes, to one the store does not know. The app still believes it is signed
    // in and learns otherwise from the reply to the deletion.
    ended.token = QStringLiteral("ended-token");
    h.model().setSession(ended);
    open();
    confirmDeletion();
    // Adds clock time beyond the 1 ms in confirmDeletion, so that what follows the rejected
    // request can finish before the dialog is checked.
    runFor(100ms);
    EXPECT_EQ(dialogTitle(), QStringLiteral("[device_logged_out_title]"));
    EXPECT_EQ(stored("username"), QStringLiteral("free_user")) << "nothing was wiped by the deletion";
}

TEST_F(AccountPageTest, AnOutsideLinkAsksTheSameConfirmation)
{
    installAccountPageHooks();
    // Set again after the hooks are installed, so that the page is still made by build() and
    // m_page and the records stay connected.
    routePageBuilders().account = [this](const NavigationContext& context) { return build(context); };
    signInAsFreeUser();
    OpenRouteOptions options;
    options.origin = LinkOrigin::Outside;
    openRoute(QStringLiteral("deleteAccount"), pageContext(), options);
    settle();
    auto* dialog = dialogState<ConfirmDialogState>();
    ASSERT_TRUE(dialog) << "a link never deletes without the typed phrase";
    EXPECT_EQ(dialog->title(), QStringLiteral("[acc_deletion_title]"));
    // Nothing has been typed, so the press must leave the dialog open and send no request.
    dialog->pressConfirm();
    settle();
    EXPECT_EQ(dialogState<ConfirmDialogState>(), dialog);
    EXPECT_EQ(deleteRequests(), 0);
}

// The account menu refreshes the status with the device list when it opens, at most once a
// minute and only for a signed-in user.
TEST_F(AccountPageTest, AccountMenuRefreshesAStaleStatusWhenItOpens)
{
    // Each call makes a new menu state and drops it at the end, so the time of the last refresh
    // cannot be kept in the menu. The extra millisecond lets the store's answer arrive while the
    // menu still exists.
    const auto openMenu = [this] {
        AccountMenuPageState menu(NavigationContext(), &h.model());
        settle();
        runFor(1ms);
    };
    const auto refreshes = [this] {
        return static_cast<int>(std::count(m_paths.begin(), m_paths.end(), kStatusPath));
    };
    openMenu();
    EXPECT_EQ(refreshes(), 0) << "signed out: nothing";

    signInAsFreeUser();
    openMenu();
    EXPECT_EQ(refreshes(), 1);
    openMenu();
    // The refresh was at the first signed-in opening. The next check falls about 59 s after it,
    // still inside the minute, and the 2 s further down bring it to about 61 s, when a new one is
    // due.
    runFor(59s);
    openMenu();
    EXPECT_EQ(refreshes(), 1) << "within a minute of the last refresh";
    runFor(2s);
    openMenu();
    EXPECT_EQ(refreshes(), 2);
    EXPECT_TRUE(h.model().isLoggedIn());
}

} // namespace
} // namespace velmor::app::testing
