// The about page on the app's router with the built-in translations and an account of each
// kind: what each role sees, the review switch, the logo's fallback and the update button;
// the DNS panel's figures over scripted round trips on virtual time; the port check's
// dialog. The views are checked offscreen.
#include "app/content/screens/staff/about_page.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/router/open_route.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/page_view.h"
#include "tests/support/run_task.h"

#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Checks what the about page shows for an account, a configuration and a brand, and what its
// buttons set going. The fixture installs the account, locale and asset hooks; a test then opens
// the route, or builds the state itself when it passes in dependencies that record or script the
// outside calls. DNS rounds and the port check's time limit run on the fixture's virtual clock, so
// a test has to advance it before it can read a result.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Hands out the script's rounds one by one from the front. An empty optional stands for a round
// without an answer, and a used-up script gives the same. Taking each value out lets the caller
// see afterwards that the whole script was used. The vector is held by pointer and must outlive
// the task.
QCoro::Task<std::optional<double>> nextTrip(std::vector<std::optional<double>>* script)
{
    std::optional<double> next;
    if (!script->empty()) {
        next = script->front();
        script->erase(script->begin());
    }
    co_return next;
}

// A free function and not a coroutine lambda: its parameters are copied into the coroutine's
// frame, whereas a lambda's captures would live only as long as the lambda object.
QCoro::Task<void> recordCheck(std::vector<UpdateCheckFlags>* checks, UpdateCheckFlags flags)
{
    checks->push_back(flags);
    co_return;
}

