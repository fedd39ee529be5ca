#pragma once
// Guest mode on the home screen: whether to offer a guest session or ask for an account,
// starting the guest session under a progress dialog, and what follows either outcome.
//
// The home page owns one flow; it holds the page's view context, the connect-after flag
// of the current offer and the progress dialog shown while the guest request runs. The
// home screen's dialogs, first-node step and connect flow are reached through guestSeams().
#include "app/account/screens/page_steps.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/progress_dialog.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class AnalyticsService;
class Preferences;
class UserModel;

class GuestModeFlow : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GuestModeFlow)

public:
    // The preference set once this installation has had a guest session, or was refused
    // one for being over the limit. Never cleared.
    static constexpr const char* kGuestKey = "guest";
    static constexpr const char* kStatusKey = "guest_mode_status";
    static constexpr const char* kRepeatKey = "guest_mode_repeat_status";

    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        std::shared_ptr<Preferences> preferences;
        // Reloads the remote configuration.
        std::function<QCoro::Task<void>()> reloadConfig = [] { return RemoteConfig::refresh(); };
        // Reloads the node list of the app's node catalogue.
        std::function<QCoro::Task<void>()> reloadNodes = reloadNodeCatalog;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
    };

    // The collaborators registered in the service locator.
    [[nodiscard]] static Dependencies fromServiceLocator();

    GuestModeFlow(NavigationContext home, Dependencies dependencies, QObject* parent = nullptr);
    ~GuestModeFlow() override;

    // The guest offer, or the account-required (or guest status) dialog when guest mode is
    // off or this installation already had its guest session. `connectAfter`: asked from
    // the connect button; a guest session started from here goes on to connect.
    QCoro::Task<void> offerGuestMode(bool connectAfter = false);
    // Runs the guest sign-in under a progress dialog; ignored while that dialog is open.
    QCoro::Task<void> startGuestMode(bool connectAfter);
    // The two outcomes of the guest sign-in.
    void onGuestModeFailed(std::exception_ptr error);
    QCoro::Task<void> onGuestModeStarted();

    [[nodiscard]] bool connectAfter() const { return m_connectAfter; }
    // Whether the progress dialog of a guest sign-in is up.
    [[nodiscard]] bool progressOpen() const;

private:
    [[nodiscard]] UserModel* userModel() const;
    [[nodiscard]] bool guestModeOn() const;
    [[nodiscard]] bool guestPreference() const;
    void setGuestPreference();
    void dismissProgress();
    void logGuestMode(int value, std::optional<QString> type);
    QCoro::Task<void> showFailure(QString message);

    NavigationContext m_home;
    Dependencies m_dependencies;
    bool m_connectAfter = false;
    std::optional<ProgressDialog> m_progress;
};

} // namespace velmor::app
