// VPNManager against the packet-tunnel framework stand-in and the real provider process;
// races on the virtual main queue, with the preferences' hooks holding answers back.
#include "runner/vpn_manager.h"
#include "standins/packet-tunnel/provider_session.h"
#include "standins/tunnel-core/core.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/virtual_main_queue.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using standins::VpnPreferences;
using standins::VpnStatus;
using Fault = VpnPreferences::Fault;

namespace {

// The error domain the manager's own errors must carry. It equals the CFBundleIdentifier that
// TunnelBundle writes to Info.json, so the two have to change together.
const QString kBundleId = QStringLiteral("com.zorvane.test");

// What one completion brought, and where it ran.
struct Outcome {
    // Tells "no answer within the bound" from "answered without an error": `error` is empty in
    // both cases, so a test that only looks at `error` would take a time-out for a success.
    bool answered = false;
    // run() returns at the first answer, but the completion keeps a share in this object, so a
    // second call is still counted if it comes before the test looks.
    int calls = 0;
    bool onMain = false;
    std::optional<Error> error;
};

// A bundle, its preferences and a manager; `queue` set: the manager runs on that virtual queue.
struct Rig {
    // The manager is made in the body, not in the initializer list, because makeManager() reads
    // `preferences`, `queue` and `appBundle`, which must all be set by then.
    explicit Rig(bool withProvider = true, VirtualMainQueue* virtualQueue = nullptr)
        : bundle(withProvider), queue(virtualQueue)
    {
        manager = makeManager();
    }
    ~Rig()
    {
        // Reset by hand: members are destroyed only after this body has run, and the wait below is
        // meant to start once the manager is gone.
        manager.reset();
        // Worker-side answers still under way hold the queue; let them land first.
        QThreadPool::globalInstance()->waitForDone();
    }
    // The manager is given the address of `appBundle` and a log callback that captures `this`, so
    // a rig has to stay where it was built.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Null stands for the rig's own preferences. A test passes another VpnPreferences on the same
    // paths to get a manager that knows the configuration only through the file. All managers made
    // here write to the same `log` and run on the same queue.
    std::unique_ptr<VPNManager> makeManager(std::shared_ptr<VpnPreferences> shared = nullptr)
    {
        if (!shared)
            shared = preferences;
        // The cast gives both branches of the conditional one type, a MainQueue pointer; a null
        // `queue` selects the application's own main queue.
        return std::make_unique<VPNManager>(VPNManager::Dependencies{
            &appBundle, shared, queue ? static_cast<MainQueue*>(queue) : &applicationMainQueue(),
            [this](const QString& line) { log.push_back(line); }});
    }

    // Spins the event loop (and the virtual queue, when there is one) until `done` or the bound.
    bool spinUntil(const std::function<bool()>& done, int boundMs = 5000)
    {
        return waitUntil(
            [&] {
                // The virtual queue moves only when it is pumped, so without this a completion
                // posted there would never run and each wait would last its full bound. Pumping
                // comes before `done()` so that the condition sees what the pending calls changed.
                if (queue)
                    queue->runPending();
                return done();
            },
            boundMs);
    }

    // Hands the operation a completion that fills a shared Outcome, then spins until it is
    // answered. The Outcome is shared because the completion can outlive this call: after a
    // time-out a late answer still writes into a live object. A time-out is no test failure here;
    // the caller has to check `answered`.
    std::shared_ptr<Outcome> run(const std::function<void(VPNManager::Completion)>& operation, int boundMs = 5000)
    {
        auto outcome = std::make_shared<Outcome>();
        operation([outcome](std::optional<Error> error) {
            outcome->answered = true;
            ++outcome->calls;
            // Compared with the thread the application object lives in, so the check holds
            // whichever thread the completion was called from.
            outcome->onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            outcome->error = std::move(error);
        });
        spinUntil([&] { return outcome->answered; }, boundMs);
        return outcome;
    }

    std::shared_ptr<Outcome> access() { return run([&](auto done) { manager->access(std::move(done)); }); }
    std::shared_ptr<Outcome> start(std::optional<QString> tlsMode = std::nullopt)
    {
        return run([&](auto done) { manager->start(std::move(tlsMode), std::move(done)); });
    }

    bool connected() const
    {
        bool value = false;
        // Needs status() to call back before it returns: the callback writes to a local by
        // reference, and nothing is spun here. Without a call the result stays false.
        manager->status([&](bool flag) { value = flag; });
        return value;
    }

    // The account, node and force-routing settings that a start needs.
    void sendRequiredSettings()
    {
        // Stores the nine values a start requires: app, uid, token, device and version here, ip,
        // port and hive next, then the force state. Only `answered` is checked, not `error`,
        // because the rig may have no configuration yet; the commands then answer "not found", but
        // a later start still uses the values.
        EXPECT_TRUE(run([&](auto done) {
            manager->setToken(QStringLiteral("zorvane"), QStringLiteral("42"), QStringLiteral("tok-en"),
                              QStringLiteral("dev-1"), QStringLiteral("1.2.3"), std::move(done));
        })->answered);
        EXPECT_TRUE(run([&](auto done) {
            manager->setHive(QStringLiteral("10.0.0.1"), QStringLiteral("443"), QStringLiteral("hive-a"), std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::move(done));
        })->answered);
        EXPECT_TRUE(run([&](auto done) { manager->setForce(QStringLiteral("1"), std::move(done)); })->answered);
    }

