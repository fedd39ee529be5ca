// velmor-profile-seed --user=<kind> [--node=<id>] [--app-id=<id>] [--users=<file>] [--nodes=<file>]
//                     [--channel=<channel>] [--no-sites-on-connect]
//
// Writes into the profile of XDG_DATA_HOME what a returning user of the stand-in service
// has: the privacy-policy consent, the stored session of the fixture user of that kind (as
// the status refresh would store it), and a selected node of the fixture's node list (the
// given id, else the first free one), and this device's id, the one the fixture's token
// record of that session holds. With --channel, the app's channel ("resetChannel", and the
// default source "resetSource" beside it, so the first frame resets neither): a store
// build's channel makes a run with that build's bundle id a store build. With
// --no-sites-on-connect, the top-sites page does not open after a connection (the user's
// "not again" choice, "showSitesOnConnect" false), so the home screen stays in front. Exits 0 on
// success, 2 on a usage error, 1 when something could not be read or written.
#include "app/account/model/user.h"
#include "app/connection/model/node.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/bounded_json.h"
#include "platform/file_preference_store.h"
#include "platform/linux_secure_store.h"
#include "platform/standard_directories.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

using velmor::app::Json;

struct Options {
    QString kind;
    std::optional<QString> nodeId;
    QString usersFile = QStringLiteral(VELMOR_USERS_FIXTURE);
    QString nodesFile = QStringLiteral(VELMOR_NODES_FIXTURE);
    // The client's app id names its secure store.
    QString appId = QStringLiteral("brello");
    std::optional<QString> channel;
    bool noSitesOnConnect = false;
};

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (const QString& argument : arguments.mid(1)) {
        const auto valueOf = [&argument](const char* name) -> std::optional<QString> {
            const QString prefix = QString::fromLatin1(name) + QLatin1Char('=');
            return argument.startsWith(prefix) ? std::optional<QString>(argument.mid(prefix.size())) : std::nullopt;
        };
        if (const auto kind = valueOf("--user"))
            options.kind = *kind;
        else if (const auto node = valueOf("--node"))
            options.nodeId = *node;
        else if (const auto users = valueOf("--users"))
            options.usersFile = *users;
        else if (const auto nodes = valueOf("--nodes"))
            options.nodesFile = *nodes;
        else if (const auto appId = valueOf("--app-id"))
            options.appId = *appId;
        else if (const auto channel = valueOf("--channel"))
            options.channel = *channel;
        else if (argument == QLatin1String("--no-sites-on-connect"))
            options.noSitesOnConnect = true;
        else
            return std::nullopt;
    }
    if (options.kind.isEmpty())
        return std::nullopt;
    return options;
}

std::optional<Json> readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return velmor::app::parseJsonOrNone(file.readAll().toStdString());
}

// The session the status refresh would install for the fixture user of `kind`.
std::optional<velmor::app::User> fixtureSession(const Json& users, const QString& kind)
{
    const auto list = users.find("users");
    if (list == users.end() || !list->is_array())
        return std::nullopt;
    for (const Json& record : *list) {
        if (!record.is_object() || record.value("kind", std::string()) != kind.toStdString())
            continue;
        Json data = Json::object();
        data["status"] = "ok";
        data["token"] = record.value("token", Json::object());
        data["user"] = record.value("user", Json::object());
        return velmor::app::User::fromResponse(data);
    }
    return std::nullopt;
}

// This device's id in the fixture: the `device` of the user's token record that the session
// names, so the devices page marks the session the client holds as this device.
std::optional<QString> fixtureDeviceId(const Json& users, const QString& kind)
{
    const auto list = users.find("users");
    if (list == users.end() || !list->is_array())
        return std::nullopt;
    for (const Json& record : *list) {
        if (!record.is_object() || record.value("kind", std::string()) != kind.toStdString())
            continue;
        const Json sessionId = record.value("token", Json::object()).value("id", Json());
        for (const Json& token : record.value("tokens", Json::array())) {
            if (token.is_object() && token.value("id", Json()) == sessionId && token.value("device", Json()).is_string())
                return velmor::app::toQString(token["device"].get<std::string>());
        }
    }
    return std::nullopt;
}

std::optional<velmor::app::NodeSelection> fixtureSelection(const Json& nodes, const std::optional<QString>& id)
{
    const Json* list = &nodes;
    if (nodes.is_object()) {
        auto found = nodes.find("nodes");
        if (found == nodes.end())
            found = nodes.find("node_list");
        if (found == nodes.end())
            return std::nullopt;
        list = &*found;
    }
    if (!list->is_array())
        return std::nullopt;
    for (const Json& item : *list) {
        if (!item.is_object())
            continue;
        const velmor::app::Node node = velmor::app::Node::fromJson(item);
        const bool wanted = id ? node.id == *id : node.type == QStringLiteral("free");
        if (wanted && node.type && node.region)
            return velmor::app::NodeSelection{node.type, node.region, node};
    }
    return std::nullopt;
}

