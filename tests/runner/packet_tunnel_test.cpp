// The packet-tunnel framework stand-in against the real provider process, the frames
// between them, the tunnel core, and the virtual main queue the manager's races run on.
#include "app/connection/model/connection_controller.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/packet-tunnel/provider_session.h"
#include "standins/packet-tunnel/vpn_preferences.h"
#include "standins/tunnel-core/core.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/full_disk.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_main_queue.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

using namespace velmor;
using namespace velmor::runner::testing;
using standins::Error;
using standins::TunnelProviderManager;
using standins::VpnPreferences;
using standins::VpnStatus;

namespace {

// One load of the preferences, waited for on the event loop.
struct LoadResult {
    // Stays false when the callback has not come within two seconds; the other fields then still
    // hold their defaults.
    bool answered = false;
    bool onWorker = false;
    VpnPreferences::Managers managers;
    std::optional<Error> error;
};

// Starts a load and turns the event loop until the answer comes or two seconds pass. The result
// and the flag are shared with the callback, so an answer that arrives after the wait was given up
// still writes into live memory.
std::shared_ptr<LoadResult> load(VpnPreferences& preferences)
{
    auto result = std::make_shared<LoadResult>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    preferences.loadAllFromPreferences([result, answered](VpnPreferences::Managers managers, std::optional<Error> error) {
        // Compared inside the callback, since only there is the current thread the one that
        // delivers the answer.
        result->onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
        result->managers = std::move(managers);
        result->error = std::move(error);
        // Stored last: the waiting side reads the fields only once it sees the flag, so the writes
        // above must already be done.
        answered->store(true);
    });
    waitUntil([answered] { return answered->load(); }, 2000);
    result->answered = answered->load();
    return result;
}

// Two layers of optional tell three outcomes apart. An empty outer one means no answer within
// `boundMs`; an outer one holding an empty inner one means the save succeeded; an inner one
// holding an Error means it was answered with a failure.
std::optional<std::optional<Error>> save(VpnPreferences& preferences, std::shared_ptr<TunnelProviderManager> manager,
                                         int boundMs = 2000)
{
    // The callback owns these three jointly with this function. The held-back save in the hooks
    // test is answered only after this function has returned, so references to locals would
    // dangle.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto error = std::make_shared<std::optional<Error>>();
    auto lock = std::make_shared<std::mutex>();
    preferences.saveToPreferences(std::move(manager), [done, error, lock](std::optional<Error> saved) {
        const std::lock_guard guard(*lock);
        *error = std::move(saved);
        done->store(true);
    });
    if (!waitUntil([done] { return done->load(); }, boundMs))
        return std::nullopt;
    const std::lock_guard guard(*lock);
    return *error;
}

// Builds an enabled configuration but does not save it; callers pass it to save() themselves,
// changing a field first where the case needs it. Enabled matters because a disabled one is
// refused at start.
std::shared_ptr<TunnelProviderManager> brandConfiguration(VpnPreferences& preferences, const char* server = "Zorvane")
{
    auto manager = preferences.makeManager();
    manager->protocolConfiguration = standins::TunnelProviderProtocol{QString::fromLatin1(server), false, std::nullopt};
    manager->enabled = true;
    manager->localizedDescription = QStringLiteral("Zorvane");
    return manager;
}

} // namespace

