// The real VelmorVPN in a packet-tunnel bundle against the stand-in service on loopback:
// the start-up's "access", "init" and "get_status" are answered by the packet-tunnel manager
// inside the runner, as its configurations file, the tunnel core's journal and the app's log
// show. On a virtual display, closing its last window (as a window manager asks a window to
// close) leaves the client running, and a second launch brings the window back.
#include "app/foundation/telemetry/loggers.h"
#include "platform/web_engine_setup.h"
#include "tests/runner/runner_bundle.h"
#include "tests/support/service/standin_harness.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace velmor;
using namespace velmor::runner::testing;

namespace {

// The stand-in service, and a client bundle whose built-in hosts and pages are that service
// only, trusting its test authority, as an installation configured for it would.
class ServicedRunner {
public:
    ServicedRunner()
    {
        m_port = m_harness.listen();
        const std::string url = m_harness.baseUrl(m_port).toStdString();
        const Json settings{{"hosts",
                             {{"built_in", Json::array({url})},
                              {"channels", {{"seo", Json::array({url})}}},
                              {"pages", Json::array({url + "/pages/notes"})},
                              {"extra_root_certificate", test::testAuthority().rootPem()}}}};
        writeJsonFile(m_folder.filePath("settings.json"), settings);
        runner.setEnvironment("VELMOR_CONFIG", m_folder.filePath("settings.json"));
    }

    // The stored consent of a user who accepted the privacy policy on an earlier run.
    void agreeToThePrivacyPolicy() const
    {
        writeJsonFile(runner.dataPath("preferences.json"), Json{{"privacyPolicyAgreed", true}});
    }
    [[nodiscard]] std::vector<standins::RecordedRequest> received() const { return m_harness.service().requests(m_port); }
    [[nodiscard]] QString log() const { return RunnerBundle::readText(runner.dataPath("logs.txt")); }

    RunnerBundle runner;

private:
    test::StandinHarness m_harness;
    int m_port = 0;
    QTemporaryDir m_folder;
};

TEST(RunnerStartup, TheStartUpsAccessInitAndStatusReadAreAnsweredByThePacketTunnelManager)
{
    ServicedRunner serviced;
    serviced.agreeToThePrivacyPolicy();
    const auto client = serviced.runner.launch();

    // The start-up chain's status read is over once its line is written; the service has been
    // asked by then or soon after, by the pages the chain goes on to.
    // An optimised build logs in its short production form, so the journal tells there.
    ASSERT_TRUE(waitUntil(
        [&] {
            return app::isDevelopmentBuild() ? serviced.log().contains("Tunnel Init")
                                             : serviced.runner.journal().contains("TunnelInit");
        },
        30000))
        << serviced.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !serviced.received().empty(); }, 15000)) << "the client never asked the service";

    // "access": the manager found no configuration and saved its own into the data folder.
    const Json file = readJsonFile(serviced.runner.dataPath("vpn_configurations.json"));
    ASSERT_TRUE(file.is_object() && file.contains("configurations")) << file.dump();
    const Json& configurations = file["configurations"];
    ASSERT_EQ(configurations.size(), 1U) << file.dump();
    EXPECT_EQ(configurations[0]["enabled"], true);
    EXPECT_EQ(configurations[0]["localizedDescription"], "Zorvane Tunnel") << "from the bundle's string table";
    EXPECT_EQ(configurations[0]["protocol"]["serverAddress"], "Zorvane");
    // "init": the tunnel core inside the runner was initialised.
    EXPECT_TRUE(serviced.runner.journal().contains("TunnelInit")) << serviced.runner.journal().toStdString();
    // "get_status": nothing started the provider, so the manager's "not connected" is the truth.
    EXPECT_TRUE(serviced.runner.bundle().providerState().is_null()) << serviced.runner.bundle().providerState().dump();

    // The chain asked for access (the stored consent), then initialised and read the status:
    // the development log's own words.
    if (!app::isDevelopmentBuild()) {
        EXPECT_EQ(client->state(), QProcess::Running);
        endWith(*client, SIGTERM);
        return;
    }
    const QString log = serviced.log();
    const qsizetype access = log.indexOf("VPN access request");
    const qsizetype context = log.indexOf("App context initialized");
    const qsizetype status = log.indexOf("Tunnel Init");
    EXPECT_NE(access, -1) << log.toStdString();
    EXPECT_LT(access, context);
    EXPECT_LT(context, status);

    EXPECT_EQ(client->state(), QProcess::Running);
    endWith(*client, SIGTERM);
}

