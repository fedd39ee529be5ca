/*
 * Keeps tunnel configurations in a JSON file and hands them out as manager objects, with the file
 * work done on worker threads. A load reads the file, turns entries into managers and ties each to
 * the one connection registered for its id; a save reads the file again, replaces or appends one
 * entry and writes the whole list back. The closures own the shared state jointly with the
 * preferences object, so work under way can finish after that object is gone. One mutex covers the
 * file, the other the connection registry, the faults and the held work. A fault set beforehand
 * decides whether a request runs, fails, waits or goes unanswered.
 */
#include "standins/packet-tunnel/vpn_preferences.h"

#include "app/foundation/files/bounded_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <variant>

namespace velmor::standins {

namespace {

// The reason goes into userInfo only when there is one, so a reader of the error can take the
// key's presence to mean a real text.
Error readWriteError(const char* description, const QString& reason)
{
    Error error{QString::fromLatin1(kVpnErrorDomain), kConfigurationReadWriteFailed, QString::fromLatin1(description), {}};
    if (!reason.isEmpty())
        error.userInfo[QStringLiteral("reason")] = reason;
    return error;
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
// Needs a string value; the callers test is_string() first.
QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

// A missing key and a value of another type both give none, so a hand-edited number in a text
// field reads as unset instead of failing the load.
std::optional<QString> optionalString(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return text(*found);
}

} // namespace

// What the worker-side closures share with the preferences object: the file, the
// connection registry and the held-back work. It outlives the object if a worker still runs.
struct VpnPreferences::Shared {
    // The two paths and the center are set in the VpnPreferences constructor, before a worker can
    // see them, and stay as they are; that is why they are read without a lock.
    QString filePath;
    QString plugInsPath;
    QPointer<VpnStatusCenter> center;
    // Held by save() from its read to its commit. Two saves that overlapped there would each write
    // the list they had read, and the later one would drop the other's entry.
    std::mutex fileLock;
    std::mutex lock;
    // Holds strong references and nothing here removes them, so a connection stays registered as
    // long as this struct lives, even when no manager for its id is left.
    std::map<QString, std::shared_ptr<TunnelConnection>> connections;
    Fault loadFault = Fault::None;
    Fault saveFault = Fault::None;
    std::vector<std::function<void()>> held;

    // Looks up and creates under one lock, so two workers loading the same id at once get the same
    // connection and not one each.
    std::shared_ptr<TunnelConnection> connectionFor(const QString& id)
    {
        const std::lock_guard guard(lock);
        auto& slot = connections[id];
        if (!slot) {
            // Connections live on the main thread: made here, moved there if made elsewhere.
            auto* connection = new TunnelConnection(id, plugInsPath, center);
            // An object can be pushed to another thread only from the thread it lives in, so this
            // has to happen here, on the thread that just made it.
            if (center)
                connection->moveToThread(center->thread());
            slot = std::shared_ptr<TunnelConnection>(connection, [](TunnelConnection* c) {
                // The last reference can go while the application is being torn down, from a
                // posted call that Qt destroys under its posted-event lock: posting the
                // deletion then would wait on that lock for ever. The process is ending, and
                // the connection goes with it.
                if (QCoreApplication::closingDown() || !QCoreApplication::instance())
                    return;
                c->deleteLater();
            });
        }
        return slot;
    }

    // The file's configurations, or an error; a missing file holds none.
    std::variant<Json, Error> readFile()
    {
        // Never whole from a device or a pipe, nor past a bound no list of configurations nears.
        const app::BoundedRead file = app::readBoundedFile(filePath, qint64{16} << 20);
        // An empty list and not an error, so the first save on a new machine can start the file.
        if (file.status == app::BoundedRead::Status::Missing)
            return Json::array();
        if (!file.read())
            return readWriteError("The VPN configurations could not be loaded", file.error);
        auto parsed = parseBoundedJson(file.bytes);
        Json* root = std::get_if<Json>(&parsed);
        // The key is tested before it is indexed, because indexing a mutable object with a missing
        // key would insert a null there.
        if (!root || !root->is_object() || !root->contains("configurations") || !(*root)["configurations"].is_array())
            return readWriteError("The VPN configurations could not be loaded", QStringLiteral("not a configurations file"));
        return (*root)["configurations"];
    }