    // Access, the settings, a start, and the wait for the tunnel to come up.
    void connect()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. That is why
        // callers ask HasFatalFailure() right after connect() and return themselves.
        ASSERT_FALSE(access()->error.has_value());
        sendRequiredSettings();
        const auto started = start(QStringLiteral("1"));
        // Checked apart from the error, since an unanswered start would also show an empty
        // `error`.
        ASSERT_TRUE(started->answered);
        ASSERT_FALSE(started->error.has_value());
        // The answer to start() only says that the request was taken; the tunnel comes up later,
        // so the stored flag has to be waited for.
        ASSERT_TRUE(spinUntil([&] { return connected(); }));
    }

    // Reads the provider's state file anew on each call. Before the provider has written one the
    // result is an empty array, so a test can poll `starts().size()` from the beginning.
    [[nodiscard]] Json starts() const
    {
        const Json state = bundle.providerState();
        return state.is_object() ? state["starts"] : Json::array();
    }
    [[nodiscard]] Json messages() const
    {
        const Json state = bundle.providerState();
        return state.is_object() ? state["messages"] : Json::array();
    }

    // Declared first, and so destroyed last: `appBundle` and `preferences` are built from its
    // paths, and its temporary folder has to outlast them and the manager.
    TunnelBundle bundle;
    Bundle appBundle{bundle.dir()};
    std::shared_ptr<VpnPreferences> preferences =
        std::make_shared<VpnPreferences>(bundle.configurationsPath(), bundle.plugInsPath());
    VirtualMainQueue* queue = nullptr;
    std::vector<QString> log;
    // Declared last, so that everything it is given exists before it and outlives it.
    std::unique_ptr<VPNManager> manager;
};

struct StunResult {
    bool answered = false;
    std::optional<Json> answer;
    std::optional<Error> error;
};

// Sends one request and waits for its answer with the default bound of 5 s. The callback shares
// the result, so an answer after the time-out is harmless to this frame; the caller gets a copy,
// with `answered` false if nothing came. The `false` passed on arrives at the provider as
// `prefer_ipv6`.
StunResult stun(Rig& rig, std::optional<QString> server = QStringLiteral("127.0.0.1"),
                std::optional<QString> port = QStringLiteral("3478"))
{
    auto result = std::make_shared<StunResult>();
    rig.manager->sendStunRequest(std::move(server), std::move(port), false,
                                 [result](std::optional<Json> answer, std::optional<Error> error) {
                                     result->answered = true;
                                     result->answer = std::move(answer);
                                     result->error = std::move(error);
                                 });
    rig.spinUntil([&] { return result->answered; });
    return *result;
}

// The setting operations and the STUN request, each run once with fixed values.
struct Command {
    // Used only to name the command in failure messages; the text is not sent anywhere.
    const char* word;
    std::function<void(VPNManager&, VPNManager::Completion)> run;
};

// Unlike access() and start(), none of these creates a configuration when there is none, nor
// enables a disabled one. A new command with the same rule belongs in this list, which two lookup
// tests run through.
std::vector<Command> nonCreatingCommands()
{
    return {
        {"stop", [](VPNManager& m, VPNManager::Completion done) { m.stop(std::move(done)); }},
        {"sethive",
         [](VPNManager& m, VPNManager::Completion done) {
             m.setHive(QStringLiteral("1.1.1.1"), QStringLiteral("1"), QStringLiteral("h"), {}, {}, {}, {},
                       std::move(done));
         }},
        {"settoken",
         [](VPNManager& m, VPNManager::Completion done) { m.setToken({}, {}, QStringLiteral("t"), {}, {}, std::move(done)); }},
        {"setforce", [](VPNManager& m, VPNManager::Completion done) { m.setForce(QStringLiteral("1"), std::move(done)); }},
        {"setrule", [](VPNManager& m, VPNManager::Completion done) { m.setRule(QStringLiteral(".*"), std::move(done)); }},
        {"sendStunRequest",
         [](VPNManager& m, VPNManager::Completion done) {
             // Server and port are given because a request without them answers -6 even when there
             // is no configuration, which would hide the lookup error these tests look for. The
             // adapter drops the answer so that the request fits the common completion type.
             m.sendStunRequest(QStringLiteral("127.0.0.1"), QStringLiteral("3478"), true,
                               [done = std::move(done)](std::optional<Json>, std::optional<Error> error) { done(error); });
         }},
    };
}

} // namespace

// Follows one configuration through three lookups: the first creates it, the second is by the same
// manager, the third by a new one. What was created is read from the file, not asked of the
// manager.
TEST(VpnManagerLookup, FirstAccessCreatesTheConfigurationAndLaterOnesFindIt)
{
    Rig rig;
    EXPECT_FALSE(rig.manager->hasStatusObserver());
    const auto first = rig.access();
    ASSERT_TRUE(first->answered);
    EXPECT_FALSE(first->error.has_value());
    EXPECT_TRUE(first->onMain);
    EXPECT_TRUE(rig.manager->hasStatusObserver());
    EXPECT_FALSE(rig.connected());

    const Json created = rig.bundle.configurations();
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0]["enabled"], true);
    EXPECT_EQ(created[0]["localizedDescription"], "Zorvane Tunnel") << "from the bundle's string table";
    // The whole object is compared, so an extra key in the saved protocol fails the test as well
    // as a wrong value.
    EXPECT_EQ(created[0]["protocol"], (Json{{"serverAddress", "Zorvane"}, {"disconnectOnSleep", false}}))
        << "no provider bundle id and nothing else";

    EXPECT_FALSE(rig.access()->error.has_value());
    // New preferences on the same paths share no memory with the old ones, so this manager can
    // find the configuration only through the file.
    auto fresh = rig.makeManager(std::make_shared<VpnPreferences>(rig.bundle.configurationsPath(), rig.bundle.plugInsPath()));
    // After the swap the rig's helpers use the new manager, while the old one stays alive in
    // `fresh` until the test ends.
    std::swap(rig.manager, fresh);
    EXPECT_FALSE(rig.access()->error.has_value()) << "a new manager finds it";
    const Json after = rig.bundle.configurations();
    ASSERT_EQ(after.size(), 1U);
    // A count of one would also fit a configuration that was removed and made again; the unchanged
    // id shows that it is the same one.
    EXPECT_EQ(after[0]["id"], created[0]["id"]);
}