TEST(VpnPreferencesFile, SavedConfigurationsLoadBackOnAWorkerAndTheFileIsPrivate)
{
    TunnelBundle bundle;
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
    EXPECT_TRUE(load(preferences)->managers.empty()) << "no file holds no configurations";

    auto manager = brandConfiguration(preferences);
    const auto saved = save(preferences, manager);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->has_value());
    // Changing the same manager and saving it again tells replacing from appending: afterwards the
    // load must give one entry, not two, and it must carry the new value.
    manager->enabled = false;
    ASSERT_TRUE(save(preferences, manager).has_value()) << "a second save replaces the entry";

    const auto loaded = load(preferences);
    ASSERT_TRUE(loaded->answered);
    EXPECT_TRUE(loaded->onWorker);
    ASSERT_EQ(loaded->managers.size(), 1U);
    const auto& back = *loaded->managers[0];
    EXPECT_EQ(back.id(), manager->id());
    EXPECT_FALSE(back.enabled);
    ASSERT_TRUE(back.protocolConfiguration && back.protocolConfiguration->serverAddress);
    EXPECT_EQ(*back.protocolConfiguration->serverAddress, QStringLiteral("Zorvane"));
    EXPECT_EQ(back.connection(), manager->connection()) << "one connection per configuration";
    // Exact equality, so a group or other permission bit fails the test. On Unix, Qt reports the
    // current user's rights beside the owner's, which is why owner-only read and write appears as
    // four flags.
    EXPECT_EQ(QFile::permissions(bundle.configurationsPath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// A full disk while the configurations are saved: the save fails and says so, and the file
// keeps the configurations saved before, whole.
TEST(VpnPreferencesFile, AFullDiskKeepsTheSavedConfigurations)
{
    TunnelBundle bundle;
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
    auto manager = brandConfiguration(preferences);
    ASSERT_TRUE(save(preferences, manager).has_value());
    QFile kept(bundle.configurationsPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray before = kept.readAll();
    kept.close();
    // Makes the new contents differ from the bytes read above, so a save that reached the file,
    // even in part, shows in the final comparison.
    manager->localizedDescription = QString(4096, QLatin1Char('d'));
    {
        // Lives only for this block, so the file is read back after the full disk has ended.
        test::FullDisk full(0);
        const auto saved = save(preferences, manager);
        ASSERT_TRUE(saved.has_value());
        ASSERT_TRUE(saved->has_value()) << "a save that did not go in says so";
        EXPECT_EQ((*saved)->code, standins::kConfigurationReadWriteFailed);
    }
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
}

TEST(VpnPreferencesFile, AnUnreadableFileIsALoadError)
{
    TunnelBundle bundle;
    // The JSON stops inside its array, so the file exists but cannot be parsed. That must be
    // reported as an error with no managers, not as an empty set of configurations.
    writeFile(bundle.configurationsPath(), "{\"configurations\": [");
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
    const auto loaded = load(preferences);
    ASSERT_TRUE(loaded->answered);
    ASSERT_TRUE(loaded->error.has_value());
    EXPECT_EQ(loaded->error->code, standins::kConfigurationReadWriteFailed);
    EXPECT_TRUE(loaded->managers.empty());
}

TEST(VpnPreferencesFile, HooksFailHoldBackOrDropTheAnswer)
{
    TunnelBundle bundle;
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());

    preferences.setLoadFault(VpnPreferences::Fault::Fail);
    EXPECT_TRUE(load(preferences)->error.has_value());

    preferences.setSaveFault(VpnPreferences::Fault::Fail);
    const auto failed = save(preferences, brandConfiguration(preferences));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->has_value());
    EXPECT_FALSE(QFile::exists(bundle.configurationsPath())) << "a failed save writes nothing";

    // A late save is carried out and answered only on release. The 200 ms bound keeps the wait
    // short, since running out of time is the expected result here.
    preferences.setSaveFault(VpnPreferences::Fault::Late);
    auto late = brandConfiguration(preferences);
    EXPECT_FALSE(save(preferences, late, 200).has_value()) << "a late save has not answered yet";
    EXPECT_EQ(preferences.heldCount(), 1U);
    // Both faults are cleared before the release because the check that follows uses loads, and
    // the load fault set at the top would make them fail.
    preferences.setSaveFault(VpnPreferences::Fault::None);
    preferences.setLoadFault(VpnPreferences::Fault::None);
    preferences.releaseLate();
    // Loads again on each turn until the entry appears, since the call that releases the save does
    // not report here when it is finished.
    ASSERT_TRUE(waitUntil([&] { return load(preferences)->managers.size() == 1; }));

    preferences.setSaveFault(VpnPreferences::Fault::NeverAnswer);
    EXPECT_FALSE(save(preferences, brandConfiguration(preferences), 200).has_value());
    // This is what sets a dropped answer apart from a late one: both run out of time above, but
    // here nothing is held that a release could deliver.
    EXPECT_EQ(preferences.heldCount(), 0U);
}

TEST(TunnelConnectionStart, RefusedWhenDisabledOrWithoutAProvider)
{
    for (const bool withProvider : {false, true}) {
        TunnelBundle bundle(withProvider);
        VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
        auto manager = brandConfiguration(preferences);
        // Leaves exactly one reason to refuse in each round. Without a provider the configuration
        // is enabled, so only the missing provider counts; with one it is disabled, so only that
        // counts.
        manager->enabled = withProvider ? false : true;
        ASSERT_TRUE(save(preferences, manager).has_value());
        const auto refused = manager->connection()->startVPNTunnel(Json::object());
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->code, withProvider ? standins::kConfigurationDisabled : standins::kConfigurationInvalid);
        // Read without turning the event loop: the refusal is returned by the call itself and the
        // status never leaves Disconnected.
        EXPECT_EQ(manager->connection()->status(), VpnStatus::Disconnected);
    }
}

