#pragma once
// The remaining-time card of the home screen: the time left on the plan (the days, then a
// second-by-second countdown of the last day) or the data left, on two faces; when the
// plan runs out it switches the tunnel off (once a service host is known to answer) and
// shows the plan-expired dialog once per order.
//
// It reads the account model before the first build and again on each of its
// notifications. At most one countdown timer runs; a reading while it runs only hands it
// the new time to count on from.
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class ConnectionController;
class SecureStore;
class UserModel;

// The time text of the card: the day text (from "days_display_plus" or "days_display")
// for one day or more, else H:MM:SS.
[[nodiscard]] QString remainingTimeText(std::chrono::microseconds remaining);
// H:MM:SS of the whole seconds, hours without a leading zero.
[[nodiscard]] QString clockText(std::chrono::seconds remaining);

class RemainingTimeViewState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString dataLeftText READ dataLeftText NOTIFY changed)
    Q_PROPERTY(bool timeExpired READ timeExpired NOTIFY changed)
    Q_PROPERTY(bool dataExhausted READ dataExhausted NOTIFY changed)
    Q_PROPERTY(bool showingData READ showingData NOTIFY changed)
    // The icon above the lines (Brello look) or beside them.
    Q_PROPERTY(bool iconAbove READ iconAbove CONSTANT)

public:
    // Secure-store key of the order whose plan-expired dialog was shown last.
    static constexpr const char* kLastOidKey = "lastOid";
    static constexpr std::chrono::milliseconds kDialogDelay{350};

    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        std::shared_ptr<ConnectionController> connection;
        std::shared_ptr<SecureStore> secureStore;
        // Whether a service host has answered; empty: ApiHosts::hostAnswered.
        std::function<bool()> hostAnswered;
        // The plan-expired dialog over the view; empty: the shared one.
        std::function<QCoro::Task<RouteValue>(NavigationContext context, bool loggedIn)> showExpiredDialog;
        // Where the dialog is shown and its answer followed from.
        NavigationContext context;
        bool iconAbove = false;
    };
    [[nodiscard]] static Dependencies fromServiceLocator(NavigationContext context);

    explicit RemainingTimeViewState(Dependencies dependencies, QObject* parent = nullptr);
    ~RemainingTimeViewState() override;
    Q_DISABLE_COPY_MOVE(RemainingTimeViewState)

    [[nodiscard]] QString timeText() const { return m_timeText; }
    [[nodiscard]] QString dataLeftText() const { return m_dataLeftText; }
    [[nodiscard]] bool timeExpired() const { return m_timeExpired; }
    [[nodiscard]] bool dataExhausted() const { return m_dataExhausted; }
    [[nodiscard]] bool showingData() const { return m_showingData; }
    [[nodiscard]] bool iconAbove() const { return m_dependencies.iconAbove; }
    [[nodiscard]] std::chrono::microseconds remaining() const { return m_remaining; }
    [[nodiscard]] bool countdownRunning() const { return m_countdown.isActive(); }
    [[nodiscard]] bool expiryDialogPending() const { return m_dialogPending; }

    // Reads the account model (made, and on each of its notifications).
    void read();
    // The click: the other face.
    Q_INVOKABLE void toggleFace();

signals:
    void changed();

protected:
    void onDispose() override;

private:
    [[nodiscard]] UserModel* userModel() const;
    [[nodiscard]] bool hostAnswered() const;
    void switchTunnelOff();
    // The kept texts again, in the language now shown.
    void retranslate();
    void tick();
    void expire();
    static QCoro::Task<void> showExpiry(AliveFlag alive, QPointer<RemainingTimeViewState> self, QString oid,
                                        bool loggedIn);

    Dependencies m_dependencies;
    std::chrono::microseconds m_remaining{0};
    QString m_dataLeftText;
    TimerHandle m_countdown;
    QString m_timeText = QStringLiteral("0:00:00");
    bool m_timeExpired = false;
    bool m_dataExhausted = false;
    bool m_showingData = false;
    bool m_dialogPending = false;
};

} // namespace velmor::app