TEST(VpnManagerLookup, WithoutAConfigurationOtherCommandsAnswerNotFoundAndCreateNothing)
{
    for (const Command& command : nonCreatingCommands()) {
        // A new rig for each command, so that the missing file and the single log line can be put
        // down to that command alone.
        Rig rig;
        const auto outcome = rig.run([&](auto done) { command.run(*rig.manager, std::move(done)); });
        ASSERT_TRUE(outcome->answered) << command.word;
        EXPECT_EQ(outcome->calls, 1);
        ASSERT_TRUE(outcome->error.has_value()) << command.word;
        EXPECT_EQ(*outcome->error, (Error{kBundleId, -1, QStringLiteral("VPN Manager not found"), {}})) << command.word;
        ASSERT_EQ(rig.log.size(), 1U);
        EXPECT_EQ(rig.log[0], QStringLiteral("[vpn] reload init VPN Manager not found")) << command.word;
        EXPECT_FALSE(QFile::exists(rig.bundle.configurationsPath())) << command.word;
    }
}

TEST(VpnManagerLookup, ADisabledConfigurationAnswersAnErrorToOtherCommandsAndAccessEnablesIt)
{
    Rig rig;
    ASSERT_FALSE(rig.access()->error.has_value());
    // Changes the file behind the back of the manager and its preferences. The checks below
    // therefore pass only if each command reads the configuration again and doesn't rely on what
    // the first access found.
    rig.bundle.editConfigurations([](Json& configurations) { configurations[0]["enabled"] = false; });
    for (const Command& command : nonCreatingCommands()) {
        const auto outcome = rig.run([&](auto done) { command.run(*rig.manager, std::move(done)); });
        ASSERT_TRUE(outcome->answered) << command.word;
        ASSERT_TRUE(outcome->error.has_value()) << command.word;
        EXPECT_EQ(*outcome->error, (Error{kBundleId, -1, QStringLiteral("VPN Manager disabled"), {}})) << command.word;
        // The error must leave the file as the user set it: only access() may turn the
        // configuration on again.
        EXPECT_EQ(rig.bundle.configurations()[0]["enabled"], false) << command.word;
    }
    EXPECT_FALSE(rig.access()->error.has_value());
    EXPECT_EQ(rig.bundle.configurations()[0]["enabled"], true);
    // Still one entry, so access() enabled the existing configuration and didn't add a second.
    EXPECT_EQ(rig.bundle.configurations().size(), 1U);
}

// Goes through the faults on one rig, loading before saving, because a save is reached only after
// a load has worked. After each failure no status observer may be left behind.
TEST(VpnManagerLookup, PreferenceFailuresReachTheCaller)
{
    Rig rig;
    rig.preferences->setLoadFault(Fault::Fail);
    const auto loadFailed = rig.access();
    ASSERT_TRUE(loadFailed->error.has_value());
    EXPECT_EQ(loadFailed->error->domain, QString::fromLatin1(standins::kVpnErrorDomain));
    EXPECT_FALSE(rig.manager->hasStatusObserver());

    rig.preferences->setLoadFault(Fault::None);
    rig.preferences->setSaveFault(Fault::Fail);
    const auto saveFailed = rig.access();
    ASSERT_TRUE(saveFailed->error.has_value());
    EXPECT_EQ(saveFailed->error->code, standins::kConfigurationReadWriteFailed);
    EXPECT_FALSE(rig.manager->hasStatusObserver());

    rig.preferences->setSaveFault(Fault::NeverAnswer);
    // A short bound of 300 ms, because this call is expected to time out and would otherwise cost
    // the full 5 s.
    const auto unanswered = rig.run([&](auto done) { rig.manager->access(std::move(done)); }, 300);
    EXPECT_FALSE(unanswered->answered);

    // The unanswered access above is still pending here; the next one has to get its own answer
    // regardless.
    rig.preferences->setSaveFault(Fault::None);
    EXPECT_FALSE(rig.access()->error.has_value()) << "the manager works again once the preferences do";
}

TEST(VpnManagerStart, WithoutARequiredSettingNothingStartsAndTheCompletionComesAtOnce)
{
    // Nine rounds, each leaving out one of the nine required values. With `omitted` 2, for
    // example, the uid is absent while the token is "v1" and the app "v0", so each value is shown
    // to be required on its own.
    for (int omitted = 0; omitted < 9; ++omitted) {
        Rig rig;
        std::optional<QString> values[9];
        for (int i = 0; i < 9; ++i)
            if (i != omitted)
                values[i] = QStringLiteral("v%1").arg(i);
        // app, token, uid, device, version, ip, hive, port, state
        rig.run([&](auto done) { rig.manager->setToken(values[0], values[2], values[1], values[3], values[4], std::move(done)); });
        // The array lists hive before port, while setHive() takes the port first: hence index 7
        // before 6.
        rig.run([&](auto done) { rig.manager->setHive(values[5], values[7], values[6], {}, {}, {}, {}, std::move(done)); });
        rig.run([&](auto done) { rig.manager->setForce(values[8], std::move(done)); });

        bool answered = false;
        std::optional<Error> error;
        // Called directly and not through run(), which would spin the event loop. The answer has
        // to come before start() returns, and the locals may be captured by reference for the same
        // reason.
        rig.manager->start(QStringLiteral("1"), [&](std::optional<Error> e) {
            answered = true;
            error = std::move(e);
            // A completion may read the manager straight away.
            EXPECT_FALSE(rig.manager->settings().tlsMode.has_value()) << "nothing was stored";
        });
        EXPECT_TRUE(answered) << "omitted " << omitted;
        // A start with a setting missing is turned down silently: it answers, but without an
        // error, so only the absence of any effect tells it from a real start.
        EXPECT_FALSE(error.has_value());
        EXPECT_FALSE(QFile::exists(rig.bundle.configurationsPath())) << "no lookup ran";
    }
}