TEST(TunnelConnectionStart, TheProviderConnectsAnswersMessagesAndEndsOnStop)
{
    TunnelBundle bundle;
    // Only "quiet" is scripted to stay silent; "loud", which the script does not name, gets the
    // provider's ordinary reply.
    bundle.setScript(Json{{"messages", {{"quiet", {{"reply", "silent"}}}}}});
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
    auto manager = brandConfiguration(preferences);
    ASSERT_TRUE(save(preferences, manager).has_value());
    auto connection = manager->connection();

    std::vector<VpnStatus> heard;
    // Connected before the start, so that the first change, to Connecting, is among those heard.
    QObject::connect(preferences.statusCenter(), &standins::VpnStatusCenter::statusDidChange,
                     [&heard](standins::TunnelConnection* changed) { heard.push_back(changed->status()); });
    EXPECT_FALSE(connection->startVPNTunnel(Json{{"token", "secret"}, {"ip", "10.0.0.1"}}).has_value());
    ASSERT_TRUE(waitUntil([&] { return connection->status() == VpnStatus::Connected; }));
    EXPECT_EQ(heard.front(), VpnStatus::Connecting);

    const Json state = bundle.providerState();
    ASSERT_EQ(state["starts"].size(), 1U);
    EXPECT_EQ(state["starts"][0]["ip"], "10.0.0.1");
    // The provider records the address as given but the token only as its digest, so the state
    // file never shows the secret and the test compares digests.
    EXPECT_EQ(state["starts"][0]["token"], standins::tokenDigest("secret"));
    EXPECT_EQ(standins::tokenDigest("secret").size(), 7U + 16U);

    std::atomic<int> answers{0};
    std::atomic<bool> quietAnswered{false};
    EXPECT_FALSE(connection->sendProviderMessage("{\"cmd\": \"quiet\"}", [&](auto) { quietAnswered = true; }).has_value());
    // Counts only answers that carry data. A message still waiting when the provider ends is
    // answered without data, and that must not pass for a reply.
    EXPECT_FALSE(connection->sendProviderMessage("{\"cmd\": \"loud\"}", [&](const std::optional<QByteArray>& data) {
        if (data)
            ++answers;
    }).has_value());
    ASSERT_TRUE(waitUntil([&] { return answers.load() == 1; }));
    // "quiet" was sent before "loud", so once the later message has its reply the earlier one has
    // had its chance to be answered.
    EXPECT_FALSE(quietAnswered.load()) << "a silent message is never answered while the provider runs";

    connection->stopVPNTunnel();
    // Stopping has two steps: the status turns to Disconnecting within the call, and Disconnected
    // follows once the event loop has run.
    EXPECT_EQ(connection->status(), VpnStatus::Disconnecting);
    ASSERT_TRUE(waitUntil([&] { return connection->status() == VpnStatus::Disconnected; }));
    EXPECT_TRUE(waitUntil([&] { return quietAnswered.load(); })) << "the provider's end answers what waits, without data";
    EXPECT_EQ(bundle.providerState()["stops"], 1);
    EXPECT_TRUE(connection->sendProviderMessage("{}", [](auto) {}).has_value()) << "nothing runs to take it";
}

TEST(TunnelConnectionStart, ARefusedStartEndsDisconnected)
{
    TunnelBundle bundle;
    bundle.setScript(Json{{"refuseStart", "no route"}});
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
    auto manager = brandConfiguration(preferences);
    ASSERT_TRUE(save(preferences, manager).has_value());
    std::vector<VpnStatus> heard;
    QObject::connect(preferences.statusCenter(), &standins::VpnStatusCenter::statusDidChange,
                     [&heard](standins::TunnelConnection* changed) { heard.push_back(changed->status()); });
    EXPECT_FALSE(manager->connection()->startVPNTunnel(Json::object()).has_value());
    // The start call itself is accepted and the provider's refusal arrives later as a status
    // change. Waiting on the heard changes rather than on the current status makes sure that one
    // was really announced.
    ASSERT_TRUE(waitUntil([&] { return !heard.empty() && heard.back() == VpnStatus::Disconnected; }));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), VpnStatus::Connected), 0);
}

