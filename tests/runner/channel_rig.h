// A VPN plugin on the host side of a real engine, for tests: calls go through the app side's
// method channel and codec, time-outs run on a virtual main queue; the bundle has the
// packet-tunnel stand-ins, or none (helper mode). Also a real helper process to drive it.
#pragma once

#include "platform/desktop_notifications.h"
#include "runner/vpn_plugin.h"
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "tests/runner/channel_arguments.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_main_queue.h"
#include "velmor/engine/engine.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmor::engine {

// How a failed comparison shows an answer: its kind and its text parts.
inline void PrintTo(const MethodEnvelope& envelope, std::ostream* out)
{
    const auto textOf = [](const EncodableValue& value) -> std::string {
        if (value.isNull())
            return "null";
        if (const auto* text = value.getIf<std::string>())
            return '"' + *text + '"';
        if (const auto* flag = value.getIf<bool>())
            return *flag ? "true" : "false";
        return "(value)";
    };
    switch (envelope.kind) {
    case MethodEnvelope::Kind::Success:
        *out << "success " << textOf(envelope.result);
        break;
    case MethodEnvelope::Kind::Error:
        *out << "error " << envelope.error.code << " \"" << envelope.error.message << "\" " << textOf(envelope.error.details);
        break;
    case MethodEnvelope::Kind::NotImplemented:
        *out << "not implemented";
        break;
    }
}

} // namespace velmor::engine

namespace velmor::runner::testing {

using engine::EncodableValue;
using engine::MethodEnvelope;
using standins::VpnPreferences;

// Every answer one call got; a call is answered exactly once.
struct Replies {
    int count = 0;
    MethodEnvelope last;
};

inline MethodEnvelope null() { return MethodEnvelope::success({}); }
inline MethodEnvelope text(const char* value) { return MethodEnvelope::success(value); }
// Helper mode: the calls that reach the helper when it is missing and so is its installer.
inline MethodEnvelope notInstalled(const QString& installer)
{
    return MethodEnvelope::failure(
        "xpc_connection_error",
        ("Helper installation error. Error while installing the Helper: no installer at " + installer).toStdString());
}

struct ChannelRig {
    // In helper mode: a helper that is not installed, with an installer that cannot be run.
    runner::HelperSettings unreachableHelper() const
    {
        runner::HelperSettings helper;
        helper.installedPath = helperRoot.filePath("com.brellonet.app.helper");
        helper.socketPath = helperRoot.filePath("helper.sock");
        helper.owner = getuid();
        helper.installer = helperRoot.filePath("no-installer");
        return helper;
    }

    explicit ChannelRig(bool withProvider = true) : bundle(withProvider)
    {
        // The app's side: the runner's one call towards the app lands here.
        channel.setMethodCallHandler([this](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
            appCalls.push_back(call.method);
            result->success();
        });
        remake(unreachableHelper());
    }
    // A new plugin on the channel with `helper` as its helper; `rereadBundle`: the plugin reads
    // the bundle's files as they are now.
    void remake(runner::HelperSettings helper, bool rereadBundle = false)
    {
        plugin.reset();
        if (rereadBundle)
            rereadAppBundle.emplace(bundle.dir());
        plugin = std::make_unique<VPNPlugin>(VPNPlugin::Dependencies{
            rereadAppBundle ? &*rereadAppBundle : &appBundle,
            VPNManager::Dependencies{&appBundle, preferences, &queue, [this](const QString& line) { log.push_back(line); }},
            &queue,
            [this](const QString& line) { printed.push_back(line); },
            std::move(helper),
            &privileges,
            notify});
        VPNPlugin::registerWithRegistrar(engine.registry().registrarForPlugin("com.zorvane.app/vpn"), *plugin);
    }
    ~ChannelRig()
    {
        plugin.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    ChannelRig(const ChannelRig&) = delete;
    ChannelRig& operator=(const ChannelRig&) = delete;

    std::shared_ptr<Replies> send(const std::string& method, const EncodableValue& arguments = {})
    {
        auto replies = std::make_shared<Replies>();
        channel.invokeMethod(method, arguments, [replies](MethodEnvelope envelope) {
            ++replies->count;
            replies->last = std::move(envelope);
        });
        return replies;
    }
    // Delivers the messages under way and runs the queue's due work, until `done` or the bound.
    bool spinUntil(const std::function<bool()>& done, int boundMs = 5000)
    {
        return waitUntil(
            [&] {
                queue.runPending();
                return done();
            },
            boundMs);
    }
    // Lets everything under way land, for checks that nothing more arrives.
    void settle()
    {
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::processEvents();
            queue.runPending();
        }
    }
    MethodEnvelope call(const std::string& method, const EncodableValue& arguments = {})
    {
        const auto replies = send(method, arguments);
        EXPECT_TRUE(spinUntil([&] { return replies->count > 0; })) << method;
        return replies->last;
    }
    // A call whose answer comes before any work is started: nothing is left on the queue.
    MethodEnvelope callAtOnce(const std::string& method, const EncodableValue& arguments = {})
    {
        const auto replies = send(method, arguments);
        EXPECT_TRUE(waitUntil([&] { return replies->count > 0; })) << method;
        EXPECT_FALSE(queue.hasPending()) << method;
        return replies->last;
    }