TEST(VpnManagerStart, DisconnectedStartsCarryTwentyOptionsOthersNineteen)
{
    Rig rig;
    // The third text, the brand, is left out on purpose: the start options below must still carry
    // the key `deviceBrand`, with an empty text.
    rig.manager->tunnelInit(QStringLiteral("zorvane"), QStringLiteral("desk"), std::nullopt, QStringLiteral("m1"),
                            QStringLiteral("Debian 12"));
    ASSERT_FALSE(rig.access()->error.has_value());
    rig.sendRequiredSettings();
    // Sends the node settings again, now with a DNS protocol. The three absent values after it are
    // the two speed limits and the IPv6 switch; they must not wipe out the defaults, which show up
    // in the start as "6400", "0" and "off".
    ASSERT_TRUE(rig.run([&](auto done) {
        rig.manager->setHive(QStringLiteral("10.0.0.1"), QStringLiteral("443"), QStringLiteral("hive-a"),
                             QStringLiteral("udp"), std::nullopt, std::nullopt, std::nullopt, std::move(done));
    })->answered);
    const auto started = rig.start(QStringLiteral("2"));
    ASSERT_FALSE(started->error.has_value());
    EXPECT_TRUE(started->onMain);
    ASSERT_TRUE(rig.spinUntil([&] { return rig.connected(); }));

    // All twenty options. The speed limits, `ipv6Enable` and the rule ".*" were set by no call
    // above and are defaults. The token is compared as a digest because that is how the provider
    // records it.
    const Json expected{{"app", "zorvane"},
                        {"ip", "10.0.0.1"},
                        {"port", "443"},
                        {"hive", "hive-a"},
                        {"dnsProtocol", "udp"},
                        {"uploadSpeedLimit", "6400"},
                        {"downloadSpeedLimit", "0"},
                        {"ipv6Enable", "off"},
                        {"uid", "42"},
                        {"token", standins::tokenDigest("tok-en")},
                        {"device", "dev-1"},
                        {"version", "1.2.3"},
                        {"force", "1"},
                        {"rules", ".*"},
                        {"deviceApp", "zorvane"},
                        {"deviceName", "desk"},
                        {"deviceBrand", ""},
                        {"deviceModel", "m1"},
                        {"deviceOsVersion", "Debian 12"},
                        {"tlsMode", "2"}};
    ASSERT_EQ(rig.starts().size(), 1U);
    EXPECT_EQ(rig.starts()[0], expected);
    const VPNManager::Settings stored = rig.manager->settings();
    EXPECT_EQ(stored.uploadSpeedLimit, QStringLiteral("6400")) << "defaults stay stored";
    EXPECT_EQ(stored.dnsProtocol, QStringLiteral("udp"));
    EXPECT_EQ(stored.tlsMode, QStringLiteral("2"));

    ASSERT_TRUE(rig.run([&](auto done) { rig.manager->setRule(QStringLiteral("^a\\.b$"), std::move(done)); })->answered);
    // No TLS mode is passed and the tunnel is up, so this start is expected to carry the other
    // nineteen options only.
    ASSERT_FALSE(rig.start()->error.has_value());
    // The start is answered before the provider has necessarily written it down, so the test waits
    // for the second entry before it reads index 1.
    ASSERT_TRUE(rig.spinUntil([&] { return rig.starts().size() == 2; }));
    Json second = expected;
    // Derived from the first start: twenty options less `tlsMode` make nineteen, and the new rule
    // is the only value that differs.
    second.erase("tlsMode");
    second["rules"] = "^a\\.b$";
    EXPECT_EQ(rig.starts()[1], second) << "a start while connected carries no tlsMode";
}

TEST(VpnManagerStart, ASettingSentWhileDisconnectedIsStoredAndRidesTheNextStart)
{
    Rig rig;
    ASSERT_FALSE(rig.access()->error.has_value());
    rig.sendRequiredSettings();
    const auto rule = rig.run([&](auto done) { rig.manager->setRule(QStringLiteral("ads\\..*"), std::move(done)); });
    ASSERT_TRUE(rule->answered);
    EXPECT_FALSE(rule->error.has_value());
    // The state file appears when the provider first runs. Null therefore shows more than a
    // missing message: the provider wasn't even started for this setting.
    EXPECT_TRUE(rig.bundle.providerState().is_null()) << "nothing was sent";
    ASSERT_FALSE(rig.start()->error.has_value());
    ASSERT_TRUE(rig.spinUntil([&] { return rig.starts().size() == 1; }));
    EXPECT_EQ(rig.starts()[0]["rules"], "ads\\..*");
    EXPECT_EQ(rig.starts()[0]["tlsMode"], "0") << "an unset TLS mode starts as \"0\"";
}

