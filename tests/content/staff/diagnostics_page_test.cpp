// The diagnostics panel against the stand-in service on loopback: a dozen built-in hosts
// (answering, slow, silent, resetting, failing with 503, one message-transport host) and
// fallback pages; its refresh timer and button animations on virtual time; the brain
// settings with the host registry's real probe and failover; and its view offscreen.
#include "app/connection/model/connection_controller.h"
#include "app/content/screens/staff/diagnostics_page.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/views/message_dialog.h"
#include "standins/service/needle_page_endpoints.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/page_view.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "velmor/engine/engine.h"

#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using standins::Scenario;

// Starting from an explicit array makes an empty list come out as an empty array, which
// useBuiltIns() needs to override a list with nothing.
Json jsonList(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& entry : list)
        array.push_back(entry.toStdString());
    return array;
}

// A row without the key still adds an entry, an empty string, because an invalid QVariant converts
// to one. The result therefore has one entry per row and a missing key shows up in a comparison.
QStringList texts(const QVariantList& rows, const char* key)
{
    QStringList result;
    for (const QVariant& row : rows)
        result.append(row.toMap().value(QString::fromLatin1(key)).toString());
    return result;
}

// The first row with the label wins. The marker returned when there is none keeps a missing row
// apart from a row whose value is empty.
QString valueOf(const QVariantList& rows, const QString& label)
{
    for (const QVariant& row : rows) {
        if (row.toMap().value(QStringLiteral("label")).toString() == label)
            return row.toMap().value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("<absent>");
}

// Takes the place of the real identity switch. The arguments are passed by value into the
// coroutine's frame, and the QPointer turns null if the page is destroyed, hence the test before
// endLoading(). The counter must outlive the call.
QCoro::Task<void> countSwitch(int* switches, QPointer<DiagnosticsPageState> page)
{
    ++*switches;
    if (page)
        page->endLoading();
    co_return;
}

// Builds the environment once per test, as gtest makes a new fixture object for each. The members
// hold the addresses of the prepared hosts, so a test names a behaviour (slow, silent, resetting)
// and not a port.
class DiagnosticsPanel : public AppRouterTest {
protected:
    // The resets come first, since another test in the same process may have left hosts, seams or
    // context values behind. The hosts must be listening before useBuiltIns() can list their
    // addresses.
    DiagnosticsPanel()
    {
        ApiHosts::resetForTesting();
        resetHostSeams();
        AppContext::resetForTesting();
        resetInstallParamsForTesting();
        resetStaffSeams();
        // The lambda is a plain function that hands over to a coroutine. If it were a coroutine
        // itself, its captured pointer would live in the closure and not in the coroutine's frame.
        staffSeams().switchAppIdentity = [this](QPointer<DiagnosticsPageState> page) {
            return countSwitch(&m_switches, std::move(page));
        };

        LocaleModel::Options options;
        options.platformLocaleName = QStringLiteral("en_US");
        m_locale = std::make_unique<LocaleModel>(std::move(options));
        // The built-in texts load asynchronously, and the tests compare translated strings, so the
        // constructor waits for them. EXPECT is used because ASSERT contains a return statement,
        // which a constructor cannot compile.
        EXPECT_TRUE(processEventsUntil([this] { return m_locale->builtInTablesLoaded().isCompleted(); }));

        serviceLocator().registerInstance<Preferences>(m_preferences);
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        serviceLocator().registerInstance<ApiClient>(m_client);
        // The same client goes to the service locator and to the host seam, so the page and the
        // host registry share one identity. The capture is a shared pointer copy that keeps the
        // client alive as long as the seam is installed.
        hostSeams().apiClient = [client = m_client] { return client; };
        setAppKey(m_harness.service().settings().appKey());

        m_answering = host();
        // 300 ms is long enough for a test to act while a request is under way, yet well inside
        // the 1500 ms and 2500 ms time-outs set below, so this host still counts as answering.
        Scenario slow;
        slow.latency = 300ms;
        m_slow = host(slow);
        Scenario silent;
        silent.fault = Scenario::Fault::Hang;
        m_silent = host(silent);
        Scenario reset;
        reset.fault = Scenario::Fault::Reset;
        m_resetting = host(reset);
        Scenario failing;
        // The count is far above the number of requests a test sends, so retries cannot use it up
        // and reach a normal answer.
        failing.unavailableCount = 1000;
        m_failing = host(failing);
        Scenario unmarked;
        // This host replies with status 200 but without the expected mark, so a refusal can only
        // come from the content of the answer and not from the connection.
        unmarked.fixedReply = standins::FixedReply{200, R"({"ok": "ok"})"};
        m_unmarked = host(unmarked);
        m_messageHost = QString::fromStdString(m_harness.service().messageUrl(m_harness.service().listenMessages()));
        // The paths /a to /d on this one port are separate entries in the host list. With the
        // eight plain addresses they make the 12 rows that the listing test expects.
        m_refused = QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort());
        // This call has to come before the missing page's address is built: the first page() opens
        // the shared page port, and m_pagePort is 0 until then. The name "never" is not given to
        // page(), so that address has no content behind it.
        m_page = page("hubs", {m_answering, m_slow});
        m_missingPage = m_harness.baseUrl(m_pagePort) + QStringLiteral("/pages/never");

        // A dozen built-in hosts, three built-in pages, and the "seo" channel's three.
        useBuiltIns({m_answering, m_slow, m_silent, m_resetting, m_failing, m_unmarked, m_messageHost, m_refused,
                     m_refused + QStringLiteral("/a"), m_refused + QStringLiteral("/b"),
                     m_refused + QStringLiteral("/c"), m_refused + QStringLiteral("/d")},
                    {m_page, m_missingPage, page("empty", {})}, {m_answering, m_slow, m_refused});
        // The short limits let the silent host's probe end within a test's patience. A test that
        // needs a probe to stay running longer sets its own.
        ApiHosts::setTimeoutsForTesting(1500ms, 2500ms);

        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }

    // The page state goes first, while the seams and the locale it uses are still in place. The
    // predicate that is never true then keeps the event loop turning for the full 30 ms, so work
    // already queued can finish before the seams are reset.
    ~DiagnosticsPanel() override
    {
        m_state.reset();
        processEventsUntil([] { return false; }, 30ms);
        settle();
        resetStaffSeams();
        resetHostSeams();
        ApiHosts::resetForTesting();
        resetInstallParamsForTesting();
        AppContext::resetForTesting();
    }

    // Tests that wait for the service's answers run the app on real time: the transport's
    // time-outs and retries would otherwise wait for a clock that nobody moves.
    static void useRealTime() { setClock(nullptr); }
    // ASSERT only compiles in a function returning void, and it leaves just this helper. After a
    // time-out the test is marked failed but goes on with its next line.
    static void waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s)
    {
        ASSERT_TRUE(processEventsUntil(done, bound));
    }

    // Opens a port of its own for each call and records it under its base address, which is how
    // received() and reported() find the requests later.
    QString host(Scenario scenario = {})
    {
        const int port = m_harness.listen(std::move(scenario));
        const QString base = m_harness.baseUrl(port);
        m_ports[base] = port;
        return base;
    }
    // All pages share one port, opened by the first call, and differ only in their path. That is
    // why pageReads() counts the reads of every page together.
    QString page(const std::string& name, const QStringList& hosts)
    {
        standins::NeedlePage content;
        for (const QString& entry : hosts)
            content.hosts.push_back(entry.toStdString());
        m_harness.service().needlePages().setPage(name, content);
        if (m_pagePort == 0)
            m_pagePort = m_harness.listen();
        return m_harness.baseUrl(m_pagePort) + QString::fromStdString(standins::NeedlePageEndpoints::pathOf(name));
    }
    // A second call within a test replaces the lists installed by the constructor. Tests do this
    // before open(), to take a host out of the built-in lists or to leave only hosts that fail.
    void useBuiltIns(const QStringList& hosts, const QStringList& pages, const QStringList& channel)
    {
        Json overlay = Json::object();
        overlay["hosts"]["built_in"] = jsonList(hosts);
        overlay["hosts"]["channels"]["seo"] = jsonList(channel);
        overlay["hosts"]["pages"] = jsonList(pages);
        m_settings = std::make_shared<DeploymentSettings>(DeploymentSettings::fromOverride(overlay.dump()));
        // The seam returns a reference, so the lambda keeps its own shared pointer to the
        // settings; the object then lives as long as the seam, even after m_settings is assigned
        // again.
        hostSeams().settings = [settings = m_settings]() -> const DeploymentSettings& { return *settings; };
        // The name has to match the key under "channels" in the overlay, or the channel's host
        // list would not be found.
        hostSeams().channel = [] { return QStringLiteral("seo"); };
    }
    // Works only for addresses made by host(). For another one, such as m_refused or
    // m_messageHost, at() throws std::out_of_range.
    int received(const QString& base) const { return static_cast<int>(m_harness.service().requests(m_ports.at(base)).size()); }
    // Some host received the failover's host report.
    bool reported() const
    {
        // The ports searched are those opened by host(); requests to the page port are not looked
        // at.
        for (const auto& [base, port] : m_ports) {
            for (const auto& request : m_harness.service().requests(port)) {
                if (request.path == "/api/v3/hub/report")
                    return true;
            }
        }
        return false;
    }
    int pageReads() const { return static_cast<int>(m_harness.service().requests(m_pagePort).size()); }

    // Fills in the fixture's locale unless the test brings its own. The returned reference is
    // valid until the next open() or until m_state is reset, because the fixture owns the state.
    DiagnosticsPageState& open(DiagnosticsDependencies dependencies = {})
    {
        if (!dependencies.locale)
            dependencies.locale = m_locale.get();
        m_state = std::make_unique<DiagnosticsPageState>(pageContext(), std::move(dependencies));
        settle();
        return *m_state;
    }

    // Walks the root navigator's entries and keeps those whose state is a message dialog, so
    // ordinary pages are skipped and the order of the entries is preserved.
    [[nodiscard]] std::vector<const MessageDialogState*> dialogs()
    {
        std::vector<const MessageDialogState*> found;
        for (const auto& entry : router().rootNavigator()->entries()) {
            if (const auto* state = qobject_cast<const MessageDialogState*>(entry->pageState()))
                found.push_back(state);
        }
        return found;
    }
    // Gives null when no dialog is open, so a test checks the result with ASSERT_NE before reading
    // a title from it.
    [[nodiscard]] const MessageDialogState* lastDialog()
    {
        const auto all = dialogs();
        return all.empty() ? nullptr : all.back();
    }
    // Pops until the root navigator has nothing left to pop. Tests that loop or open several
    // dialogs need it, as a leftover dialog would satisfy the next lastDialog() check.
    void closeDialogs()
    {
        while (root().canPop())
            root().pop();
        settle();
    }
    [[nodiscard]] QString en(const char* key) const { return m_locale->translate(QString::fromLatin1(key)); }
    // A host without a record counts as not done, just like one still running, so a wait that
    // begins before the record exists does not end early. A failed probe does count as done.
    [[nodiscard]] bool probeDone(const QString& hostText) const
    {
        const ProbeRecord* record = ApiHosts::probeRecord(hostText);
        return record && record->status != ProbeRecord::Status::Running;
    }

    // Members are destroyed in reverse order, so the harness, declared first, outlives the client,
    // the locale and the page state that depend on it. Keep m_state after m_locale, whose raw
    // pointer it receives in open().
    test::StandinHarness m_harness;
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    std::shared_ptr<DeploymentSettings> m_settings;
    std::unique_ptr<LocaleModel> m_locale;
    std::map<QString, int> m_ports;
    int m_pagePort = 0;
    QString m_answering, m_slow, m_silent, m_resetting, m_failing, m_unmarked, m_messageHost, m_refused;
    QString m_page, m_missingPage;
    int m_switches = 0;
    std::unique_ptr<DiagnosticsPageState> m_state;
};