    // The settings a start needs, then "on", then the status reads until the tunnel is up.
    void connect()
    {
        ASSERT_EQ(call("access"), null());
        ASSERT_EQ(call("set_token", texts({{"app", "zorvane"}, {"uid", "42"}, {"token", "tok-en"}, {"device", "dev-1"},
                                           {"version", "1.2.3"}})),
                  null());
        ASSERT_EQ(call("set_hive", texts({{"ip", "10.0.0.1"}, {"port", "443"}, {"hive", "hive-a"}})), null());
        ASSERT_EQ(call("set_force_routing", texts({{"state", "1"}})), null());
        ASSERT_EQ(call("on", texts({{"tlsMode", "1"}})), text("0"));
        ASSERT_TRUE(spinUntil([&] { return call("get_status") == MethodEnvelope::success(true); }));
    }

    [[nodiscard]] Json providerMessages() const
    {
        const Json state = bundle.providerState();
        return state.is_object() ? state["messages"] : Json::array();
    }

    engine::Engine engine;
    TunnelBundle bundle;
    Bundle appBundle{bundle.dir()};
    std::shared_ptr<VpnPreferences> preferences =
        std::make_shared<VpnPreferences>(bundle.configurationsPath(), bundle.plugInsPath());
    VirtualMainQueue queue;
    std::vector<QString> log;
    std::vector<QString> printed;
    // Where the plugin's notices go (set before `remake`): recorded in `notices` unless changed.
    std::vector<platform::DesktopNotification> notices;
    std::function<void(const platform::DesktopNotification&)> notify = [this](const platform::DesktopNotification& notice) {
        notices.push_back(notice);
    };
    std::vector<std::string> appCalls;
    QTemporaryDir helperRoot;
    runner::CommandPrivilegeService privileges{{}};
    std::optional<Bundle> rereadAppBundle;
    engine::MethodChannel channel{engine.appMessenger(), "com.zorvane.app/vpn"};
    std::unique_ptr<VPNPlugin> plugin;
};


// The helper process, started for a test with a state file and a control socket; it serves
// only `runner` (the test program unless set) and is killed with the object.
class RunningHelper {
public:
    explicit RunningHelper(const QString& folder) : m_folder(folder) {}
    ~RunningHelper() { stop(); }
    RunningHelper(const RunningHelper&) = delete;
    RunningHelper& operator=(const RunningHelper&) = delete;

    [[nodiscard]] QString path(const char* name) const { return QDir(m_folder).filePath(QString::fromLatin1(name)); }
    // Settings of an installed helper at this folder's socket.
    [[nodiscard]] HelperSettings settings() const
    {
        HelperSettings helper;
        helper.installedPath = path("com.brellonet.app.helper");
        helper.socketPath = path("helper.sock");
        helper.owner = getuid();
        helper.installer = path("no-installer");
        return helper;
    }

    // The program it serves as the installed runner.
    QString runner = QCoreApplication::applicationFilePath();

    // Starts it (again); true once it listens. The installed file is put in place.
    bool start(const QStringList& extra = {})
    {
        stop();
        writeFile(path("com.brellonet.app.helper"), "installed");
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QString::fromUtf8(velmor::test::paths::helperProgram()),
                         QStringList{"--runner", runner, "--allow-uid",
                                     QString::number(getuid()), "--socket", path("helper.sock"), "--state",
                                     path("state.json"), "--control", path("control.sock")}
                             + extra);
        if (!m_process->waitForStarted(5000))
            return false;
        while (!m_process->canReadLine()) {
            if (!m_process->waitForReadyRead(5000))
                return false;
        }
        if (m_process->readLine() != "ready\n")
            return false;
        m_control = std::make_unique<QLocalSocket>();
        m_control->connectToServer(path("control.sock"));
        return m_control->waitForConnected(5000);
    }
    // Ends it at once, as a crash would.
    void kill()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    void stop()
    {
        m_control.reset();
        kill();
        m_process.reset();
    }
    // Applies a control command; true once the helper has acknowledged it.
    bool control(const standins::Json& command)
    {
        m_control->write(standins::encodeFrame(command));
        m_control->flush();
        standins::FrameReader reader(standins::kHelperMaxFrameBytes);
        standins::Json ack;
        while (m_control->waitForReadyRead(5000)) {
            reader.append(m_control->readAll());
            if (reader.next(ack) == standins::FrameReader::Result::Frame)
                return ack.value("ok", false);
        }
        return false;
    }
    [[nodiscard]] standins::Json state() const { return readJsonFile(path("state.json")); }
    // How often it has received `selector`.
    [[nodiscard]] int received(const std::string& selector) const
    {
        const standins::Json current = state();
        if (!current.is_object() || !current["received"].is_object() || !current["received"].contains(selector))
            return 0;
        return current["received"][selector].get<int>();
    }
    // The latest messages it has received, in order.
    [[nodiscard]] std::vector<std::string> calls() const
    {
        const standins::Json current = state();
        std::vector<std::string> selectors;
        if (current.is_object() && current["calls"].is_array()) {
            for (const standins::Json& selector : current["calls"])
                selectors.push_back(selector.get<std::string>());
        }
        return selectors;
    }

private:
    QString m_folder;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QLocalSocket> m_control;
};

} // namespace velmor::runner::testing