TEST(VpnManagerStart, RefusedStartsAndStartsWithoutAConfiguration)
{
    {
        // Without the provider link in the bundle the start request itself is refused, so the
        // error reaches the completion. No access() runs first, which is how the test sees start()
        // create the configuration.
        Rig rig(/*withProvider=*/false);
        rig.sendRequiredSettings();
        const auto refused = rig.start();
        ASSERT_TRUE(refused->answered);
        ASSERT_TRUE(refused->error.has_value());
        EXPECT_EQ(refused->error->code, standins::kConfigurationInvalid);
        EXPECT_EQ(rig.bundle.configurations().size(), 1U) << "start creates the configuration it needs";
    }
    {
        Rig rig;
        // Here the provider exists and refuses only once it has been started. The completion has
        // been answered without an error by then, so the refusal shows only in a flag that stays
        // false.
        rig.bundle.setScript(Json{{"refuseStart", "no route to the node"}});
        rig.sendRequiredSettings();
        const auto accepted = rig.start();
        EXPECT_FALSE(accepted->error.has_value()) << "the request was taken; the provider refused later";
        ASSERT_TRUE(rig.spinUntil([&] { return rig.starts().size() == 1; }));
        const auto view = rig.access();
        EXPECT_FALSE(view->error.has_value());
        EXPECT_FALSE(rig.connected());
    }
}

TEST(VpnManagerStart, StatusAnswersTheStoredFlagWhileTheTunnelIsStillConnecting)
{
    Rig rig;
    // Holds the tunnel between started and connected, a state that otherwise passes too quickly to
    // look at.
    rig.bundle.setScript(Json{{"neverConnect", true}});
    ASSERT_FALSE(rig.access()->error.has_value());
    rig.sendRequiredSettings();
    ASSERT_FALSE(rig.start()->error.has_value());
    ASSERT_TRUE(rig.spinUntil([&] { return rig.starts().size() == 1; }));
    EXPECT_FALSE(rig.connected());
    // An access looks at the configuration again while the tunnel is connecting; it must not turn
    // the stored flag to true.
    ASSERT_FALSE(rig.access()->error.has_value());
    EXPECT_FALSE(rig.connected()) << "connecting is not connected";
    rig.run([&](auto done) { rig.manager->stop(std::move(done)); });
}

TEST(VpnManagerStart, StartWithoutAConfigurationLooksUpAgainOnlyWhenItInstalledTheObserver)
{
    // Both rounds start without a configuration. They differ in whether an earlier access() has
    // already installed the status observer, and that alone decides whether a second lookup runs.
    for (const bool observerFirst : {false, true}) {
        VirtualMainQueue queue;
        Rig rig(true, &queue);
        if (observerFirst) {
            ASSERT_FALSE(rig.access()->error.has_value());
            // Empties the list after the access, which leaves an installed observer but nothing
            // for start() to find.
            rig.bundle.editConfigurations([](Json& configurations) { configurations = Json::array(); });
        }
        rig.sendRequiredSettings();
        // Loads are now held until releaseLate(), which lets the test count lookups and stop
        // between them.
        rig.preferences->setLoadFault(Fault::Late);
        auto outcome = std::make_shared<Outcome>();
        // Not run(), because that would spin until the answer; the test has to look at the held
        // lookup first.
        rig.manager->start(std::nullopt, [outcome](std::optional<Error> error) {
            outcome->answered = true;
            outcome->error = std::move(error);
        });
        // Nothing has been spun since start(), so the first lookup must have been asked for within
        // the call itself.
        ASSERT_EQ(rig.preferences->heldCount(), 1U);
        rig.preferences->releaseLate();
        // The created configuration is saved; without an observer, the lookup runs once more.
        ASSERT_TRUE(rig.spinUntil([&] { return outcome->answered || rig.preferences->heldCount() == 1; }));
        EXPECT_TRUE(rig.manager->hasStatusObserver());
        if (!observerFirst) {
            EXPECT_FALSE(outcome->answered) << "the second lookup alone answers";
            // The fault is cleared before the release, so that any load that follows is answered
            // at once and isn't held in its turn.
            rig.preferences->setLoadFault(Fault::None);
            rig.preferences->releaseLate();
            ASSERT_TRUE(rig.spinUntil([&] { return outcome->answered; }));
        } else {
            EXPECT_TRUE(outcome->answered);
            EXPECT_EQ(rig.preferences->heldCount(), 0U);
        }
        EXPECT_FALSE(outcome->error.has_value());
        EXPECT_EQ(rig.bundle.configurations().size(), 1U);
        ASSERT_TRUE(rig.spinUntil([&] { return rig.starts().size() == 1; })) << "observer first: " << observerFirst;
        // In the round with the observer first, loads are still being held at this point; without
        // the reset the lookup of stop() would get no answer.
        rig.preferences->setLoadFault(Fault::None);
        rig.run([&](auto done) { rig.manager->stop(std::move(done)); });
    }
}