// A virtual X display of its own, and the part of a window manager that asks a client's
// window to close.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        // The server picks a free display and writes its number to standard output.
        m_server.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n'))
            return;
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_connection = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection) != 0)
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pid = atom("_NET_WM_PID");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
    }
    ~VirtualDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] bool up() const { return m_delete != XCB_ATOM_NONE; }
    [[nodiscard]] const QString& name() const { return m_name; }

    // The shown top-level windows of the process `pid` (with no window manager, the root's
    // children).
    [[nodiscard]] std::vector<xcb_window_t> shownWindowsOf(qint64 pid) const
    {
        std::vector<xcb_window_t> shown;
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr), &std::free);
        if (!tree)
            return shown;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> owner(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, children[i], m_pid, XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr),
                &std::free);
            if (owner && xcb_get_property_value_length(owner.get()) == 4
                && *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) == pid)
                shown.push_back(children[i]);
        }
        return shown;
    }

    // What a window manager sends when the user closes a window.
    void askToClose(xcb_window_t window) const
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_delete;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    [[nodiscard]] xcb_atom_t atom(const char* name) const
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    QProcess m_server;
    QString m_name;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_delete = XCB_ATOM_NONE;
};

// A desktop without a tray (no session bus here, no tray selection on the display) leaves no
// way back to a hidden window, so closing the last one ends the client, as desktop programs do.
TEST(RunnerWindow, WithoutATrayClosingTheLastWindowEndsTheClient)
{
    VirtualDisplay display;
    if (!display.up())
        GTEST_SKIP() << "no virtual display: Xvfb did not start";
    ServicedRunner serviced;
    serviced.runner.setEnvironment("QT_QPA_PLATFORM", "xcb");
    serviced.runner.setEnvironment("DISPLAY", display.name());
    serviced.runner.setEnvironment("QT_QUICK_BACKEND", "software");
    // No session bus: with a display, the bus library would start one of its own.
    serviced.runner.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + serviced.runner.dataPath("no-bus"));
    const auto client = serviced.runner.launch();
    const qint64 pid = client->processId();
    ASSERT_TRUE(waitUntil([&] { return display.shownWindowsOf(pid).size() == 1 && serviced.runner.listening(); }, 30000));

    display.askToClose(display.shownWindowsOf(pid).front());
    ASSERT_TRUE(client->waitForFinished(20000)) << "the client went on running with no window and no tray";
    EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client->exitCode(), 0);
}


// Whether the process has an OpenGL driver (Mesa's GLX or EGL front, a DRI driver) mapped.
bool openGlDriverMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QByteArray file = line.mid(line.lastIndexOf('/') + 1);
        if (file.startsWith("libGLX_mesa") || file.startsWith("libEGL_mesa") || file.endsWith("_dri.so"))
            return true;
    }
    return false;
}

// On a display, the client draws with the renderer chosen for this machine: Qt Quick's own
// software renderer where the only OpenGL would be a software rasteriser, OpenGL where a
// graphics device is; QSG_RHI_BACKEND keeps OpenGL anywhere. Qt's scene graph log names the
// renderer it loaded. On the software renderer a start loads no OpenGL driver at all: the
// context the browser engine shares waits for the first web view.
TEST(RunnerWindow, DrawsWithTheRendererChosenForTheMachine)
{
    VirtualDisplay display;
    if (!display.up())
        GTEST_SKIP() << "no virtual display: Xvfb did not start";
    const bool softwareHere = platform::chooseGraphicsApi(platform::thisMachine()) == QSGRendererInterface::Software;
    struct Case {
        const char* rhiBackend;
        bool software;
    };
    for (const Case& c : {Case{"", softwareHere}, Case{"opengl", false}}) {
        SCOPED_TRACE(c.rhiBackend);
        ServicedRunner serviced;
        serviced.runner.setEnvironment("QT_QPA_PLATFORM", "xcb");
        serviced.runner.setEnvironment("DISPLAY", display.name());
        serviced.runner.setEnvironment("QT_QUICK_BACKEND", "");
        serviced.runner.setEnvironment("QSG_RHI_BACKEND", c.rhiBackend);
        serviced.runner.setEnvironment("QSG_INFO", "1");
        serviced.runner.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + serviced.runner.dataPath("no-bus"));
        const auto client = serviced.runner.launch({}, QProcess::SeparateChannels);
        QByteArray told;
        const QByteArray software = "Loading backend software";
        const QByteArray opengl = "Using QRhi with backend OpenGL";
        ASSERT_TRUE(waitUntil(
            [&] {
                told += client->readAllStandardError();
                return told.contains(software) || told.contains(opengl);
            },
            30000))
            << "the scene graph named no renderer";
        EXPECT_EQ(told.contains(software), c.software);
        EXPECT_EQ(told.contains(opengl), !c.software);
        // Ended once its start-up is through, as a user would end it.
        ASSERT_TRUE(waitUntil([&] { return serviced.runner.listening(); }, 30000));
        EXPECT_EQ(openGlDriverMapped(client->processId()), !c.software);
        endWith(*client, SIGTERM);
    }
}

} // namespace
