/*
 * Turns Qt's network information into connection kinds for callers and listeners. The first query
 * or subscription loads the Qt backend and connects its two change signals to announce(), which
 * works out the kinds anew and calls the registered listeners. Adding a listener does not call it;
 * checkConnectivity() gives the present state.
 */
#include "platform/connectivity_plugin.h"

#include <utility>

namespace velmor::platform {

using engine::plugins::ConnectionKind;

std::vector<ConnectionKind> connectionKindsFor(QNetworkInformation::Reachability reachability,
                                               QNetworkInformation::TransportMedium medium)
{
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    // Only a definite disconnect gives None. Unknown or merely local reachability still reports
    // the medium, so Local over Ethernet gives Ethernet.
    if (reachability == Reachability::Disconnected)
        return {ConnectionKind::None};
    switch (medium) {
    case Medium::Ethernet:
        return {ConnectionKind::Ethernet};
    case Medium::WiFi:
        return {ConnectionKind::Wifi};
    case Medium::Cellular:
        return {ConnectionKind::Mobile};
    case Medium::Bluetooth:
        return {ConnectionKind::Bluetooth};
    case Medium::Unknown:
        break;
    }
    // Also the answer when there is no backend, since currentKinds() then passes Unknown for both
    // values: missing information does not read as offline.
    return {ConnectionKind::Other};
}

LinuxConnectivity::LinuxConnectivity() = default;
LinuxConnectivity::~LinuxConnectivity() = default;

QNetworkInformation* LinuxConnectivity::information()
{
    // Set before loading, so a failed load is not tried again and the signals are not connected
    // twice.
    if (!m_loadTried) {
        m_loadTried = true;
        if (QNetworkInformation::loadDefaultBackend()) {
            if (QNetworkInformation* info = QNetworkInformation::instance()) {
                connect(info, &QNetworkInformation::reachabilityChanged, this, &LinuxConnectivity::announce);
                connect(info, &QNetworkInformation::transportMediumChanged, this, &LinuxConnectivity::announce);
            }
        }
    }
    return QNetworkInformation::instance();
}

std::vector<ConnectionKind> LinuxConnectivity::currentKinds()
{
    const QNetworkInformation* info = information();
    if (!info)
        return connectionKindsFor(QNetworkInformation::Reachability::Unknown,
                                  QNetworkInformation::TransportMedium::Unknown);
    return connectionKindsFor(info->reachability(), info->transportMedium());
}

QCoro::Task<std::vector<ConnectionKind>> LinuxConnectivity::checkConnectivity()
{
    co_return currentKinds();
}

int LinuxConnectivity::addListener(Listener listener)
{
    (void)information();
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void LinuxConnectivity::removeListener(int id)
{
    m_listeners.erase(id);
}

void LinuxConnectivity::announce()
{
    // Computed once per signal. A change of both reachability and medium can therefore reach
    // listeners twice, possibly with equal kinds.
    const std::vector<ConnectionKind> kinds = currentKinds();
    // A listener may remove itself (or others) while being called.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        // The copy still holds listeners removed during this round, so the live map is asked
        // before each call. One added during the round waits for the next change.
        if (m_listeners.count(id) != 0 && listener)
            listener(kinds);
    }
}

} // namespace velmor::platform
