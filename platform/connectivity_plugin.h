#pragma once

#include "velmor/engine/plugins/connectivity.h"

#include <QNetworkInformation>
#include <QObject>

#include <map>
#include <vector>

namespace velmor::platform {

// The connection kinds for what the system's network information reports. An unknown
// reachability is not taken for "offline": with no backend to ask, the app tries the
// network rather than waiting for a state nobody reports.
[[nodiscard]] std::vector<engine::plugins::ConnectionKind>
connectionKindsFor(QNetworkInformation::Reachability reachability, QNetworkInformation::TransportMedium medium);

// Connectivity from Qt's network information (NetworkManager on Linux).
class LinuxConnectivity final : public QObject, public engine::plugins::Connectivity {
    Q_OBJECT

public:
    LinuxConnectivity();
    ~LinuxConnectivity() override;
    Q_DISABLE_COPY_MOVE(LinuxConnectivity)

    QCoro::Task<std::vector<engine::plugins::ConnectionKind>> checkConnectivity() override;
    int addListener(Listener listener) override;
    void removeListener(int id) override;

private:
    // Loads the system's backend on first use; null when there is none.
    QNetworkInformation* information();
    [[nodiscard]] std::vector<engine::plugins::ConnectionKind> currentKinds();
    void announce();

    bool m_loadTried = false;
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

} // namespace velmor::platform