// Keeps an account harness next to the locale. The constructor leaves the account signed out, so
// tests that need a role call signInWithRoles() themselves.
class AboutPage : public AppRouterTest {
protected:
    AboutPage()
    {
        h.start();
        RemoteConfig::resetForTesting();
        LocaleModel::Options options;
        options.platformLocaleName = QStringLiteral("en_US");
        m_locale = std::make_unique<LocaleModel>(std::move(options));
        setAppLocaleModel(m_locale.get());
        EXPECT_TRUE(processEventsUntil([this] { return m_locale->builtInTablesLoaded().isCompleted(); }));
        setAppUserModel(&h.model());
        // No logo candidate exists: the lookup falls back to the app's icon.
        setAssetExistsCheck([](const QString& path) { return path == QLatin1String("assets/images/icon.png"); });
        // Connects the shell's icon lookup to the real function, which then works under the
        // existence check set above.
        shellSeams().appIconAssetPath = [](QString pattern) { return appIconAssetPath(std::move(pattern)); };
        installStaffScreens();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    ~AboutPage() override
    {
        // Open work finishes first. Then the user and locale models are unhooked before the
        // objects behind them are destroyed, so no global pointer outlives its target.
        settle();
        resetDiagnosticsSeams();
        setAssetExistsCheck({});
        setAppUserModel(nullptr);
        setAppLocaleModel(nullptr);
        m_locale.reset();
        RemoteConfig::resetForTesting();
    }

    // No value means a signed-in user without roles, not a guest; a guest is an account for which
    // this is never called. Listeners are told after the sign-in, so pages that follow the model
    // redraw.
    void signInWithRoles(std::optional<QString> roles)
    {
        AccountReply reply;
        reply.roles = std::move(roles);
        h.signIn(reply);
        h.model().notifyListeners();
        settle();
    }

    AboutPageState* open()
    {
        openRoute(QStringLiteral("about"), pageContext());
        settle();
        return qobject_cast<AboutPageState*>(router().currentPage()->pageState());
    }

    [[nodiscard]] QString en(const char* key) const { return m_locale->translate(QString::fromLatin1(key)); }

    // Built on the base class's clock, so the account and the pages share one virtual time.
    AccountHarness h{m_clock};
    std::unique_ptr<LocaleModel> m_locale;
};

// Opens the page once per role and compares the panels shown. The tester gets the network panels,
// and the administrator gets these and the diagnostics.
TEST_F(AboutPage, EachRoleSeesTheTextsTheButtonAndOnlyItsPanels)
{
    struct Case {
        const char* who;
        // Two levels of "nothing": an empty outer value skips the sign-in, while an outer value
        // holding an empty inner one signs in without roles. The "user" case is the second kind,
        // although its initializer looks empty.
        std::optional<std::optional<QString>> roles; // none: a guest
        bool diagnostics;
        bool network;
    };
    const Case cases[] = {
        {"guest", std::nullopt, false, false},
        {"user", std::optional<QString>(), false, false},
        {"tester", QStringLiteral("tester"), false, true},
        {"admin", QStringLiteral("admin"), true, true},
    };
    for (const Case& c : cases) {
        // The account starts anew for each case and its model is handed over again, so a role from
        // the case before does not carry on.
        h.start();
        setAppUserModel(&h.model());
        if (c.roles)
            signInWithRoles(*c.roles);
        AboutPageState* state = open();
        ASSERT_NE(state, nullptr) << c.who;
        PageView view("AboutPage", state);
        EXPECT_TRUE(view.shown(QStringLiteral("about_logo"))) << c.who;
        EXPECT_EQ(view.item(QStringLiteral("about_logo"))->width(), 150) << c.who;
        EXPECT_EQ(view.item(QStringLiteral("about_version"))->property("text").toString(),
                  m_locale->translate(QStringLiteral("version_current"),
                                      TranslateOptions{.args = {{QStringLiteral("version"), AppContext::version()}}}))
            << c.who;
        EXPECT_TRUE(view.item(QStringLiteral("about_version"))->property("text").toString().contains(AppContext::version()));
        EXPECT_EQ(view.item(QStringLiteral("about_intent"))->property("text").toString(), en("app_intent")) << c.who;
        EXPECT_TRUE(view.shown(QStringLiteral("about_update_button"))) << c.who;
        EXPECT_EQ(view.shown(QStringLiteral("about_diagnostics_slot")), c.diagnostics) << c.who;
        EXPECT_EQ(view.shown(QStringLiteral("about_dns_panel")), c.network) << c.who;
        EXPECT_EQ(view.shown(QStringLiteral("about_port_check")), c.network) << c.who;
        // A smaller y is higher up: the diagnostics come first, then the DNS panel, then the port
        // check. Order is compared only for panels this role can see.
        if (c.diagnostics) {
            EXPECT_LT(view.item(QStringLiteral("about_diagnostics_slot"))->y(),
                      view.item(QStringLiteral("about_dns_panel"))->y());
        }
        if (c.network) {
            EXPECT_LT(view.item(QStringLiteral("about_dns_panel"))->y(), view.item(QStringLiteral("about_port_check"))->y());
        }
        router().rootNavigator()->pop();
        settle();
    }
}

// The session is replaced directly on the model while the page is open, from no roles to tester.
// The panels must appear in the existing view through the model's notification, without the page
// being opened again.
TEST_F(AboutPage, ARoleGainedWhileOpenRedrawsThePanels)
{
    signInWithRoles(std::optional<QString>());
    AboutPageState* state = open();
    ASSERT_NE(state, nullptr);
    PageView view("AboutPage", state);
    EXPECT_FALSE(view.shown(QStringLiteral("about_dns_panel")));
    AccountReply reply;
    reply.roles = QStringLiteral("tester");
    h.model().setSession(reply.session());
    h.model().notifyListeners();
    processPendingEvents();
    EXPECT_TRUE(view.shown(QStringLiteral("about_dns_panel")));
}

// Runs once for a user without roles and once for an administrator, since no role may bring the
// button back. The version line must stay, so the page is not simply empty.
TEST_F(AboutPage, TheReviewSwitchHidesTheUpdateButtonForEveryone)
{
    // The switch's value is itself a JSON text inside the configuration, hence the raw string. The
    // assertion after it makes sure review mode is really on before a missing button is taken as
    // proof.
    RemoteConfig::apply(Json{{"config", {{"app_review_switch", R"({"status": true, "seo": "all"})"}}}}, "en");
    ASSERT_TRUE(RemoteConfig::reviewMode());
    for (const std::optional<QString>& roles : {std::optional<QString>(), std::optional<QString>(QStringLiteral("admin"))}) {
        signInWithRoles(roles);
        AboutPageState* state = open();
        ASSERT_NE(state, nullptr);
        PageView view("AboutPage", state);
        EXPECT_FALSE(view.shown(QStringLiteral("about_update_button")));
        EXPECT_TRUE(view.shown(QStringLiteral("about_version")));
        router().rootNavigator()->pop();
        settle();
    }
}

// The logo path arrives later than the page. Until it is complete the URL is empty; completing it
// on `args` after the state was built must still reach the state. The second half opens the real
// route and expects the same icon through the fixture's lookup.
TEST_F(AboutPage, WithoutALogoCandidateTheAppIconShowsOnceResolved)
{
    AboutRouteArgs args;
    AboutPageState state(pageContext(), args, {});
    EXPECT_EQ(state.logoUrl(), QString());
    args.logoPath.complete(QStringLiteral("assets/images/icon.png"));
    settle();
    EXPECT_EQ(state.logoUrl(), assetUrl(QStringLiteral("assets/images/icon.png")).toString());

    AboutPageState* routed = open();
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->logoUrl(), assetUrl(QStringLiteral("assets/images/icon.png")).toString());
}