QCoro::Task<int> seed(Options options)
{
    const std::optional<Json> users = readJsonFile(options.usersFile);
    const std::optional<Json> nodes = readJsonFile(options.nodesFile);
    if (!users || !nodes) {
        std::fprintf(stderr, "velmor-profile-seed: cannot read the fixtures\n");
        co_return 1;
    }
    const std::optional<velmor::app::User> session = fixtureSession(*users, options.kind);
    if (!session) {
        std::fprintf(stderr, "velmor-profile-seed: no fixture user of kind %s\n", qPrintable(options.kind));
        co_return 1;
    }
    const std::optional<velmor::app::NodeSelection> selection = fixtureSelection(*nodes, options.nodeId);
    if (!selection) {
        std::fprintf(stderr, "velmor-profile-seed: no such node in the fixture\n");
        co_return 1;
    }

    // The same key (the deployment settings, VELMOR_CONFIG laid over them), the same stores
    // and the same folder as the client.
    velmor::app::setAppKey(velmor::app::DeploymentSettings::load().appKey());
    velmor::platform::StandardDirectories directories;
    const QDir data(directories.applicationSupport().value_or(QString()));
    if (data.path().isEmpty() || !QDir().mkpath(data.path())) {
        std::fprintf(stderr, "velmor-profile-seed: no data folder\n");
        co_return 1;
    }
    velmor::app::Preferences preferences(
        std::make_shared<velmor::platform::FilePreferenceStore>(data.filePath(QStringLiteral("preferences.json"))),
        velmor::app::Preferences::Hooks{});
    velmor::platform::LinuxSecureStorePlugin::Config secureConfig;
    secureConfig.fileFolder = data.filePath(QStringLiteral("secure_store"));
    velmor::platform::LinuxSecureStorePlugin securePlugin(secureConfig);
    const auto secure = velmor::app::SecureStore::open(&securePlugin, velmor::app::secureStoreOptions(options.appId),
                                                       velmor::app::appCipher());

    auto consenting = preferences.setBool(QStringLiteral("privacyPolicyAgreed"), true);
    bool consented = co_await std::move(consenting);
    if (options.channel) {
        auto channelling = preferences.setString(QStringLiteral("resetChannel"), *options.channel);
        const bool channelled = co_await std::move(channelling);
        auto sourcing = preferences.setString(QStringLiteral("resetSource"), QStringLiteral("velmor"));
        const bool sourced = co_await std::move(sourcing);
        consented = consented && channelled && sourced;
    }
    if (options.noSitesOnConnect) {
        auto choosing = preferences.setBool(QStringLiteral("showSitesOnConnect"), false);
        const bool chosen = co_await std::move(choosing);
        consented = consented && chosen;
    }
    auto storingUser = velmor::app::saveUserRecord(*session, secure);
    const bool userStored = co_await std::move(storingUser);
    if (const std::optional<QString> deviceId = fixtureDeviceId(*users, options.kind)) {
        auto storingDevice = secure->write(QStringLiteral("deviceID"), *deviceId);
        const bool deviceStored = co_await std::move(storingDevice);
        if (!deviceStored) {
            std::fprintf(stderr, "velmor-profile-seed: the device id could not be written\n");
            co_return 1;
        }
    }
    auto storingNode = secure->write(QString::fromLatin1(velmor::app::NodeCatalog::kSelectionKey),
                                     velmor::app::toQString(selection->toJson().dump()));
    const bool nodeStored = co_await std::move(storingNode);
    if (!consented || !userStored || !nodeStored) {
        std::fprintf(stderr, "velmor-profile-seed: the profile could not be written\n");
        co_return 1;
    }
    std::printf("seeded %s: user %s, node %s\n", qPrintable(data.path()), qPrintable(session->name.value_or(QString())),
                qPrintable(selection->selected->name.value_or(QString())));
    co_return 0;
}

QCoro::Task<void> run(Options options, int* code)
{
    auto seeding = seed(std::move(options));
    *code = co_await std::move(seeding);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The client's names: they decide its data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("VelmorVPN"));
    const std::optional<Options> options = parse(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: velmor-profile-seed --user=<kind> [--node=<id>] [--app-id=<id>] [--users=<file>] [--nodes=<file>] "
                             "[--channel=<channel>] [--no-sites-on-connect]\n");
        return 2;
    }
    int code = 1;
    QTimer::singleShot(0, [&options, &code] {
        auto running = run(*options, &code);
        // Kept until the loop ends.
        static std::optional<QCoro::Task<void>> held;
        held.emplace(std::move(running));
    });
    application.exec();
    return code;
}
