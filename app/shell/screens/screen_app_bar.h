#pragma once
// The state of ScreenAppBar, the frame almost every page is built in: the two
// service-state buttons (a host warning while no API host has answered, a test-hub sign
// while the current host is not a known working host), the brand icon, the back button,
// and the line under the bar once the body has scrolled. The buttons are decided when the
// frame builds (refresh), not by listening to the host registry.
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmor::app {

// Which service-state buttons the bar shows now.
struct AppBarHostButtons {
    bool hostWarning = false;
    bool testHubSign = false;
};
[[nodiscard]] AppBarHostButtons appBarHostButtons();

class ScreenAppBarState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool scrolled READ scrolled NOTIFY scrolledChanged)
    Q_PROPERTY(bool showHostWarning READ showHostWarning NOTIFY buttonsChanged)
    Q_PROPERTY(bool showTestHubSign READ showTestHubSign NOTIFY buttonsChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY buttonsChanged)
    Q_PROPERTY(QUrl brandIcon READ brandIcon CONSTANT)
    Q_PROPERTY(QColor titleColor READ titleColor CONSTANT)
    Q_PROPERTY(QColor lineColor READ lineColor CONSTANT)

public:
    // The toolkit names of the bar's warning and test hub icons.
    static constexpr const char* kHostWarningIcon = "signal_wifi_statusbar_connected_no_internet_4";
    static constexpr const char* kTestHubIcon = "remove_moderator";
    static constexpr quint32 kHostWarningColor = 0xFFF44336u;
    static constexpr const char* kBrandIconTemplate = "assets/images/alias/{{source}}/icon.png";

    explicit ScreenAppBarState(QObject* parent = nullptr);
    ~ScreenAppBarState() override;
    Q_DISABLE_COPY_MOVE(ScreenAppBarState)

    // The context the buttons act from; the root navigator's current context when none.
    void setContext(NavigationContext context) { m_context = std::move(context); }

    [[nodiscard]] bool scrolled() const { return m_scrolled; }
    [[nodiscard]] bool showHostWarning() const { return m_buttons.hostWarning; }
    [[nodiscard]] bool showTestHubSign() const { return m_buttons.testHubSign; }
    [[nodiscard]] bool canGoBack() const { return m_canGoBack; }
    [[nodiscard]] QUrl brandIcon() const { return m_brandIcon; }
    [[nodiscard]] QColor titleColor() const;
    // 0xFF9E9E9E at half opacity, for the line once scrolled.
    [[nodiscard]] QColor lineColor() const { return QColor::fromRgba(0x809E9E9Eu); }

    // Decides the buttons and the back button again from the current values.
    Q_INVOKABLE void refresh();
    // A vertical scroll of the body reached `offset`; horizontal scrolls are not reported.
    Q_INVOKABLE void verticalScrolled(double offset);
    // The host warning: the host re-check with its progress dialog.
    Q_INVOKABLE void pressHostWarning();
    // The test-hub sign: the host re-check with reset.
    Q_INVOKABLE void pressTestHub();
    // The automatic back button.
    Q_INVOKABLE void goBack();

signals:
    void scrolledChanged();
    void buttonsChanged();

private:
    [[nodiscard]] std::optional<NavigationContext> actionContext() const;

    std::optional<NavigationContext> m_context;
    bool m_scrolled = false;
    AppBarHostButtons m_buttons;
    bool m_canGoBack = false;
    QUrl m_brandIcon;
};

} // namespace velmor::app