    // Builds one manager from a file entry. An entry without a string id gives null, which load()
    // skips; the other fields fall back to defaults when absent.
    std::shared_ptr<TunnelProviderManager> managerFrom(const Json& entry)
    {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            return nullptr;
        const QString id = text(entry["id"]);
        auto manager = std::make_shared<TunnelProviderManager>(id, connectionFor(id));
        manager->enabled = entry.value("enabled", false);
        manager->localizedDescription = optionalString(entry, "localizedDescription").value_or(QString());
        const auto protocol = entry.find("protocol");
        if (protocol != entry.end() && protocol->is_object()) {
            TunnelProviderProtocol value;
            value.serverAddress = optionalString(*protocol, "serverAddress");
            value.disconnectOnSleep = protocol->value("disconnectOnSleep", false);
            value.providerBundleIdentifier = optionalString(*protocol, "providerBundleIdentifier");
            manager->protocolConfiguration = std::move(value);
        }
        // The connection is shared by the copies of this configuration, so what was just read
        // becomes visible through managers loaded earlier too.
        manager->connection()->updateConfiguration(
            {manager->protocolConfiguration ? manager->protocolConfiguration->serverAddress : std::nullopt,
             manager->enabled});
        return manager;
    }

    // The inverse of managerFrom(). Unset optionals are left out and not written as empty strings,
    // so they read back as unset; a manager without a protocol gets no "protocol" key.
    static Json entryFrom(const TunnelProviderManager& manager)
    {
        Json entry{{"id", utf8(manager.id())},
                   {"enabled", manager.enabled},
                   {"localizedDescription", utf8(manager.localizedDescription)}};
        if (manager.protocolConfiguration) {
            Json protocol = Json::object();
            if (manager.protocolConfiguration->serverAddress)
                protocol["serverAddress"] = utf8(*manager.protocolConfiguration->serverAddress);
            protocol["disconnectOnSleep"] = manager.protocolConfiguration->disconnectOnSleep;
            if (manager.protocolConfiguration->providerBundleIdentifier)
                protocol["providerBundleIdentifier"] = utf8(*manager.protocolConfiguration->providerBundleIdentifier);
            entry["protocol"] = std::move(protocol);
        }
        return entry;
    }

    void load(const LoadHandler& handler)
    {
        std::variant<Json, Error> read;
        {
            // Covers the read alone. Managers are built and the handler runs after it is released,
            // so a slow handler does not hold up other loads and saves.
            const std::lock_guard guard(fileLock);
            read = readFile();
        }
        if (const Error* error = std::get_if<Error>(&read)) {
            handler({}, *error);
            return;
        }
        Managers managers;
        for (const Json& entry : std::get<Json>(read))
            if (auto manager = managerFrom(entry))
                managers.push_back(std::move(manager));
        handler(std::move(managers), std::nullopt);
    }

    // Rewrites the file with this manager's entry put in by id. If the present file can't be read
    // the save stops with that error and leaves it untouched, as writing would replace the other
    // configurations with this one.
    std::optional<Error> save(const TunnelProviderManager& manager)
    {
        const std::lock_guard guard(fileLock);
        auto read = readFile();
        if (const Error* error = std::get_if<Error>(&read))
            return *error;
        Json configurations = std::move(std::get<Json>(read));
        Json entry = entryFrom(manager);
        bool replaced = false;
        // Goes on after a match, so duplicates of the id are all brought up to date. With entries
        // A and B stored, saving B gives A and the new B; saving C then appends it as the third.
        for (Json& existing : configurations) {
            if (existing.is_object() && existing.value("id", std::string()) == utf8(manager.id())) {
                existing = entry;
                replaced = true;
            }
        }
        if (!replaced)
            configurations.push_back(entry);

        const QFileInfo info(filePath);
        // The data folder may not exist yet on a first save, and the save file needs it for its
        // temporary file.
        QDir().mkpath(info.absolutePath());
        QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Unbuffered, each write checked: a buffer flushed inside commit() could fail unseen
        // (a full disk) and an empty file take the configurations' place.
        QSaveFile file(filePath);
        // With the fallback on, a folder that refuses the temporary file would have the target
        // written in place, and a failure halfway would lose the old list.
        file.setDirectWriteFallback(false);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return readWriteError("The VPN configuration could not be saved", file.errorString());
        // Set before the bytes are written, so the configurations are never in a file with wider
        // permissions.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const std::string bytes = Json{{"configurations", configurations}}.dump(2) + "\n";
        // A short write counts as a failure too, not just a negative result.
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            // Taken before cancelling, since the calls below may change the error text.
            const QString reason = file.errorString();
            // Cancelling makes the commit discard the temporary file and keep the old one in
            // place.
            file.cancelWriting();
            (void)file.commit();
            return readWriteError("The VPN configuration could not be saved", reason);
        }
        if (!file.commit())
            return readWriteError("The VPN configuration could not be saved", file.errorString());
        // Comes after the commit, so a failed save leaves the connection with the configuration it
        // had.
        manager.connection()->updateConfiguration(
            {manager.protocolConfiguration ? manager.protocolConfiguration->serverAddress : std::nullopt, manager.enabled});
        return std::nullopt;
    }
};

// m_filePath is copied from the parameter before the body moves it away. The center is made on the
// calling thread, and connectionFor() moves connections to that thread.
VpnPreferences::VpnPreferences(QString filePath, QString plugInsPath)
    : m_filePath(filePath), m_center(std::make_unique<VpnStatusCenter>()), m_shared(std::make_shared<Shared>())
{
    m_shared->filePath = std::move(filePath);
    m_shared->plugInsPath = std::move(plugInsPath);
    m_shared->center = m_center.get();
}

// Does not wait for workers. The center goes with this object, and the QPointer in the shared
// state then reads as null.
VpnPreferences::~VpnPreferences() = default;

QString VpnPreferences::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("vpn_configurations.json"));
}

