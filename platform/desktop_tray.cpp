/*
 * Makes the choice once and keeps it in m_chosen; later calls reuse it, even if a watcher appears
 * afterwards.
 */
#include "platform/desktop_tray.h"

#include "platform/status_notifier_tray.h"
#include "platform/system_tray.h"

namespace velmor::platform {

engine::plugins::Tray& DesktopTray::chosen() const
{
    if (!m_chosen) {
        m_chosen = StatusNotifierTray::connect(StatusNotifierTray::sessionBusAddress());
        if (!m_chosen)
            m_chosen = std::make_shared<SystemTray>();
    }
    return *m_chosen;
}

} // namespace velmor::platform
