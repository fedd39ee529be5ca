#pragma once
// The routing-mode page (route "routingMode"): the routing modes the connection controller
// offers on this machine as a radio list, the chosen one applied at once (a running tunnel
// reconnects), a notice about the change shown a limited number of times, and below the
// list, for a configurable split mode, the rule section. The page owns no routing logic:
// the table, the flags, the mode name and the routing change are the controller's.
#include "app/content/model/web/web_logo.h"
#include "app/content/screens/routing/routing_rules_page.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace velmor::app {

class AnalyticsService;
class ConnectionController;
class LocaleModel;
class Preferences;

inline constexpr const char* kRouteModePopupCountKey = "routeModePopupCount";
inline constexpr const char* kRoutingReadMoreLinkKey = "routing_mode_read_more_link";

class RoutingModePageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // {objectName, key, title, description, selected}, in the table's order.
    Q_PROPERTY(QVariantList modeRows READ modeRows NOTIFY changed)
    Q_PROPERTY(bool modeListVisible READ modeListVisible NOTIFY changed)
    Q_PROPERTY(bool readMoreAvailable READ readMoreAvailable NOTIFY changed)
    // Null while the rule section is not shown.
    Q_PROPERTY(QObject* rulesSection READ rulesSectionObject NOTIFY changed)

public:
    struct Dependencies {
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<ConnectionController> controller;
        // Looked up at first use.
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        LocaleModel* locale = nullptr;
        // Whether a link can be opened; empty: canOpenUrl.
        std::function<QCoro::Task<bool>(QString link)> canOpen;
        // The rule editor's logo request; empty: the app's request routine.
        WebLogoRoutine logoRoutine;
    };
    // The service locator's preferences, controller and analytics, the app's language model.
    [[nodiscard]] static Dependencies fromApp();

    RoutingModePageState(NavigationContext context, Dependencies dependencies, QObject* parent = nullptr);
    ~RoutingModePageState() override;
    Q_DISABLE_COPY_MOVE(RoutingModePageState)

    // Reloads the stored rules and starts the read-more check; run once when the page opens.
    void start();

    [[nodiscard]] QString title() const;
    [[nodiscard]] QVariantList modeRows() const;
    [[nodiscard]] bool modeListVisible() const { return m_modeListVisible; }
    [[nodiscard]] bool readMoreAvailable() const { return m_readMoreAvailable; }
    [[nodiscard]] RoutingRulesPageState* rulesSection() const { return m_rules.get(); }
    [[nodiscard]] QObject* rulesSectionObject() const { return m_rules.get(); }
    [[nodiscard]] qint64 popupCount() const { return m_popupCount; }
    [[nodiscard]] bool notShowAgain() const { return m_notShowAgain; }
    [[nodiscard]] bool readMoreChecked() const { return m_readMoreChecked; }

    // Applies the mode of that key (the current one: nothing).
    Q_INVOKABLE void selectMode(const QString& key);
    Q_INVOKABLE void openReadMore();
    // The rule section's header: hides or shows the mode list.
    Q_INVOKABLE void toggleModeList();

signals:
    void changed();

protected:
    void onDispose() override;

private:
    [[nodiscard]] QString text(const QString& key) const;
    [[nodiscard]] bool rulesShown() const;
    void logEvent(const char* name, Json value);
    void redraw();
    static QCoro::Task<void> checkReadMore(AliveFlag alive, RoutingModePageState* self);
    static QCoro::Task<void> noticeFlow(AliveFlag alive, RoutingModePageState* self);

    NavigationContext m_context;
    Dependencies m_deps;
    std::shared_ptr<AnalyticsService> m_analytics;
    bool m_notShowAgain = false;
    qint64 m_popupCount = 0;
    bool m_modeListVisible = true;
    bool m_readMoreAvailable = false;
    bool m_readMoreChecked = false;
    bool m_noticeOpen = false;
    std::unique_ptr<RoutingRulesPageState> m_rules;
};

// The mode-change notice with its check box in the given state (the change callback is the
// caller's to set).
[[nodiscard]] MessageDialogOptions routingModeNotice(const LocaleModel* locale, bool notShowAgain);

// The route table's page for "routingMode".
[[nodiscard]] RoutePage buildRoutingModePage(const NavigationContext& context);

// Sets the route table's builder; called by the app root.
void installRoutingPages();

} // namespace velmor::app