// The provider takes the frames the helper takes: a rule set of some MiB (past the provider's
// former 1 MiB) starts the tunnel and goes in a message; one past the limit is refused before
// anything starts or is sent, saying so, and the tunnel runs on with the next start.
TEST(TunnelConnectionStart, StartOptionsAndMessagesUpToTheHelpersLimitGoAndLargerOnesAreRefusedFirst)
{
    TunnelBundle bundle;
    VpnPreferences preferences(bundle.configurationsPath(), bundle.plugInsPath());
    auto manager = brandConfiguration(preferences);
    ASSERT_TRUE(save(preferences, manager).has_value());
    auto connection = manager->connection();

    // The string alone is as long as the whole limit, so the JSON around it is enough to take the
    // frame over.
    const std::string overLimit(standins::kMaxFrameBytes, 'x');
    const auto refused = connection->startVPNTunnel(Json{{"rules", overLimit}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, standins::kConfigurationInvalid);
    EXPECT_TRUE(refused->localizedDescription.contains(QLatin1String("too large"))) << refused->localizedDescription.toStdString();
    EXPECT_EQ(connection->status(), VpnStatus::Disconnected) << "nothing started";

    const std::string rules(4 * 1024 * 1024, 'r');
    ASSERT_FALSE(connection->startVPNTunnel(Json{{"rules", rules}, {"ip", "10.0.0.1"}}).has_value());
    ASSERT_TRUE(waitUntil([&] { return connection->status() == VpnStatus::Connected; }));
    // The state is written by the provider process, so it is read again until the start shows up
    // in it.
    ASSERT_TRUE(waitUntil([&] { return bundle.providerState()["starts"].size() == 1; }));
    EXPECT_EQ(bundle.providerState()["starts"][0]["rules"], rules);

    std::atomic<bool> tooLargeAnswered{false};
    const auto message = connection->sendProviderMessage(QByteArray(standins::kMaxFrameBytes, 'm'),
                                                         [&](auto) { tooLargeAnswered = true; });
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->localizedDescription.contains(QLatin1String("too large")));
    std::atomic<int> answers{0};
    const QByteArray setRule = QByteArray("{\"cmd\": \"setrule\", \"rules\": \"") + QByteArray(2 * 1024 * 1024, 'q') + "\"}";
    EXPECT_FALSE(connection->sendProviderMessage(setRule, [&](const std::optional<QByteArray>& data) {
        if (data)
            ++answers;
    }).has_value());
    ASSERT_TRUE(waitUntil([&] { return answers.load() == 1; })) << "the stream carries on after the refused message";
    EXPECT_EQ(connection->status(), VpnStatus::Connected);
    connection->stopVPNTunnel();
    ASSERT_TRUE(waitUntil([&] { return connection->status() == VpnStatus::Disconnected; }));
    // Checked after the stop because the provider's end answers the messages still waiting; a
    // refused one must not have been put among them.
    EXPECT_FALSE(tooLargeAnswered.load()) << "a refused message has no answer to wait for";
}

// Runs in a process of its own because the case is the destruction of the application object,
// which this test process still needs. A hang counts as a failure too: the probe is then killed
// and waited for, so that no running process is left behind.
TEST(VpnManagerTeardown, TheLastTunnelConnectionDroppedByTheApplicationsTeardownPostsNothing)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QString::fromUtf8(velmor::test::paths::teardownProbeProgram()), QStringList());
    ASSERT_TRUE(probe.waitForStarted(5000));
    const bool ended = probe.waitForFinished(10000);
    if (!ended) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the teardown never ended";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
}