TEST(VpnManagerStatus, ADropRunsAccessOnceWhichEnablesTheConfigurationAgain)
{
    // Two ways to lose the tunnel: the provider process is killed, or its script drops the
    // connection after 600 ms. Both must lead to the same single access.
    for (const bool killed : {true, false}) {
        Rig rig;
        if (!killed)
            rig.bundle.setScript(Json{{"dropAfterMs", 600}});
        rig.connect();
        if (::testing::Test::HasFatalFailure())
            return;
        // The user turns the configuration off meanwhile.
        rig.bundle.editConfigurations([](Json& configurations) { configurations[0]["enabled"] = false; });
        // Set after connect(), whose own access needs its answer, and before the drop is noticed,
        // so that the access caused by the drop is held and can be counted.
        rig.preferences->setLoadFault(Fault::Late);
        if (killed) {
            ASSERT_EQ(::kill(static_cast<pid_t>(rig.bundle.providerState()["pid"].get<qint64>()), SIGKILL), 0);
        }
        ASSERT_TRUE(rig.spinUntil([&] { return !rig.connected(); })) << "killed: " << killed;
        // Gives a second access 200 ms to turn up. The result is ignored because timing out is the
        // expected outcome; the count below decides.
        rig.spinUntil([&] { return rig.preferences->heldCount() > 1; }, 200);
        EXPECT_EQ(rig.preferences->heldCount(), 1U) << "one access, killed: " << killed;
        rig.preferences->setLoadFault(Fault::None);
        rig.preferences->releaseLate();
        // The file says enabled again only once the access has loaded and saved, so this waits for
        // the whole access and not just for its start.
        ASSERT_TRUE(rig.spinUntil([&] { return rig.bundle.configurations()[0]["enabled"] == true; }));
        EXPECT_FALSE(rig.connected());
    }
}

// Runs a second configuration up and down through the same preferences object the rig's manager
// uses. The manager must tell the two apart: its flag stays false, and the disconnect doesn't
// trigger the access that a drop of its own tunnel would.
TEST(VpnManagerStatus, AnotherConfigurationsStatusChangesNothing)
{
    Rig rig;
    ASSERT_FALSE(rig.access()->error.has_value());
    auto other = rig.preferences->makeManager();
    other->protocolConfiguration = standins::TunnelProviderProtocol{QStringLiteral("Other"), false, std::nullopt};
    other->enabled = true;
    bool saved = false;
    rig.preferences->saveToPreferences(other, [&saved](std::optional<Error>) { saved = true; });
    ASSERT_TRUE(rig.spinUntil([&] { return saved; }));
    // From here on any load would be held and counted. It is set only after the save, so that the
    // preparation can't add to the count.
    rig.preferences->setLoadFault(Fault::Late);
    ASSERT_FALSE(other->connection()->startVPNTunnel(Json::object()).has_value());
    ASSERT_TRUE(rig.spinUntil([&] { return other->connection()->status() == VpnStatus::Connected; }));
    other->connection()->stopVPNTunnel();
    ASSERT_TRUE(rig.spinUntil([&] { return other->connection()->status() == VpnStatus::Disconnected; }));
    EXPECT_FALSE(rig.connected());
    EXPECT_EQ(rig.preferences->heldCount(), 0U) << "no access ran";
}

