// The runner's updater plugin on the host side of a real engine, with the real helper
// process at a folder of its own (its update folder "updates" there), for tests: calls go
// through the app side's channel, time-outs run on a virtual main queue.
#pragma once

#include "runner/in_app_update.h"
#include "tests/runner/channel_rig.h"

#include <memory>

namespace velmor::runner::testing {

struct UpdaterRig {
    UpdaterRig() { remake(helper.settings()); }
    ~UpdaterRig() { plugin.reset(); }
    UpdaterRig(const UpdaterRig&) = delete;
    UpdaterRig& operator=(const UpdaterRig&) = delete;

    void remake(HelperSettings settings)
    {
        plugin.reset();
        plugin = std::make_unique<InAppUpdate>(InAppUpdate::Dependencies{&appBundle, &queue, std::move(settings), &privileges});
        InAppUpdate::registerWithRegistrar(engine.registry().registrarForPlugin("com.zorvane.app/inAppUpdate"), *plugin);
    }
    bool startHelper() { return helper.start({"--updates", updates()}); }
    [[nodiscard]] QString updates() const { return QDir(folder.path()).filePath("updates"); }
    // An installer file in the update folder.
    [[nodiscard]] QString download(const char* name) const
    {
        const QString path = QDir(updates()).filePath(QString::fromLatin1(name));
        writeFile(path, "installer");
        return path;
    }

    std::shared_ptr<Replies> send(const std::string& method, const EncodableValue& arguments)
    {
        auto replies = std::make_shared<Replies>();
        channel.invokeMethod(method, arguments, [replies](MethodEnvelope envelope) {
            ++replies->count;
            replies->last = std::move(envelope);
        });
        return replies;
    }
    MethodEnvelope call(const std::string& method, const EncodableValue& arguments)
    {
        const auto replies = send(method, arguments);
        EXPECT_TRUE(waitUntil([&] {
            queue.runPending();
            return replies->count > 0;
        })) << method;
        return replies->last;
    }
    MethodEnvelope install(const QString& path) { return call("inAppUpdate", texts({{"installerPath", path.toUtf8().constData()}})); }

    engine::Engine engine;
    QTemporaryDir folder;
    TunnelBundle bundle{false};
    Bundle appBundle{bundle.dir()};
    VirtualMainQueue queue;
    CommandPrivilegeService privileges{{}};
    RunningHelper helper{folder.path()};
    engine::MethodChannel channel{engine.appMessenger(), "com.zorvane.app/inAppUpdate"};
    std::unique_ptr<InAppUpdate> plugin;
};

} // namespace velmor::runner::testing