TEST(ProviderFrames, WholeFramesComeOutWhateverTheChunkingAndBadOnesBreakTheStream)
{
    const QByteArray stream = standins::encodeFrame(Json{{"type", "status"}, {"status", "connected"}})
                              + standins::encodeFrame(Json{{"type", "reply"}, {"id", 7}});
    // Chunks of one and three bytes split even the four-byte length prefix. The full size hands
    // over both frames in one append, so the inner loop must go on taking frames until none is
    // left.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(3), stream.size()}) {
        standins::FrameReader reader;
        std::vector<Json> frames;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
            Json frame;
            while (reader.next(frame) == standins::FrameReader::Result::Frame)
                frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 2U) << "chunk " << chunk;
        EXPECT_EQ(frames[1]["id"], 7);
    }

    // Frames raw bytes that encodeFrame cannot produce, since it takes a Json value. The length
    // goes first in four bytes, highest byte first: "[1]" has three bytes and gets the prefix 00
    // 00 00 03.
    const auto framed = [](const QByteArray& payload) {
        QByteArray bytes(4, '\0');
        const auto length = static_cast<quint32>(payload.size());
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
        return bytes + payload;
    };
    const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
    // Only a prefix, announcing one byte more than the limit: the number is written in hexadecimal
    // and padded to eight digits, which makes four bytes. The reader has to refuse it on the
    // announced length, without waiting for a payload.
    const QByteArray tooLong = framed({}).replace(0, 4, QByteArray::fromHex(QByteArray::number(standins::kMaxFrameBytes + 1, 16).rightJustified(8, '0')));
    for (const QByteArray& bad : {framed("[1]"), framed("not json"), framed(deep), tooLong}) {
        standins::FrameReader reader;
        // A good frame follows in the same append, so the second Broken shows that the reader does
        // not skip ahead to it and recover.
        reader.append(bad + standins::encodeFrame(Json{{"type", "stop"}}));
        Json frame;
        EXPECT_EQ(reader.next(frame), standins::FrameReader::Result::Broken);
        EXPECT_EQ(reader.next(frame), standins::FrameReader::Result::Broken) << "nothing after a bad frame is read";
    }
}

TEST(TunnelCore, PropertiesComeFromTheServicesTableAndUnknownKeysGiveAnEmptyText)
{
    const Json table = readJsonFile(QString::fromUtf8(velmor::test::paths::tunnelPropertyTable()));
    ASSERT_TRUE(table.is_object());
    ASSERT_EQ(table.size(), 2U);
    for (auto it = table.begin(); it != table.end(); ++it) {
        const char* first = TunnelProperty(it.key().c_str());
        EXPECT_STREQ(first, it.value().get<std::string>().c_str());
        // Compares the pointers, not the texts: a caller may keep the first pointer, so a later
        // call for the same key must return the same one.
        EXPECT_EQ(TunnelProperty(it.key().c_str()), first) << "the text stays where it was handed out";
    }
    // The two ids the app asks for are the table's.
    const app::ConnectionController::Dependencies appDefaults;
    for (const QString& id : {appDefaults.securityVersionPropertyId, appDefaults.signPropertyId})
        EXPECT_TRUE(table.contains(id.toStdString())) << id.toStdString();

    for (const char* unknown : {"", "5F0C9A3E7B1D46C28E4A0B7D93F1C625", "missing"}) {
        ASSERT_NE(TunnelProperty(unknown), nullptr);
        EXPECT_STREQ(TunnelProperty(unknown), "") << unknown;
    }
    // A null key is treated like an unknown one: the result is an empty text, never a null
    // pointer, so callers can read it without a check.
    ASSERT_NE(TunnelProperty(nullptr), nullptr);
    EXPECT_STREQ(TunnelProperty(nullptr), "");
    ASSERT_NE(TunnelVersion(), nullptr);
    EXPECT_GT(std::strlen(TunnelVersion()), 0U);
}

TEST(VirtualMainQueue, RunsPostedWorkInOrderAndDelayedWorkAtItsInstant)
{
    runner::VirtualMainQueue queue;
    std::vector<std::string> ran;
    // Posted first but due at 20 ms, so it has to run last; order follows the due instant, not the
    // order of posting.
    queue.postAfter(std::chrono::milliseconds(20), [&] { ran.push_back("late"); });
    queue.post([&] {
        ran.push_back("first");
        queue.post([&] { ran.push_back("posted by first"); });
    });
    queue.postAfter(std::chrono::milliseconds(10), [&] { ran.push_back("soon"); });
    // Counts two because work posted by running work is taken in the same call. The two delayed
    // ones stay, as the virtual clock is still at zero.
    EXPECT_EQ(queue.runPending(), 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by first"}));
    queue.advance(std::chrono::milliseconds(15));
    EXPECT_EQ(ran.back(), "soon");
    EXPECT_EQ(queue.now(), std::chrono::milliseconds(15));
    // At 15 ms the work due at 20 ms is still waiting, yet this is false: only work that is
    // already due counts as pending.
    EXPECT_FALSE(queue.hasPending());
    // Brings the clock to exactly 20 ms, which shows that work runs at its instant and not only
    // after it.
    queue.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(ran.back(), "late");
}
