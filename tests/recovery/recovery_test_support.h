// Shared helpers of the recovery tests: the app's router with a home page, preferences and a
// secure store in memory, and recording stand-ins for the reload steps of other rooms.
#pragma once

#include "app/shell/desktop/app_context.h"
#include "app/main/register_services.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugin_registry.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmor::app::testing {

// Steps of other rooms, in the order they ran.
using StepLog = std::shared_ptr<QStringList>;

// A step that writes its name to the log and completes.
QCoro::Task<void> recordedStep(StepLog log, QString name);

// A failure record as the failover hands it on.
[[nodiscard]] Json failureRecord(const QString& host, const std::optional<QString>& message);

// Points the reload hooks at recorders: each step is written to `log` by name; the
// session loads as logged in when `loggedIn` says so. Connectivity answers from `online`.
void recordReloadSteps(const StepLog& log, std::shared_ptr<bool> loggedIn, std::shared_ptr<std::vector<bool>> online);

// Translations that say which key they came from, so dialogs can be checked by key; keys
// listed in `missing` have no text.
void translateByKey(QStringList missing = {});

// The app's router on virtual time, on its home page, with preferences, the secure store
// plugin and the recording hooks.
class RecoveryTest : public AppRouterTest {
protected:
    RecoveryTest();
    ~RecoveryTest() override;

    // Every message dialog on the root navigator, bottom first (progress dialogs too).
    [[nodiscard]] std::vector<MessageDialogState*> messageDialogs() const;
    // The message dialogs that are not progress dialogs.
    [[nodiscard]] std::vector<MessageDialogState*> resultDialogs() const;
    [[nodiscard]] int progressDialogCount() const;
    // Runs the event loop and moves virtual time by `step`, `times` times.
    void advance(std::chrono::milliseconds step, int times = 1);

    [[nodiscard]] Preferences& preferences() { return *m_preferences; }

    std::shared_ptr<fakes::FakePreferenceStore> m_preferenceStore = std::make_shared<fakes::FakePreferenceStore>();
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<fakes::FakeSecureStorePlugin> m_securePlugin = std::make_shared<fakes::FakeSecureStorePlugin>();
    engine::Engine m_engine;
    StepLog m_log = std::make_shared<QStringList>();
    std::shared_ptr<bool> m_loggedIn = std::make_shared<bool>(false);
    std::shared_ptr<std::vector<bool>> m_online = std::make_shared<std::vector<bool>>();
};

} // namespace velmor::app::testing