// The page is built directly so that the update check can be replaced by a recorder. One click
// must give exactly one check with these flags and one logged event.
TEST_F(AboutPage, TheUpdateButtonStartsAManualCheckWithoutChannelRulesAndLogsIt)
{
    std::vector<UpdateCheckFlags> checks;
    AboutDependencies dependencies;
    dependencies.checkForUpdate = [&checks](UpdateCheckFlags flags) { return recordCheck(&checks, flags); };
    // The page owns the state, so it has to stay in scope while the view draws from the raw
    // pointer taken below.
    RoutePage page = buildAboutPage(pageContext(), AboutRouteArgs{}, dependencies);
    auto* state = qobject_cast<AboutPageState*>(page.state.get());
    ASSERT_NE(state, nullptr);
    PageView view("AboutPage", state);
    view.click(view.item(QStringLiteral("about_update_button")));
    settle();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks[0].manual);
    EXPECT_FALSE(checks[0].applyChannelRules);
    EXPECT_TRUE(checks[0].reloadConfig);
    EXPECT_EQ(m_analytics->count("check_update"), 1u);
}

// Each case plays five scripted rounds through the panel and checks both the state's rows and the
// texts drawn from them. A run with at least one answer replaces the message by the table; a run
// with none changes the message and leaves the table out.
TEST_F(AboutPage, TheDnsPanelShowsTheMessageBeforeARunAndTheFiguresAfter)
{
    struct Case {
        std::vector<std::optional<double>> rounds;
        QStringList values; // attempts, answered, fastest, slowest, average; empty: no table
        const char* message;
    };
    const std::optional<double> none;
    // The average counts answered rounds only: 17, 18 and 20 give 55 / 3 = 18.33, not 55 / 5 =
    // 11.00. The message key is used just by the case without answers, so it is null in the
    // others.
    const Case cases[] = {
        {{17.0, 17.0, 17.0, 17.0, 17.0}, {"5", "5", "17.00", "17.00", "17.00"}, nullptr},
        {{17.0, none, 18.0, none, 20.0}, {"5", "3", "17.00", "20.00", "18.33"}, nullptr},
        {{none, none, none, none, none}, {}, "dns_fast_test_timeout"},
    };
    for (const Case& c : cases) {
        std::vector<std::optional<double>> script = c.rounds;
        AboutDependencies dependencies;
        // The reader refers to the local script, which is declared before the state and so
        // outlives it.
        dependencies.dnsRoundTrip = [&script] { return nextTrip(&script); };
        AboutPageState state(pageContext(), AboutRouteArgs{}, dependencies);
        signInWithRoles(QStringLiteral("tester"));
        PageView view("DnsFastTestPanel", &state);
        EXPECT_EQ(view.item(QStringLiteral("dns_title"))->property("text").toString(), en("dns_fast_test_title"));
        EXPECT_TRUE(view.shown(QStringLiteral("dns_message")));
        EXPECT_EQ(view.item(QStringLiteral("dns_message"))->property("text").toString(), en("dns_fast_test_msg"));
        // Before a run nothing is being tested: the line points to the button that starts one.
        EXPECT_TRUE(en("dns_fast_test_msg").contains(en("dns_fast_test_btn"))) << en("dns_fast_test_msg").toStdString();
        EXPECT_FALSE(view.shown(QStringLiteral("dns_table")));
        QQuickItem* button = view.item(QStringLiteral("dns_run_button"));
        EXPECT_EQ(button->height(), 50);
        EXPECT_EQ(button->width(), view.item(QStringLiteral("page"))->width());
        view.click(button);
        // The five seconds pass on the virtual clock. The empty script below shows that the run
        // took all five rounds, and the enabled button that it ended.
        m_clock.advance(5s);
        settle();
        EXPECT_TRUE(script.empty());
        EXPECT_TRUE(button->isEnabled());
        if (c.values.isEmpty()) {
            EXPECT_TRUE(state.dnsRows().isEmpty());
            EXPECT_FALSE(view.shown(QStringLiteral("dns_table")));
            EXPECT_EQ(view.item(QStringLiteral("dns_message"))->property("text").toString(), en(c.message));
            continue;
        }
        EXPECT_FALSE(view.shown(QStringLiteral("dns_message")));
        EXPECT_TRUE(view.shown(QStringLiteral("dns_table")));
        const QVariantList rows = state.dnsRows();
        // Stops the test on a wrong count, because the loop below indexes five rows.
        ASSERT_EQ(rows.size(), 5);
        const char* labels[] = {"dns_fast_test_attempts", "dns_fast_test_successful", "dns_fast_test_fastest",
                                "dns_fast_test_slowest", "dns_fast_test_average"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(rows[i].toMap().value(QStringLiteral("label")).toString(), en(labels[i]));
            EXPECT_EQ(rows[i].toMap().value(QStringLiteral("value")).toString(), c.values[i]) << labels[i];
            QQuickItem* row = view.item(QStringLiteral("dns_row_%1").arg(i));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(view.item(QStringLiteral("dns_row_value"), row)->property("text").toString(), c.values[i]);
        }
    }
}