// The connection is registered at once but nothing is written. Once the manager has been saved, a
// load finds the same connection under its id.
std::shared_ptr<TunnelProviderManager> VpnPreferences::makeManager()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return std::make_shared<TunnelProviderManager>(id, m_shared->connectionFor(id));
}

void VpnPreferences::setLoadFault(Fault fault)
{
    const std::lock_guard guard(m_shared->lock);
    m_shared->loadFault = fault;
}

void VpnPreferences::setSaveFault(Fault fault)
{
    const std::lock_guard guard(m_shared->lock);
    m_shared->saveFault = fault;
}

// Reads the fault without clearing it: it applies to each later request until it is set again.
VpnPreferences::Fault VpnPreferences::takeFault(bool load)
{
    const std::lock_guard guard(m_shared->lock);
    return load ? m_shared->loadFault : m_shared->saveFault;
}

// NeverAnswer drops the work, so the file is not touched and the handler is destroyed uncalled.
// Late holds back the load or save itself, which then sees the file as it is on release.
void VpnPreferences::runOrHold(Fault fault, std::function<void()> work)
{
    if (fault == Fault::NeverAnswer)
        return;
    if (fault == Fault::Late) {
        const std::lock_guard guard(m_shared->lock);
        m_shared->held.push_back(std::move(work));
        return;
    }
    runOnWorker(std::move(work));
}

void VpnPreferences::releaseLate()
{
    std::vector<std::function<void()>> held;
    {
        const std::lock_guard guard(m_shared->lock);
        // Emptied in one step under the lock; work held from here on waits for the next release.
        held.swap(m_shared->held);
    }
    // One after the other, on one worker, so they keep their order.
    runOnWorker([held = std::move(held)] {
        for (const auto& work : held)
            work();
    });
}

// Counts loads and saves together. It falls when releaseLate() takes the queue, which can be
// before that work has run.
std::size_t VpnPreferences::heldCount() const
{
    const std::lock_guard guard(m_shared->lock);
    return m_shared->held.size();
}

void VpnPreferences::loadAllFromPreferences(LoadHandler handler)
{
    const Fault fault = takeFault(true);
    // Handled here and not in runOrHold(), which sees a closed piece of work and has no handler to
    // give an error to. The answer still comes on a worker, as a real one would.
    if (fault == Fault::Fail) {
        runOnWorker([handler = std::move(handler)] {
            handler({}, readWriteError("The VPN configurations could not be loaded", QStringLiteral("refused")));
        });
        return;
    }
    runOrHold(fault, [shared = m_shared, handler = std::move(handler)] { shared->load(handler); });
}

void VpnPreferences::saveToPreferences(std::shared_ptr<TunnelProviderManager> manager, SaveHandler handler)
{
    const Fault fault = takeFault(false);
    if (fault == Fault::Fail) {
        runOnWorker([handler = std::move(handler)] {
            handler(readWriteError("The VPN configuration could not be saved", QStringLiteral("refused")));
        });
        return;
    }
    // The manager is kept by pointer, not copied. Its fields are read when the work runs, so they
    // must not change until the handler has answered.
    runOrHold(fault, [shared = m_shared, manager = std::move(manager), handler = std::move(handler)] {
        handler(shared->save(*manager));
    });
}

} // namespace velmor::standins