TEST(VpnManagerMessages, SettingMessagesReachTheProviderByteForByte)
{
    Rig rig;
    rig.connect();
    if (::testing::Test::HasFatalFailure())
        return;
    // Holds backslashes and quotation marks, the characters JSON has to escape: in the message
    // each backslash is doubled and each quotation mark gets one in front.
    const QString rule = QStringLiteral("^(.*\\.)?example\\.com$ say \"hi\"");
    struct Case {
        std::function<void(VPNManager&, VPNManager::Completion)> send;
        // The exact text of the message, uneven spacing included: there is a space after the colon
        // of `cmd` and none after the others. Rebuilding the message with a JSON library's own
        // layout would fail this comparison.
        std::string raw;
        // What the provider read from the text. Values sent as null are left out here: the
        // `sethive` case sends `dnsProtocol` as null, and its fields have no such key.
        Json fields;
    };
    const std::vector<Case> cases{
        {[&](VPNManager& m, VPNManager::Completion done) { m.setRule(rule, std::move(done)); },
         R"({"cmd": "setrule", "rules":"^(.*\\.)?example\\.com$ say \"hi\""})",
         Json{{"cmd", "setrule"}, {"rules", rule.toStdString()}}},
        {[](VPNManager& m, VPNManager::Completion done) {
             m.setHive(QStringLiteral("10.0.0.2"), QStringLiteral("8443"), QStringLiteral("h2"), std::nullopt, std::nullopt,
                       std::nullopt, QStringLiteral("on"), std::move(done));
         },
         R"({"cmd": "sethive", "ip":"10.0.0.2", "port":"8443", "hive":"h2", "dnsProtocol":null, "uploadSpeedLimit":null, "downloadSpeedLimit":null, "ipv6Enable":"on"})",
         Json{{"cmd", "sethive"}, {"ip", "10.0.0.2"}, {"port", "8443"}, {"hive", "h2"}, {"ipv6Enable", "on"}}},
        {[](VPNManager& m, VPNManager::Completion done) { m.setForce(QStringLiteral("0"), std::move(done)); },
         R"({"cmd": "setforce", "state":"0"})", Json{{"cmd", "setforce"}, {"state", "0"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto outcome = rig.run([&](auto done) { cases[i].send(*rig.manager, std::move(done)); });
        ASSERT_TRUE(outcome->answered) << i;
        EXPECT_FALSE(outcome->error.has_value());
        const Json last = rig.messages().back();
        EXPECT_EQ(last["raw"], cases[i].raw) << i;
        EXPECT_EQ(last["fields"], cases[i].fields) << i;
    }
    EXPECT_EQ(rig.manager->settings().rules, rule) << "stored as sent";

    // Kept out of the table because the provider records no raw text for it; only the fields can
    // be compared, with the token as a digest. The absent device has no field.
    const auto token = rig.run([&](auto done) {
        rig.manager->setToken(QStringLiteral("zorvane"), QStringLiteral("7"), QStringLiteral("s3cret"), std::nullopt,
                              QStringLiteral("2.0"), std::move(done));
    });
    ASSERT_TRUE(token->answered);
    const Json last = rig.messages().back();
    EXPECT_FALSE(last.contains("raw")) << "a message with a token is not kept as text";
    EXPECT_EQ(last["fields"], (Json{{"cmd", "settoken"},
                                    {"app", "zorvane"},
                                    {"uid", "7"},
                                    {"token", standins::tokenDigest("s3cret")},
                                    {"version", "2.0"}}));
}

TEST(VpnManagerMessages, AnUnansweredMessageLeavesOnlyItsOwnCallWaiting)
{
    Rig rig;
    // The provider stays silent on `setforce` and answers `setrule` after 30 ms, so the second
    // call has to be matched to its own answer while the first is still open.
    rig.bundle.setScript(Json{{"messages", {{"setforce", {{"reply", "silent"}}}, {"setrule", {{"delayMs", 30}}}}}});
    rig.connect();
    if (::testing::Test::HasFatalFailure())
        return;
    auto silent = std::make_shared<Outcome>();
    // Started without waiting, since run() would spend its whole bound on an answer that never
    // comes.
    rig.manager->setForce(QStringLiteral("0"), [silent](std::optional<Error>) { silent->answered = true; });
    const auto later = rig.run([&](auto done) { rig.manager->setRule(QStringLiteral("x"), std::move(done)); });
    EXPECT_TRUE(later->answered);
    EXPECT_FALSE(silent->answered);
    EXPECT_EQ(rig.messages().size(), 2U) << "both arrived";
}

TEST(VpnManagerStun, AnswersAreReadAsTheTableSays)
{
    // Takes the parser's own wording for this input from the parser, so the test doesn't break
    // when that wording changes.
    const std::string parserText =
        std::get<Error>(standins::parseBoundedJson(QByteArrayView("nope"))).localizedDescription.toStdString();
    struct Case {
        const char* name;
        Json script;
        std::optional<Json> answerMembers;  // the answer, less its id
        std::optional<Error> error;
    };
    const std::optional<Error> mismatched = stunError(-4, QStringLiteral("Mismatched response id"));
    const auto j = [](const char* text) { return Json::parse(text); };
    std::vector<Case> cases;
    cases.push_back(Case{"result", j(R"({"answer":"result","result":{"ip":"198.51.100.4","port":3478,"nat":"full"}})"),
                         j(R"({"ip":"198.51.100.4","port":3478,"nat":"full"})"), std::nullopt});
    cases.push_back(Case{"error", j(R"({"answer":"error","error":"timed out"})"), std::nullopt,
                         stunError(-5, QStringLiteral("timed out"))});
    // The answer has both a foreign id and an error. The expected -4, not -5, fixes the order of
    // the checks: the id is compared before the error is read.
    cases.push_back(Case{"other id before error", j(R"({"answer":"otherId","error":"timed out"})"), std::nullopt,
                         mismatched});
    cases.push_back(Case{"empty object", j(R"({"answer":"raw","text":"{}"})"), std::nullopt, mismatched});
    cases.push_back(Case{"not an object", j(R"({"answer":"raw","text":"[1,2]"})"), std::nullopt, mismatched});
    cases.push_back(Case{"no data", j(R"({"answer":"noData"})"), std::nullopt,
                         stunError(-3, QStringLiteral("No response data"))});
    for (const Case& c : cases) {
        Rig rig;
        rig.bundle.setScript(Json{{"stun", c.script}});
        rig.connect();
        if (::testing::Test::HasFatalFailure())
            return;
        const StunResult result = stun(rig);
        ASSERT_TRUE(result.answered) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        if (c.answerMembers) {
            ASSERT_TRUE(result.answer.has_value()) << c.name;
            Json members = *result.answer;
            // The id is made anew for each request, so it is checked against the message the
            // provider received and then removed before the fixed members are compared.
            EXPECT_EQ(members["id"], rig.messages().back()["fields"]["id"]);
            members.erase("id");
            EXPECT_EQ(members, *c.answerMembers) << c.name;
        } else {
            EXPECT_FALSE(result.answer.has_value()) << c.name;
        }
    }

    // The bytes travel as base64 because the script is a JSON file, and 0xFF 0xFE is not valid
    // UTF-8. Text that can be decoded is quoted in the error; bytes that can't are replaced by a
    // fixed note.
    for (const auto& [raw, shown] : std::vector<std::pair<std::string, std::string>>{
             {"nope", "nope"}, {"\xff\xfe", "(unreadable response)"}}) {
        Rig rig;
        rig.bundle.setScript(
            Json{{"stun", {{"answer", "raw"}, {"base64", QByteArray::fromStdString(raw).toBase64().toStdString()}}}});
        rig.connect();
        if (::testing::Test::HasFatalFailure())
            return;
        const StunResult result = stun(rig);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->domain, QString::fromLatin1(standins::kJsonParserDomain));
        const std::string description = result.error->localizedDescription.toStdString();
        if (raw == "nope") {
            EXPECT_EQ(description, parserText + ", raw response received: nope");
        } else {
            // Only the end is compared, as the parser's wording for these bytes isn't taken from
            // the parser the way it was for "nope".
            EXPECT_TRUE(description.ends_with(", raw response received: " + shown)) << description;
        }
        EXPECT_EQ(result.error->userInfo.at(QStringLiteral("description")), result.error->localizedDescription);
    }
}

