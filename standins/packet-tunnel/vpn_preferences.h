#pragma once
// The system's VPN preferences as this machine keeps them: the app's tunnel-provider
// configurations in one JSON file in the data folder. Loading and saving run on a worker
// thread and complete there. A configuration's connection is shared by every loaded copy
// of it, as the system has one connection per configuration.
#include "standins/packet-tunnel/error.h"
#include "standins/packet-tunnel/tunnel_connection.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmor::standins {

struct TunnelProviderProtocol {
    std::optional<QString> serverAddress;
    bool disconnectOnSleep = false;
    std::optional<QString> providerBundleIdentifier;
};

// One loaded (or new, not yet saved) configuration.
class TunnelProviderManager {
public:
    TunnelProviderManager(QString id, std::shared_ptr<TunnelConnection> connection)
        : m_id(std::move(id)), m_connection(std::move(connection))
    {
    }

    [[nodiscard]] const QString& id() const { return m_id; }
    std::optional<TunnelProviderProtocol> protocolConfiguration;
    bool enabled = false;
    QString localizedDescription;
    [[nodiscard]] const std::shared_ptr<TunnelConnection>& connection() const { return m_connection; }

private:
    QString m_id;
    std::shared_ptr<TunnelConnection> m_connection;
};

class VpnPreferences {
public:
    using Managers = std::vector<std::shared_ptr<TunnelProviderManager>>;
    using LoadHandler = std::function<void(Managers managers, std::optional<Error> error)>;
    using SaveHandler = std::function<void(std::optional<Error> error)>;

    // How a load or a save goes wrong, for tests: it fails, its answer waits until
    // releaseLate(), or it never answers.
    enum class Fault { None, Fail, Late, NeverAnswer };

    // `filePath`: the configurations file; `plugInsPath`: where the app's packet-tunnel
    // provider bundle lies. Main thread.
    VpnPreferences(QString filePath, QString plugInsPath);
    ~VpnPreferences();
    Q_DISABLE_COPY_MOVE(VpnPreferences)

    // "vpn_configurations.json" in the app's data folder.
    [[nodiscard]] static QString defaultFilePath();

    void loadAllFromPreferences(LoadHandler handler);
    void saveToPreferences(std::shared_ptr<TunnelProviderManager> manager, SaveHandler handler);
    // A new configuration with a fresh id, disabled and without a protocol.
    [[nodiscard]] std::shared_ptr<TunnelProviderManager> makeManager();

    [[nodiscard]] VpnStatusCenter* statusCenter() const { return m_center.get(); }
    [[nodiscard]] const QString& filePath() const { return m_filePath; }

    void setLoadFault(Fault fault);
    void setSaveFault(Fault fault);
    // Runs the loads and saves held back by Fault::Late, in the order they came.
    void releaseLate();
    [[nodiscard]] std::size_t heldCount() const;

private:
    struct Shared;
    [[nodiscard]] Fault takeFault(bool load);
    void runOrHold(Fault fault, std::function<void()> work);

    QString m_filePath;
    std::unique_ptr<VpnStatusCenter> m_center;
    std::shared_ptr<Shared> m_shared;
};

} // namespace velmor::standins
