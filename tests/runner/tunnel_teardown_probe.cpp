// The last reference to a tunnel connection, held by a posted call that is never run: the
// application's teardown destroys that call. Exits 0 once the application is gone; a release
// that posts during the teardown never returns.
#include "standins/packet-tunnel/vpn_preferences.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char** argv)
{
    const QTemporaryDir dir;
    {
        const QCoreApplication application(argc, argv);
        auto preferences = std::make_shared<velmor::standins::VpnPreferences>(dir.filePath("vpn_configurations.json"),
                                                                             dir.filePath("PlugIns"));
        std::shared_ptr<velmor::standins::TunnelProviderManager> manager = preferences->makeManager();
        preferences.reset();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [manager] { (void)manager; }, Qt::QueuedConnection);
        manager.reset();
    }
    return 0;
}
