// A process with every service the desktop integration and the start-up use, on fakes and
// virtual time: the platform plugins of the services, the desktop plugins, and a runner
// in helper mode on the VPN channel.
#pragma once

#include "app/foundation/async/async_error.h"
#include "app/main/register_services.h"
#include "tests/foundation/desktop/fake_desktop_plugins.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/fakes/fake_platform_info.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <ostream>
#include <vector>

namespace velmor::app::testing {

inline const QString kTestAppKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

class DesktopServicesTest : public VirtualTimeTest {
protected:
    DesktopServicesTest();
    ~DesktopServicesTest() override;

    // Publishes the fakes and sets the services' environment.
    void install(const QString& bundleId = QStringLiteral("com.zorvane.macos"));
    // install() and registerServices on virtual time.
    void registerAll(const QString& bundleId = QStringLiteral("com.zorvane.macos"));

    // A preference as the platform store holds it, before or after registration.
    void setPreference(const QString& key, engine::plugins::PreferenceStore::Value value);

    // The messages of logs.txt, in order.
    [[nodiscard]] QStringList logLines() const;
    // The analytics events sent so far, by name.
    [[nodiscard]] std::vector<fakes::RecordingAnalyticsBackend::Call> events(const std::string& name) const;

    QTemporaryDir m_dir;
    engine::Engine m_engine;
    fakes::Journal m_journal = std::make_shared<QStringList>();
    std::shared_ptr<fakes::FakeSecureStorePlugin> m_secure = std::make_shared<fakes::FakeSecureStorePlugin>();
    std::shared_ptr<fakes::FakePreferenceStore> m_preferences = std::make_shared<fakes::FakePreferenceStore>();
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_analytics =
        std::make_shared<fakes::RecordingAnalyticsBackend>();
    std::shared_ptr<fakes::FakeHostedServiceCore> m_core = std::make_shared<fakes::FakeHostedServiceCore>();
    std::shared_ptr<fakes::FakeTray> m_tray = std::make_shared<fakes::FakeTray>(m_journal);
    std::shared_ptr<fakes::FakeWindowManager> m_window = std::make_shared<fakes::FakeWindowManager>(m_journal);
    std::shared_ptr<fakes::FakeClipboard> m_clipboard = std::make_shared<fakes::FakeClipboard>(m_journal);
    std::shared_ptr<fakes::FakeDeviceInfo> m_device =
        std::make_shared<fakes::FakeDeviceInfo>(m_journal, fakes::sampleDeviceRecord());
    std::shared_ptr<fakes::FakeScreenGeometry> m_screens = std::make_shared<fakes::FakeScreenGeometry>();
    FakeRunner m_runner{m_engine.hostMessenger(), FakeRunner::Mode::Helper};
    // Start-up progress values, in the order they were set.
    std::vector<double> m_progress;
    // Errors that reached the async error guard.
    std::vector<QString> m_asyncErrors;
    // Codes given to endProcess.
    std::vector<int> m_exitCodes;
};

} // namespace velmor::app::testing
