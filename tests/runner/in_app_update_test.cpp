// The updater channel on the host side of a real engine, against the real helper process: the
// argument checks, the installation of a missing helper, the helper's answers, the 40-second
// time-out on the virtual main queue, and the plugin's own connection.
#include "runner/in_app_update.h"
#include "tests/runner/updater_rig.h"

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using engine::EncodableList;
using engine::EncodableMap;
using namespace std::chrono_literals;

namespace {

const MethodEnvelope kInvalid = MethodEnvelope::failure("INVALID_ARGUMENT", "Invalid arguments");

TEST(InAppUpdate, ArgumentsMustBeAMapOfTextsWithTheInstallerPath)
{
    UpdaterRig rig;
    EncodableMap nullPath;
    nullPath.set("installerPath", EncodableValue());
    EncodableMap numberBeside = texts({{"installerPath", "/tmp/x.pkg"}});
    numberBeside.set("size", std::int32_t{4});
    EncodableMap numberKey = texts({{"installerPath", "/tmp/x.pkg"}});
    numberKey.set(EncodableValue(std::int32_t{1}), "one");
    const std::vector<std::pair<const char*, EncodableValue>> cases = {
        {"no arguments", EncodableValue()},
        {"a list", EncodableList{"/tmp/x.pkg"}},
        {"no installerPath", texts({{"path", "/tmp/x.pkg"}})},
        {"a null path (unlike the VPN channel, not just absent)", nullPath},
        {"a number beside the path", numberBeside},
        {"a key that is not text", numberKey},
    };
    for (const auto& [name, arguments] : cases)
        EXPECT_EQ(rig.call("inAppUpdate", arguments), kInvalid) << name;
    EXPECT_EQ(rig.call("InAppUpdate", texts({{"installerPath", "/tmp/x.pkg"}})), MethodEnvelope::notImplemented());
    EXPECT_EQ(rig.call("install", {}), MethodEnvelope::notImplemented());
    EXPECT_FALSE(rig.plugin->xpcConnection) << "nothing reached the helper";
}

TEST(InAppUpdate, TheHelpersAnswersBecomeTheCallsAnswers)
{
    UpdaterRig rig;
    ASSERT_TRUE(rig.startHelper());
    const QString installer = rig.download("velmor-2.0.pkg");
    EXPECT_EQ(rig.install(installer), MethodEnvelope::success({}));
    const Json state = rig.helper.state();
    ASSERT_EQ(state["installers"].size(), 1U);
    EXPECT_EQ(state["installers"][0]["path"], installer.toStdString());
    EXPECT_EQ(state["installers"][0]["pid"], static_cast<long long>(::getpid()));

    // The helper refuses what lies outside the update folder: its error is the details.
    EXPECT_EQ(rig.install(rig.folder.filePath("elsewhere.pkg")),
              MethodEnvelope::failure("INSTALL_FAILED", "Installer failed", "The installer is not a regular file"));
    writeFile(rig.folder.filePath("elsewhere.pkg"), "installer");
    EXPECT_EQ(rig.install(rig.folder.filePath("elsewhere.pkg")),
              MethodEnvelope::failure("INSTALL_FAILED", "Installer failed", "The installer is not in the update folder"));
    // One connection for all of them.
    EXPECT_EQ(rig.helper.state()["calls"].size(), 3U);

    // The helper goes away while a call waits: the connection's error is the answer.
    ASSERT_TRUE(rig.helper.control({{"hold", true}}));
    const auto waiting = rig.send("inAppUpdate", texts({{"installerPath", installer.toUtf8().constData()}}));
    ASSERT_TRUE(waitUntil([&] { return rig.helper.state()["calls"].size() == 4; }));
    rig.helper.kill();
    ASSERT_TRUE(waitUntil([&] {
        rig.queue.runPending();
        return waiting->count > 0;
    }));
    EXPECT_EQ(waiting->last, MethodEnvelope::failure("xpc_connection_error", "The helper went away"));
    // An interruption does nothing: the connection stays, and the next call reaches the helper
    // that has come back.
    const std::shared_ptr<HelperConnection> connection = rig.plugin->xpcConnection;
    ASSERT_TRUE(rig.startHelper());
    EXPECT_EQ(rig.install(installer), MethodEnvelope::success({}));
    EXPECT_EQ(rig.plugin->xpcConnection, connection);
}

TEST(InAppUpdate, AHelperThatNeverRepliesTimesOutAt40SecondsAndItsLateReplyIsDropped)
{
    UpdaterRig rig;
    ASSERT_TRUE(rig.startHelper());
    ASSERT_TRUE(rig.helper.control({{"hold", true}}));
    const auto replies = rig.send("inAppUpdate", texts({{"installerPath", rig.download("late.pkg").toUtf8().constData()}}));
    ASSERT_TRUE(waitUntil([&] { return rig.helper.state()["calls"].size() == 1; }));
    rig.queue.advance(39999ms);
    EXPECT_EQ(replies->count, 0);
    rig.queue.advance(1ms);
    EXPECT_EQ(replies->count, 1);
    EXPECT_EQ(replies->last, MethodEnvelope::failure("TIMEOUT", "Installer operation timed out"));
    ASSERT_TRUE(rig.helper.control({{"hold", false}}));
    // A call after it is answered; by then the late reply has come and gone.
    EXPECT_EQ(rig.install(rig.download("next.pkg")), MethodEnvelope::success({}));
    EXPECT_EQ(replies->count, 1);
}

TEST(InAppUpdate, AMissingHelperIsInstalledFirstAndAnInvalidatedConnectionIsReplaced)
{
    UpdaterRig rig;
    // Authorization refused: the installer is never asked for again in this call, nothing is
    // sent, and the next call tries again.
    HelperSettings settings = rig.helper.settings();
    settings.installer = rig.folder.filePath("install-helper");
    writeFile(settings.installer,
              QStringLiteral("#!/bin/sh\necho run >>'%1'\nexit 126\n").arg(rig.folder.filePath("runs")).toUtf8());
    QFile(settings.installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    rig.remake(settings);
    const QString installer = rig.download("first.pkg");
    EXPECT_EQ(rig.install(installer),
              MethodEnvelope::failure("XPC_CONNECTION_ERROR", "Helper installation error. Unable to get a valid loading "
                                                              "authorization reference to load Helper daemon"));
    EXPECT_FALSE(rig.plugin->xpcConnection);
    QFile runs(rig.folder.filePath("runs"));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), "run\n");

    // With the helper in place (its file included), no installer runs.
    ASSERT_TRUE(rig.startHelper());
    EXPECT_EQ(rig.install(installer), MethodEnvelope::success({}));
    runs.seek(0);
    EXPECT_EQ(runs.readAll(), "run\n");

    // The helper's side ends the connection: the next call opens a fresh one.
    const std::shared_ptr<HelperConnection> first = rig.plugin->xpcConnection;
    ASSERT_TRUE(first);
    first->invalidate();
    ASSERT_TRUE(waitUntil([&] {
        rig.queue.runPending();
        return !rig.plugin->xpcConnection;
    }));
    EXPECT_EQ(rig.install(installer), MethodEnvelope::success({}));
    EXPECT_TRUE(rig.plugin->xpcConnection);
    EXPECT_NE(rig.plugin->xpcConnection, first);
}

} // namespace