TEST(VpnManagerStun, RequestsCarryFreshIdsAndNeedAServerAndAPort)
{
    Rig rig;
    // There is no configuration yet, and still the answer is -6 and not "VPN Manager not found":
    // the arguments are judged before the lookup matters.
    EXPECT_EQ(stun(rig, std::nullopt).error, stunError(-6, QStringLiteral("Missing STUN server or port")));
    EXPECT_EQ(stun(rig, QStringLiteral("127.0.0.1"), std::nullopt).error,
              stunError(-6, QStringLiteral("Missing STUN server or port")));
    EXPECT_FALSE(QFile::exists(rig.bundle.configurationsPath()));

    rig.bundle.setScript(Json{{"stun", {{"answer", "result"}}}});
    rig.connect();
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_TRUE(stun(rig).answer.has_value());
    EXPECT_TRUE(stun(rig, QStringLiteral("stun.example"), QStringLiteral("19302")).answer.has_value());
    const Json messages = rig.messages();
    ASSERT_GE(messages.size(), 2U);
    // Counted from the end, so messages that came before the two requests wouldn't shift the pair.
    const Json first = messages[messages.size() - 2]["fields"];
    const Json second = messages.back()["fields"];
    // The id is compared with itself, which lets the whole object be checked for missing or extra
    // keys; the checks after this one deal with the id.
    EXPECT_EQ(second, (Json{{"cmd", "stun"},
                            {"id", second["id"]},
                            {"server", "stun.example"},
                            {"port", "19302"},
                            {"prefer_ipv6", false}}));
    const QString id = QString::fromStdString(second["id"].get<std::string>());
    // The text form of a UUID: 32 hexadecimal digits and four hyphens. The next check asks for
    // upper case.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_NE(first["id"], second["id"]);
}

TEST(VpnManagerCore, TheWrappersPassAbsentTextsAsEmptyAndCopyWhatTheCoreReturns)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("core.jsonl"));
    // Makes the core write each call to a file, which is how the test sees the arguments that
    // really arrived. It is set before the first call and removed before the file is read.
    qputenv("VELMOR_CORE_JOURNAL", journal.toLocal8Bit());
    Rig rig;
    rig.manager->tunnelInit(QStringLiteral("zorvane"), std::nullopt, QStringLiteral("Acme"), std::nullopt,
                            QStringLiteral("Debian 12"));
    EXPECT_EQ(rig.manager->tunnelProperty(std::nullopt), QString());
    // The expected value comes from calling the core directly, so that call may be journalled too.
    // Only the first two lines, written before this, are therefore checked by position.
    EXPECT_EQ(rig.manager->tunnelProperty(QStringLiteral("a83e1d07c4f25b96e0d7a4c1b8f3e952")),
              QString::fromUtf8(TunnelProperty("a83e1d07c4f25b96e0d7a4c1b8f3e952")));
    EXPECT_EQ(rig.manager->getTunnelVersion(), QString::fromUtf8(TunnelVersion()));
    qunsetenv("VELMOR_CORE_JOURNAL");

    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<Json> lines;
    // The piece after the last line break is empty, and parsing it as JSON would throw.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.push_back(Json::parse(line.toStdString()));
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0]["call"], "TunnelInit");
    EXPECT_EQ(lines[0]["args"], Json::parse(R"(["zorvane", "", "Acme", "", "Debian 12"])"));
    EXPECT_EQ(lines[1]["args"], Json::array({""}));
    EXPECT_EQ(lines[1]["result"], "");
    const VPNManager::Settings stored = rig.manager->settings();
    EXPECT_EQ(stored.deviceBrand, QStringLiteral("Acme"));
    // The core received an empty text for the device name, but the stored setting stays absent, so
    // the two remain distinguishable in the settings.
    EXPECT_FALSE(stored.deviceName.has_value());
}

// Calls the reader directly, with no rig or provider, so it can feed in answers in any shape,
// including a missing one.
TEST(StunAnswerReader, ReadsEveryKindOfAnswerWithoutThrowing)
{
    const QString id = QStringLiteral("6F1D2C3A-0C9F-4E36-9B84-5B1E2A7D4B5E");
    const QByteArray idField = "\"id\":\"" + id.toLatin1() + "\"";
    struct Case {
        std::optional<QByteArray> data;
        std::optional<int> stunCode;  // none: a parser error
        QString description;
    };
    // No data and empty data count as the same. An id of 7, a number, is a mismatch and gives -4
    // although an error is present. With the right id, an error that isn't a string is shown as
    // text: 5 becomes "5" with code -5.
    const std::vector<Case> cases{
        {std::nullopt, -3, QStringLiteral("No response data")},
        {QByteArray(), -3, QStringLiteral("No response data")},
        {QByteArray("[9E1003]"), std::nullopt, QString()},
        {QByteArray("\"text\""), -4, QStringLiteral("Mismatched response id")},
        {"{\"id\":7,\"error\":\"x\"}", -4, QStringLiteral("Mismatched response id")},
        {"{" + idField + ",\"error\":5}", -5, QStringLiteral("5")},
        {"{" + idField + ",\"error\":\"busy\"}", -5, QStringLiteral("busy")},
    };
    for (const Case& c : cases) {
        const StunOutcome outcome = readStunAnswer(c.data, id);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_FALSE(outcome.answer.has_value());
        // A case without a code is one the parser refuses: the error then keeps the parser's
        // domain, and the received text is appended to its description.
        if (c.stunCode) {
            EXPECT_EQ(*outcome.error, stunError(*c.stunCode, c.description));
        } else {
            EXPECT_EQ(outcome.error->domain, QString::fromLatin1(standins::kJsonParserDomain));
            EXPECT_TRUE(outcome.error->localizedDescription.endsWith(QStringLiteral(", raw response received: [9E1003]")));
        }
    }
    const StunOutcome fine = readStunAnswer("{" + idField + ",\"ip\":\"192.0.2.1\"}", id);
    ASSERT_TRUE(fine.answer.has_value());
    EXPECT_EQ((*fine.answer)["ip"], "192.0.2.1");
}