// Runs once per brand: the dialog is light for "brello" and not for "zorvane". The report is
// passed in as ready text, so no port is probed here.
TEST_F(AboutPage, ThePortCheckDialogShowsTheReportAndCloses)
{
    for (const bool brello : {true, false}) {
        setBrandAppIdReader([brello] { return QString::fromLatin1(brello ? "brello" : "zorvane"); });
        refreshBrandStyle();
        // The task is started without waiting for it, since the dialog is still to be examined and
        // then closed by the tap below.
        spawn(diagnosticsSeams().showPortCheckDialog(QStringLiteral("1234: closed\n9876: OPEN"), pageContext()));
        settle();
        auto* dialog = topDialogState<PortCheckDialogState>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->light(), brello);
        PageView view("PortCheckDialog", dialog);
        EXPECT_EQ(view.item(QStringLiteral("port_check_heading"))->property("text").toString(),
                  QStringLiteral("Port check (127.0.0.1)"));
        QQuickItem* report = view.item(QStringLiteral("port_check_report"));
        EXPECT_EQ(report->property("font").value<QFont>().pixelSize(), 13);
        // The report has to be selectable with the mouse, so that its text can be copied.
        EXPECT_TRUE(report->property("selectByMouse").toBool());
        EXPECT_TRUE(report->property("text").toString().contains(QStringLiteral("9876: OPEN")));
        EXPECT_EQ(view.item(QStringLiteral("port_check_close"))->property("text").toString(), QStringLiteral("Close"));
        view.click(view.item(QStringLiteral("port_check_close")));
        settle();
        EXPECT_EQ(dialogCount(), 0);
    }
    // The reader and the style are global, so both are put back for later tests.
    setBrandAppIdReader({});
    refreshBrandStyle();
}

// Starts the check twice: in the first pass the page stays open and the dialog must appear, in the
// second the page is popped while the check is under way and the result must be dropped.
TEST_F(AboutPage, ThePortButtonShowsTheDialogOnlyWhileThePageIsOpen)
{
    signInWithRoles(QStringLiteral("admin"));
    for (const bool leave : {false, true}) {
        AboutPageState* state = open();
        ASSERT_NE(state, nullptr);
        PageView view("AboutPage", state);
        // The administrator's diagnostics panel stands above the button: the window shows
        // the whole column.
        view.window()->setHeight(4000);
        view.layOut();
        view.click(view.item(QStringLiteral("about_port_check")));
        // A check of the same ports started with it ends with it.
        std::optional<QString> alongside;
        QObject anchor;
        // Gives the expected report. Whether these ports are open depends on the machine, so the
        // text is taken from a second check and not written down here.
        spawn(localPortCheckText({1234, 9876}), &anchor, [&alongside](QString text) { alongside = std::move(text); });
        if (leave)
            router().rootNavigator()->pop();
        // Virtual time moves to the check's limit; real events are then processed until the
        // parallel check has reported, and settling gives the page's own check time to act on its
        // result.
        m_clock.advance(kLocalPortCheckBound);
        ASSERT_TRUE(processEventsUntil([&alongside] { return alongside.has_value(); }));
        settle();
        auto* dialog = topDialogState<PortCheckDialogState>();
        EXPECT_EQ(dialog != nullptr, !leave);
        // Only the pass that stayed has a dialog to close and a page still to pop; in the other
        // pass the page is already gone.
        if (dialog) {
            EXPECT_EQ(dialog->report(), *alongside);
            dialog->close();
            settle();
            router().rootNavigator()->pop();
            settle();
        }
    }
}

} // namespace
} // namespace velmor::app::testing
