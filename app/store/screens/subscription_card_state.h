#pragma once
// The subscription card at the end of the account page: the plan's expiry or the data left
// on the left (a tap switches between them), the points on the right (a tap opens "share").
// Under an hour before the plan ends the time left is counted down every minute, and the
// expiry turns red when it runs out.
#include "app/account/model/user_model.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/screen_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

namespace velmor::app {

class UserModel;

class SubscriptionCardState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The plan's end, "yyyy-MM-dd " and "HH:mm"; empty without a user or an end time.
    Q_PROPERTY(QString expiryDate READ expiryDate NOTIFY changed)
    Q_PROPERTY(QString expiryTime READ expiryTime NOTIFY changed)
    Q_PROPERTY(QString dataText READ dataText NOTIFY changed)
    Q_PROPERTY(bool expiryWarning READ expiryWarning NOTIFY changed)
    Q_PROPERTY(bool dataWarning READ dataWarning NOTIFY changed)
    Q_PROPERTY(bool showingData READ showingData NOTIFY changed)
    Q_PROPERTY(qint64 points READ points NOTIFY changed)

public:
    static constexpr std::chrono::seconds kTick{60};

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        // openRoute("share") replacing the current page.
        std::function<void()> openShare = [] {
            OpenRouteOptions options;
            options.replaceCurrent = true;
            openRoute(QStringLiteral("share"), rootNavigatorKey().currentContext(), std::move(options));
        };
    };

    explicit SubscriptionCardState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~SubscriptionCardState() override;

    // Reads the account again (the card listens to it).
    void onDependenciesChanged();
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void openPoints();

    [[nodiscard]] QString expiryDate() const;
    [[nodiscard]] QString expiryTime() const;
    [[nodiscard]] QString dataText() const { return m_dataText; }
    [[nodiscard]] bool expiryWarning() const { return m_expiryWarning; }
    [[nodiscard]] bool dataWarning() const { return m_dataWarning; }
    [[nodiscard]] bool showingData() const { return m_showingData; }
    [[nodiscard]] qint64 points() const { return m_points; }
    [[nodiscard]] std::chrono::microseconds remainingTime() const { return m_remaining; }
    [[nodiscard]] bool countingDown() const { return m_countdown.isActive(); }

signals:
    void changed();

private:
    void tick();
    [[nodiscard]] QString endText(const char* format) const;

    Dependencies m_deps;
    std::chrono::microseconds m_remaining{0};
    QString m_dataText;
    TimerHandle m_countdown;
    bool m_expiryWarning = false;
    bool m_dataWarning = false;
    bool m_showingData = false;
    qint64 m_points = 0;
};

} // namespace velmor::app
