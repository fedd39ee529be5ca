#pragma once
// The rule section under the routing-mode list: a header naming the current split mode that
// shows or hides the mode list above it, and, for the modes that filter by domain, the rule
// editor. Every change the editor reports is saved; while the tunnel is up the user is told
// that the new rules apply from the next routing change or connection.
#include "app/content/screens/routing/split_routing_editor.h"
#include "app/foundation/async/completer.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace velmor::app {

class ConnectionController;
class LocaleModel;

inline constexpr std::chrono::seconds kRulesUpdateNoticeDuration{3};

class RoutingRulesPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString modeName READ modeName NOTIFY changed)
    Q_PROPERTY(QString modeTitle READ modeTitle NOTIFY changed)
    Q_PROPERTY(bool modeListVisible READ modeListVisible NOTIFY changed)
    // Null for a mode that does not filter by domain.
    Q_PROPERTY(QObject* editor READ editorObject NOTIFY changed)
    Q_PROPERTY(bool noticeShowing READ noticeShowing NOTIFY changed)

public:
    struct Dependencies {
        ConnectionController* controller = nullptr;
        LocaleModel* locale = nullptr;
        // Passed on to the editor.
        WebLogoRoutine logoRoutine;
    };

    RoutingRulesPageState(NavigationContext context, QString modeName, std::function<void()> toggle,
                          bool modeListVisible, Dependencies dependencies, QObject* parent = nullptr);
    ~RoutingRulesPageState() override;
    Q_DISABLE_COPY_MOVE(RoutingRulesPageState)

    [[nodiscard]] const QString& modeName() const { return m_modeName; }
    [[nodiscard]] QString modeTitle() const;
    [[nodiscard]] bool modeListVisible() const { return m_modeListVisible; }
    [[nodiscard]] SplitRoutingEditorState* editor() const { return m_editor.get(); }
    [[nodiscard]] QObject* editorObject() const { return m_editor.get(); }
    [[nodiscard]] bool noticeShowing() const { return m_noticeShowing; }

    // The page's current values: a new mode gets an editor of its own.
    void update(const QString& modeName, bool modeListVisible);

    // The header's tap: shows or hides the page's mode list.
    Q_INVOKABLE void toggleModeList();
    // Saves the rule map; while the tunnel is up, the update notice.
    void saveRules();
    // "routing_rules_update_notice" for 3 seconds; nothing while it shows.
    void showRulesUpdateNotice();

signals:
    void changed();

protected:
    void onDispose() override;

private:
    void makeEditor();
    static QCoro::Task<void> awaitNoticeClosed(AliveFlag alive, RoutingRulesPageState* self, Completer<void> closed);

    NavigationContext m_context;
    QString m_modeName;
    std::function<void()> m_toggle;
    bool m_modeListVisible;
    Dependencies m_deps;
    std::unique_ptr<SplitRoutingEditorState> m_editor;
    bool m_noticeShowing = false;
};

} // namespace velmor::app