// ---------------------------------------------------------------- what the panel shows

TEST_F(DiagnosticsPanel, ListsTheRegistryAndTheFixedRows)
{
    ApiHosts::setWorkingHosts({m_answering, m_slow});
    ApiHosts::setWorkingPages({m_page});
    ApiHosts::setCurrent(m_answering);
    DiagnosticsPageState& state = open();

    EXPECT_EQ(state.brainUrl(), m_answering);
    EXPECT_EQ(state.brainApp(), QStringLiteral("brello"));
    EXPECT_EQ(state.brainUrlHint(), m_answering);
    EXPECT_EQ(DiagnosticsPageState::brainAppHint(), QStringLiteral("brello"));
    EXPECT_EQ(texts(state.infoRows(), "label"),
              (QStringList{"Core", "Bundle ID", "Build Number", "Default App", "App", "Channel", "Source", "Device",
                           "Native Device UUID", "Native Device UUID md5"}))
        << "a physical device has no \"Running in VM\" row";
    EXPECT_EQ(valueOf(state.infoRows(), QStringLiteral("Default App")), QStringLiteral("brello"));
    EXPECT_EQ(valueOf(state.infoRows(), QStringLiteral("Native Device UUID md5")),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"))
        << "the digest of the empty GUID";
    EXPECT_EQ(texts(state.networkRows(), "label"), (QStringList{"IP", "ISP", "ISP Keyword", "Detected Country"}));

    EXPECT_EQ(texts(state.hostRows(), "text"), (QStringList{m_answering, m_slow}));
    EXPECT_EQ(texts(state.needleRows(), "text"), QStringList{m_page});
    EXPECT_TRUE(state.needleRows().front().toMap().value(QStringLiteral("needle")).toBool());
    EXPECT_FALSE(state.hostRows().front().toMap().value(QStringLiteral("needle")).toBool());
    EXPECT_EQ(state.defaultHostRows().size(), 12);
    EXPECT_EQ(state.defaultNeedleRows().size(), 3);
    ASSERT_TRUE(state.showsChannelHosts());
    // Asserted and not just expected, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(state.channelGroups().size(), 1);
    const QVariantMap channel = state.channelGroups().front().toMap();
    EXPECT_EQ(channel.value(QStringLiteral("name")).toString(), QStringLiteral("seo"));
    EXPECT_EQ(texts(channel.value(QStringLiteral("rows")).toList(), "text"), (QStringList{m_answering, m_slow, m_refused}));
    EXPECT_EQ(state.channelLine(), QStringLiteral("Channel ==> seo"));
    EXPECT_EQ(state.probeHeading(), QStringLiteral("Domain Result"));
    EXPECT_EQ(state.needleButtonLabel(), QStringLiteral("Get Needle Domain"));
}

TEST_F(DiagnosticsPanel, WithoutThePhysicalDeviceFlagTheVirtualMachineRowShows)
{
    // Both values are process-wide; the fixture's destructor resets them, so the next test sees a
    // physical device again.
    AppContext::setPhysicalDeviceForTesting(false);
    AppContext::setVirtualMachineTypeForTesting(QStringLiteral("3"));
    DiagnosticsPageState& state = open();
    EXPECT_EQ(valueOf(state.infoRows(), QStringLiteral("Running in VM")), QStringLiteral("3"));
}

TEST_F(DiagnosticsPanel, InstallParametersAreListedOrSayThereAreNone)
{
    DiagnosticsPageState& state = open();
    EXPECT_TRUE(state.clipboardRows().isEmpty());
    EXPECT_EQ(state.clipboardEmptyText(), QStringLiteral("-- No Data --"));
    EXPECT_EQ(state.clipboardHeading(), QStringLiteral("Clipboard Data"));

    // The language changes while the panel is open, and the same state object has to give the new
    // text without being opened again.
    m_locale->setLanguage(QStringLiteral("zh_hans"));
    settle();
    EXPECT_EQ(state.clipboardEmptyText(), m_locale->translate(QStringLiteral("clipboard_data_empty")));
    // Without this check the line above would also pass if the translation fell back to the
    // English text, as both sides would then be equal.
    EXPECT_NE(state.clipboardEmptyText(), QStringLiteral("-- No Data --"));
}

TEST_F(DiagnosticsPanel, CoreIsNotAvailableUntilTheRunnerAnswersAText)
{
    // Each case needs its answer filled in, since the loop dereferences the optional without a
    // test.
    struct Case {
        const char* what;
        std::optional<FakeRunner::Answer> answer;
        const char* shown;
    };
    // The three answers differ in kind, not in timing: each arrives after 2 s of virtual time, and
    // only the string may replace "N/A".
    const Case cases[] = {
        {"a text", FakeRunner::Answer::value(engine::EncodableValue(std::string("core 2.4.1")), 2s), "core 2.4.1"},
        {"a number", FakeRunner::Answer::value(engine::EncodableValue(int32_t(7)), 2s), "N/A"},
        {"an error", FakeRunner::Answer::error("xpc_connection_error", "gone", 2s), "N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Engine engine;
        FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::PacketTunnel);
        // Queued before the panel opens, because the version is requested during open() and the
        // answer has to be waiting by then.
        runner.queueAnswer("get_tunnel_version", *c.answer);
        ConnectionController::Dependencies connection;
        connection.messenger = &engine.appMessenger();
        connection.preferences = m_preferences;
        DiagnosticsDependencies dependencies;
        dependencies.connection = std::make_shared<ConnectionController>(std::move(connection));
        DiagnosticsPageState& state = open(dependencies);
        EXPECT_EQ(valueOf(state.infoRows(), QStringLiteral("Core")), QStringLiteral("N/A")) << "while pending";
        m_clock.advance(2s);
        settle();
        EXPECT_EQ(valueOf(state.infoRows(), QStringLiteral("Core")), QString::fromLatin1(c.shown));
        // The state shares ownership of the connection controller, which holds a pointer to this
        // iteration's engine messenger. Dropping it here lets the controller go before the engine
        // does at the end of the loop body.
        m_state.reset();
    }
}

// ---------------------------------------------------------------- the refresh timer

TEST_F(DiagnosticsPanel, TheRefreshTimerStopsWithoutARunningProbeAndARowTestRestartsIt)
{
    DiagnosticsPageState& state = open();
    int redraws = 0;
    QObject::connect(&state, &DiagnosticsPageState::changed, [&redraws] { ++redraws; });
    EXPECT_TRUE(state.refreshTimerActive());
    // One timer period. The 9 s that follow cover three more periods, so an unchanged redraw count
    // shows that the timer has really stopped.
    m_clock.advance(3s);
    EXPECT_FALSE(state.refreshTimerActive()) << "nothing runs: the first tick stops it";
    EXPECT_EQ(redraws, 1) << "the tick that stops the timer still redraws";
    m_clock.advance(9s);
    EXPECT_EQ(redraws, 1);

    // A host that never answers keeps its probe running: for longer than the ticks below,
    // which would otherwise reach the probe's own deadline (and whether its end had come
    // back from the probe thread by the check would be a race).
    ApiHosts::setTimeoutsForTesting(1500ms, 1min);
    state.testHost(m_silent);
    EXPECT_TRUE(state.spinning(m_silent));
    EXPECT_TRUE(state.refreshTimerActive()) << "the test's redraw found a running probe";
    EXPECT_FALSE(state.spinning(m_answering));
    const QVariantMap running = state.probeRows().front().toMap();
    EXPECT_EQ(running.value(QStringLiteral("host")).toString(), m_silent);
    // A running probe is shown with status 0 and an empty duration. Its start can be compared to
    // the second because the virtual clock has not moved since testHost().
    EXPECT_EQ(running.value(QStringLiteral("status")).toInt(), 0);
    EXPECT_EQ(running.value(QStringLiteral("duration")).toString(), QString());
    EXPECT_EQ(running.value(QStringLiteral("start")).toString(),
              QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Starting the test caused redraws of its own, so the count is taken afresh and only the one
    // tick within the next 3 s is measured.
    const int before = redraws;
    m_clock.advance(3s);
    EXPECT_TRUE(state.refreshTimerActive()) << "it keeps ticking while the probe runs";
    EXPECT_EQ(redraws, before + 1);
    EXPECT_TRUE(state.spinning(m_silent));
}

TEST_F(DiagnosticsPanel, AHostThatFailsItsTestShowsItsMessageUnderItsName)
{
    useRealTime();
    DiagnosticsPageState& state = open();
    // Covers both ways to fail: a connection that is reset and an HTTP answer of 503.
    for (const QString& failing : {m_resetting, m_failing}) {
        state.testHost(failing);
        waitFor([this, failing] { return probeDone(failing); });
        // The record may be finished before the dialog is on the navigator, so the dialog gets a
        // wait of its own. It would end at once on the previous host's dialog if closeDialogs()
        // did not run at the end of each pass.
        waitFor([this] { return lastDialog() != nullptr; });
        EXPECT_EQ(ApiHosts::probeRecord(failing)->status, ProbeRecord::Status::Failed);
        const MessageDialogState* dialog = lastDialog();
        EXPECT_EQ(dialog->title(), failing);
        EXPECT_FALSE(dialog->messageLines().isEmpty());
        EXPECT_FALSE(dialog->messageLines().front().isEmpty());
        EXPECT_EQ(dialog->titleColor(), QColor::fromRgba(0xFFF44336u));
        EXPECT_FALSE(dialog->topImage().isEmpty()) << "the brand's error picture";
        closeDialogs();
    }
}

// ---------------------------------------------------------------- the needle test

TEST_F(DiagnosticsPanel, ANeedleUrlOfSpacesIsRefusedWithoutReadingAnything)
{
    // The field is not empty but holds only spaces, so the refusal shows that the address is
    // trimmed before it is checked.
    DiagnosticsPageState& state = open();
    state.setNeedleUrl(QStringLiteral("   "));
    const int before = pageReads();
    auto run = state.runNeedleTest();
    settle();
    EXPECT_TRUE(run.isReady());
    ASSERT_NE(lastDialog(), nullptr);
    EXPECT_EQ(lastDialog()->title(), QStringLiteral("Needle Test Failed"));
    EXPECT_EQ(lastDialog()->messageLines(), QStringList{QStringLiteral("Url is required")});
    EXPECT_EQ(pageReads(), before);
    EXPECT_FALSE(state.busy());
}

TEST_F(DiagnosticsPanel, TheFormsNeedleTestIsRefusedWhileItsButtonChanges)
{
    useRealTime();
    DiagnosticsPageState& state = open();
    // The spaces around the address must be removed before the page is read; the single page read
    // below confirms that the request reached the service.
    state.setNeedleUrl(QStringLiteral(" ") + m_page + QStringLiteral(" "));
    auto first = state.runNeedleTest();
    EXPECT_TRUE(state.busy());
    EXPECT_TRUE(state.needleAnimation().isAnimating());
    // Called while the first run is still pending. It finishes at once, and the single read and
    // single dialog below show that it had no effect of its own.
    auto second = state.runNeedleTest();
    EXPECT_TRUE(second.isReady()) << "refused while the button changes its look";
    waitFor([&first] { return first.isReady(); });
    settle();
    EXPECT_EQ(pageReads(), 1);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_FALSE(state.busy());
}

TEST_F(DiagnosticsPanel, AButtonAnimationRunsItsThreeSecondsEachWay)
{
    ButtonAnimation animation(3s);
    auto forward = animation.forward();
    m_clock.advance(1500ms);
    // Half of the 3 s gives a value of 1500 / 3000 = 0.5; the tolerance leaves room for the steps
    // in which the animation advances.
    EXPECT_NEAR(animation.value(), 0.5, 0.02);
    EXPECT_TRUE(animation.isAnimating());
    EXPECT_FALSE(forward.isReady());
    // Reversed half way: the forward run ends without an error, the reverse takes the half.
    auto reverse = animation.reverse();
    EXPECT_TRUE(forward.isReady());
    // From 0.5 the way back takes 1500 ms, not 3 s. After 1000 ms it is still running, and after
    // 1600 ms in all it has arrived at 0.
    m_clock.advance(1000ms);
    EXPECT_FALSE(reverse.isReady());
    m_clock.advance(600ms);
    EXPECT_TRUE(reverse.isReady());
    EXPECT_DOUBLE_EQ(animation.value(), 0.0);
    EXPECT_FALSE(animation.isAnimating());
    auto again = animation.forward();
    m_clock.advance(3s);
    EXPECT_TRUE(again.isReady());
    EXPECT_DOUBLE_EQ(animation.value(), 1.0);
}

TEST_F(DiagnosticsPanel, ARowsNeedleTestSpinsThatRowAloneAndListsThePagesHosts)
{
    useRealTime();
    ApiHosts::setWorkingPages({m_page, m_missingPage});
    DiagnosticsPageState& state = open();
    // Passing an address tests that row's page, whereas the call without one takes the form's
    // field. Only the form's run sets the busy flag and animates the button.
    auto run = state.runNeedleTest(m_page);
    EXPECT_TRUE(state.spinning(m_page));
    EXPECT_FALSE(state.spinning(m_missingPage));
    EXPECT_TRUE(state.needleRows().front().toMap().value(QStringLiteral("spinning")).toBool());
    EXPECT_FALSE(state.needleRows().back().toMap().value(QStringLiteral("spinning")).toBool());
    EXPECT_FALSE(state.needleAnimation().isAnimating()) << "the form's button stays as it is";
    EXPECT_FALSE(state.busy());

    waitFor([&run] { return run.isReady(); });
    EXPECT_FALSE(state.spinning(m_page));
    settle();
    const MessageDialogState* dialog = lastDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->hasCustomContent());
    const QVariantList content = dialog->customContent();
    ASSERT_EQ(content.size(), 4) << "the mark, the page, and its two hosts";
    EXPECT_EQ(content[1].toMap().value(QStringLiteral("properties")).toMap().value(QStringLiteral("text")).toString(), m_page);
    QStringList hosts;
    // Entries 0 and 1 are the mark and the page's address, so the hosts begin at index 2.
    for (int i = 2; i < content.size(); ++i) {
        const QVariantMap entry =
            content[i].toMap().value(QStringLiteral("properties")).toMap().value(QStringLiteral("entry")).toMap();
        hosts.append(entry.value(QStringLiteral("text")).toString());
        EXPECT_FALSE(entry.value(QStringLiteral("needle")).toBool()) << "a listed host is tested as a host";
    }
    EXPECT_EQ(hosts, (QStringList{m_answering, m_slow}));
    // Closed before the second run, so that the dialog examined next cannot be the one from the
    // readable page.
    closeDialogs();

    // An unreadable page gives the dialog with the address alone.
    auto missing = state.runNeedleTest(m_missingPage);
    waitFor([&missing] { return missing.isReady(); });
    settle();
    ASSERT_NE(lastDialog(), nullptr);
    EXPECT_EQ(lastDialog()->customContent().size(), 2);
}

// ---------------------------------------------------------------- the brain settings

TEST_F(DiagnosticsPanel, AnAppIdWithARefusedCharacterIsRefusedBeforeAnyHostIsAsked)
{
    DiagnosticsPageState& state = open();
    for (const char* appId : {"brello#1", "a&b", "x;y"}) {
        SCOPED_TRACE(appId);
        // The address is one that would answer, which leaves the app id as the only reason for a
        // refusal. The request count of 0 then shows that the id is checked before the host is
        // contacted.
        state.setBrainUrl(m_answering);
        state.setBrainApp(QString::fromLatin1(appId));
        auto run = state.changeBrainSettings();
        settle();
        EXPECT_TRUE(run.isReady());
        ASSERT_NE(lastDialog(), nullptr);
        EXPECT_EQ(lastDialog()->title(), en("brain_app_invalid"));
        EXPECT_EQ(lastDialog()->messageLines(), QStringList{en("invalid_character")});
        EXPECT_EQ(received(m_answering), 0);
        EXPECT_EQ(m_switches, 0);
        EXPECT_FALSE(state.busy());
        closeDialogs();
    }
}

TEST_F(DiagnosticsPanel, TheBusyFlagRefusesASecondChangeWhileTheFirstRuns)
{
    useRealTime();
    ApiHosts::setWorkingHosts({m_slow});
    DiagnosticsPageState& state = open();
    // The slow host's 300 ms keep the first change pending while the second is tried. One request
    // in total proves that the second did not reach the network.
    state.setBrainUrl(m_slow);
    auto first = state.changeBrainSettings();
    EXPECT_TRUE(state.busy());
    auto second = state.changeBrainSettings();
    EXPECT_TRUE(second.isReady());
    waitFor([&first] { return first.isReady(); });
    EXPECT_EQ(received(m_slow), 1);
}

TEST_F(DiagnosticsPanel, ATypedHostThatAnswersBecomesCurrentAndStartsTheSwitch)
{
    useRealTime();
    // The fixture's lists contain the answering host. They are replaced by lists without it, so
    // the typed address is unknown to the registry and currentHostKnown() gives false.
    useBuiltIns({m_refused}, {m_missingPage}, {m_refused});
    ApiHosts::setWorkingHosts({m_slow});
    ApiHosts::setCurrent(m_slow);
    DiagnosticsPageState& state = open();
    state.setBrainUrl(QStringLiteral("  ") + m_answering + QStringLiteral(" "));
    auto run = state.changeBrainSettings();
    waitFor([&run] { return run.isReady(); });
    EXPECT_EQ(ApiHosts::currentHost(), m_answering);
    EXPECT_EQ(m_preferences->getString(QStringLiteral("host")), std::optional<QString>(m_answering));
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_EQ(m_switches, 1);
    EXPECT_FALSE(ApiHosts::currentHostKnown()) << "a test hub";
    // The failover that runs for the unknown host finds the slow one, and keeps the typed
    // one current.
    waitFor([this] { return reported(); }, 10s);
    // Lets the event loop run on after the report, so that a late result of the failover would
    // have had the chance to replace the typed host before the check.
    processEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(ApiHosts::currentHost(), m_answering);
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(DiagnosticsPanel, AnAnswerWithoutMarkChangesNothing)
{
    useRealTime();
    ApiHosts::setWorkingHosts({m_slow});
    ApiHosts::setCurrent(m_slow);
    DiagnosticsPageState& state = open();
    // Unlike a host that cannot be reached, this one gives no error text, so the current host, the
    // stored preference and the switch count stay as they were and no dialog opens.
    state.setBrainUrl(m_unmarked);
    auto run = state.changeBrainSettings();
    waitFor([&run] { return run.isReady(); });
    settle();
    EXPECT_EQ(ApiHosts::currentHost(), m_slow);
    EXPECT_FALSE(m_preferences->containsKey(QStringLiteral("host")));
    EXPECT_FALSE(ApiHosts::hostAnswered());
    EXPECT_EQ(m_switches, 0);
    EXPECT_TRUE(dialogs().empty()) << "no error message: no dialog";
}

TEST_F(DiagnosticsPanel, ATypedHostThatFailsShowsItsMessage)
{
    useRealTime();
    ApiHosts::setCurrent(m_slow);
    DiagnosticsPageState& state = open();
    state.setBrainUrl(m_resetting);
    auto run = state.changeBrainSettings();
    waitFor([&run] { return run.isReady(); });
    settle();
    // A failed change leaves the earlier current host in place and does not start the switch; only
    // the dialog tells of it.
    EXPECT_EQ(ApiHosts::currentHost(), m_slow);
    EXPECT_EQ(m_switches, 0);
    ASSERT_NE(lastDialog(), nullptr);
    EXPECT_EQ(lastDialog()->title(), en("brain_change_failed_title"));
    ASSERT_EQ(lastDialog()->messageLines().size(), 1);
    EXPECT_FALSE(lastDialog()->messageLines().front().isEmpty());
}

TEST_F(DiagnosticsPanel, AnEmptyUrlRunsTheFailoverWhoseWinnerFillsTheField)
{
    useRealTime();
    (void)runTask(m_preferences->setString(QStringLiteral("host"), QStringLiteral("https://old.example")));
    // The refusing host comes first, so the failover has to get past a failure before it can find
    // the winner.
    ApiHosts::setWorkingHosts({m_refused, m_answering});
    // Set to true beforehand, so that the check right after the call shows the flag being cleared
    // and not merely a value that was false all along.
    ApiHosts::setHostAnswered(true);
    DiagnosticsPageState& state = open();
    state.setBrainUrl(QStringLiteral("   "));
    auto run = state.changeBrainSettings();
    EXPECT_FALSE(ApiHosts::hostAnswered()) << "cleared before the run";
    // Waits for the switch and not for the task, as the winner is already in the field by then.
    // The task itself is awaited at the end, so it does not run on into the fixture's teardown.
    waitFor([this] { return m_switches == 1; }, 20s);
    EXPECT_EQ(state.brainUrl(), m_answering);
    EXPECT_EQ(ApiHosts::currentHost(), m_answering);
    settle();
    // The stored host from before is removed. A host found by the failover is not kept in the
    // preference, while a typed one is.
    EXPECT_FALSE(m_preferences->containsKey(QStringLiteral("host")));
    waitFor([&run] { return run.isReady(); }, 20s);
}

TEST_F(DiagnosticsPanel, AFailoverWithoutAnAnswerListsItsErrors)
{
    useRealTime();
    // Each host left in the lists fails in its own way (refused, reset, 503), and the only page
    // has no content, so the failover has nowhere to succeed.
    useBuiltIns({m_refused, m_resetting}, {m_missingPage}, {m_failing});
    ApiHosts::setWorkingHosts({m_resetting});
    ApiHosts::setWorkingPages({});
    DiagnosticsPageState& state = open();
    state.setBrainUrl(QString());
    auto run = state.changeBrainSettings();
    waitFor([&run] { return run.isReady(); }, 30s);
    settle();
    EXPECT_EQ(m_switches, 0);
    ASSERT_NE(lastDialog(), nullptr);
    EXPECT_EQ(lastDialog()->title(), en("brain_change_failed_title"));
    const QStringList lines = lastDialog()->messageLines();
    ASSERT_FALSE(lines.isEmpty());
    // Three hosts can fail here, but the dialog is limited to two lines of errors, none of them
    // empty or a repeat of the title.
    EXPECT_LE(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_FALSE(line.isEmpty());
    EXPECT_FALSE(lines.contains(en("brain_change_failed_title")));
}

// ---------------------------------------------------------------- the view

TEST_F(DiagnosticsPanel, TheViewShowsTheFormsAndRowsAndItsButtonsAct)
{
    useRealTime();
    // The silent host is put first on purpose: it gives the address field its hint, and its row
    // holds the first test button found further down.
    ApiHosts::setWorkingHosts({m_silent, m_answering});
    ApiHosts::setWorkingPages({m_page});
    DiagnosticsPageState& state = open();
    // The view points at the page state owned by the fixture. As a local it is destroyed at the
    // end of the test body, before the destructor drops the state.
    PageView view("DiagnosticsPage", &state);
    view.layOut();
    EXPECT_EQ(view.text(QStringLiteral("brain_url_field")), state.brainUrl());
    EXPECT_EQ(view.item(QStringLiteral("brain_url_field"))->property("placeholderText").toString(), m_silent);
    EXPECT_EQ(view.item(QStringLiteral("brain_app_field"))->property("placeholderText").toString(),
              QStringLiteral("brello"));
    EXPECT_TRUE(view.shown(QStringLiteral("change_brain_settings")));
    EXPECT_TRUE(view.shown(QStringLiteral("get_needle_domain")));
    EXPECT_TRUE(view.shown(QStringLiteral("diagnostics_clipboard_empty")));
    EXPECT_EQ(view.text(QStringLiteral("diagnostics_clipboard_empty")), QStringLiteral("-- No Data --"));
    ASSERT_NE(view.item(QStringLiteral("info_Core")), nullptr);
    EXPECT_EQ(view.text(QStringLiteral("info_value"), view.item(QStringLiteral("info_Core"))), QStringLiteral("N/A"));
    EXPECT_TRUE(view.shown(QStringLiteral("diagnostics_channel_hosts")));

    // Typing goes to the state; the field's "done" runs the change.
    QQuickItem* needleField = view.item(QStringLiteral("needle_url_field"));
    // Key events go to the item with active focus, so the field must have it before typing.
    needleField->forceActiveFocus();
    view.type(QStringLiteral("  "));
    // The spaces arrive in the state untrimmed. They are judged only when Return runs the test,
    // which then refuses them as an empty address.
    EXPECT_EQ(state.needleUrl(), QStringLiteral("  "));
    view.press(Qt::Key_Return);
    settle();
    ASSERT_NE(lastDialog(), nullptr);
    EXPECT_EQ(lastDialog()->title(), QStringLiteral("Needle Test Failed"));
    closeDialogs();

    // A host row's test button starts the probe; its row shows the spinner while it runs.
    QQuickItem* hostRows = view.item(QStringLiteral("diagnostics_host_rows"));
    QQuickItem* testButton = view.item(QStringLiteral("host_test"), hostRows);
    ASSERT_NE(testButton, nullptr);
    // The panel is taller than the window, which grows to show all of it.
    view.window()->setHeight(4000);
    // The new height takes effect in the layout first; the click needs the button's final position
    // inside the window.
    view.layOut();
    view.click(testButton);
    EXPECT_TRUE(state.spinning(m_silent));
    view.layOut();
    EXPECT_TRUE(view.item(QStringLiteral("host_spinner"), hostRows)->isVisible());

    // The silent host's probe must still be running when the rows are checked, so this second
    // probe has to finish within the time-outs set by the fixture.
    state.testHost(m_answering);
    waitFor([this] { return probeDone(m_answering); });
    view.layOut();
    std::vector<QQuickItem*> rows;
    // The container may hold child items that are not rows, so they are picked by object name.
    // Their order follows the start of the probes: silent first, answering second.
    for (QQuickItem* child : view.item(QStringLiteral("diagnostics_probe_rows"))->childItems()) {
        if (child->objectName() == QLatin1String("probe_row"))
            rows.push_back(child);
    }
    // Asserted because the checks below index both rows directly.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(view.item(QStringLiteral("probe_spinner"), rows[0])->isVisible()) << "the silent host";
    EXPECT_FALSE(view.item(QStringLiteral("probe_duration"), rows[0])->isVisible());
    EXPECT_TRUE(view.item(QStringLiteral("probe_answered"), rows[1])->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("probe_spinner"), rows[1])->isVisible());
    EXPECT_TRUE(view.item(QStringLiteral("probe_duration"), rows[1])->property("text").toString().endsWith(u"ms"));
}

} // namespace
} // namespace velmor::app::testing
