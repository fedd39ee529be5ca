#pragma once
// The administrators' diagnostics panel of the about page: who the app says it is and what
// device it runs on, what the connection controller found of the network, the install
// parameters and the device information, and the host registry's state (every probe with
// its time and outcome, the working hosts and fallback pages, the channel's and the
// built-in ones). Every host and page can be copied and tested from its row. Two forms
// change things: the brain settings (the API host and the app id the client presents) and
// the needle test (read one fallback page and list the hosts it carries).
//
// The panel keeps nothing of its own: host state lives in the host registry, the brain
// settings in the app context, the preferences and the secure store. Probe records change
// without notice, so a 3-second redraw runs while any probe runs.
#include "app/content/screens/staff/button_animation.h"
#include "app/foundation/text/json.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class ConnectionController;
class DiagnosticsPageState;
class LocaleModel;
class Preferences;

// What the panel reads; empty members are the running app's (the language model, and the
// connection controller and preferences of the service locator).
struct DiagnosticsDependencies {
    LocaleModel* locale = nullptr;
    std::shared_ptr<ConnectionController> connection;
    std::shared_ptr<Preferences> preferences;
};

// The panel's reach into the flows above it.
struct StaffSeams {
    // switchAppIdentity for the panel: reads its app field, switches and reloads, shows the
    // success dialog or the panel's failure dialog, and ends the panel's busy state.
    // Default: completes at once (nothing switches). Set by the identity switch's room.
    std::function<QCoro::Task<void>(QPointer<DiagnosticsPageState> page)> switchAppIdentity;
};
[[nodiscard]] StaffSeams& staffSeams();
void resetStaffSeams();

class DiagnosticsPageState : public ScreenState {
    Q_OBJECT
    // Grows with every redraw, so that views reading the registry through calls follow it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // The identity rows, then (after a gap) the network rows; each {label, value}.
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY changed)
    Q_PROPERTY(QVariantList networkRows READ networkRows NOTIFY changed)
    Q_PROPERTY(QString clipboardHeading READ clipboardHeading NOTIFY changed)
    Q_PROPERTY(QVariantList clipboardRows READ clipboardRows NOTIFY changed)
    Q_PROPERTY(QString clipboardEmptyText READ clipboardEmptyText NOTIFY changed)
    Q_PROPERTY(QString deviceInfoHeading READ deviceInfoHeading NOTIFY changed)
    Q_PROPERTY(QVariantList deviceInfoRows READ deviceInfoRows NOTIFY changed)
    Q_PROPERTY(QString copyTooltip READ copyTooltip NOTIFY changed)
    // The brain settings form.
    Q_PROPERTY(QString brainTitle READ brainTitle NOTIFY changed)
    Q_PROPERTY(QString brainUrlLabel READ brainUrlLabel NOTIFY changed)
    Q_PROPERTY(QString brainUrlHint READ brainUrlHint NOTIFY changed)
    Q_PROPERTY(QString brainAppLabel READ brainAppLabel NOTIFY changed)
    Q_PROPERTY(QString brainAppHint READ brainAppHint CONSTANT)
    Q_PROPERTY(QString brainUrl READ brainUrl WRITE setBrainUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString brainApp READ brainApp WRITE setBrainApp NOTIFY fieldsChanged)
    Q_PROPERTY(QString brainButtonLabel READ brainButtonLabel NOTIFY changed)
    Q_PROPERTY(QObject* brainButton READ brainButton CONSTANT)
    // The host registry.
    Q_PROPERTY(QString probeHeading READ probeHeading NOTIFY changed)
    Q_PROPERTY(QVariantList probeRows READ probeRows NOTIFY changed)
    Q_PROPERTY(QString hostListHeading READ hostListHeading NOTIFY changed)
    Q_PROPERTY(QVariantList hostRows READ hostRows NOTIFY changed)
    Q_PROPERTY(QString needleListHeading READ needleListHeading NOTIFY changed)
    Q_PROPERTY(QVariantList needleRows READ needleRows NOTIFY changed)
    Q_PROPERTY(bool showsChannelHosts READ showsChannelHosts NOTIFY changed)
    Q_PROPERTY(QString channelHostsHeading READ channelHostsHeading NOTIFY changed)
    Q_PROPERTY(QString channelLine READ channelLine NOTIFY changed)
    // Each {name, rows}.
    Q_PROPERTY(QVariantList channelGroups READ channelGroups NOTIFY changed)
    Q_PROPERTY(QString defaultHostsHeading READ defaultHostsHeading NOTIFY changed)
    Q_PROPERTY(QVariantList defaultHostRows READ defaultHostRows NOTIFY changed)
    Q_PROPERTY(QString defaultNeedleHeading READ defaultNeedleHeading NOTIFY changed)
    Q_PROPERTY(QVariantList defaultNeedleRows READ defaultNeedleRows NOTIFY changed)
    // The needle test form.
    Q_PROPERTY(QString needleTestHeading READ needleTestHeading NOTIFY changed)
    Q_PROPERTY(QString needleUrlLabel READ needleUrlLabel NOTIFY changed)
    Q_PROPERTY(QString needleUrl READ needleUrl WRITE setNeedleUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString needleButtonLabel READ needleButtonLabel NOTIFY changed)
    Q_PROPERTY(QObject* needleButton READ needleButton CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    static constexpr std::chrono::seconds kRefreshPeriod{3};
    static constexpr std::chrono::seconds kButtonAnimation{3};

    DiagnosticsPageState(NavigationContext context, DiagnosticsDependencies dependencies = {},
                         QObject* parent = nullptr);
    ~DiagnosticsPageState() override;
    Q_DISABLE_COPY_MOVE(DiagnosticsPageState)

    // ---- rows
    // {label, value}.
    [[nodiscard]] static QVariantMap infoRow(const QString& label, const QString& value);
    // {text, color, hasColor, needle, spinning}: a host row; with `needleTest` its test
    // button runs the needle test for the text, otherwise it tests the text as a host.
    [[nodiscard]] QVariantMap hostRow(const QString& entry, std::optional<QColor> color = std::nullopt,
                                      bool needleTest = false) const;
    // {host, start, duration, status}: status 0 running, 1 answered, -1 failed; the
    // duration ("<n>ms") is empty while running.
    [[nodiscard]] static QVariantMap probeRecordRow(const QString& host, const ProbeRecord& record);

    [[nodiscard]] int revision() const { return m_revision; }
    [[nodiscard]] QVariantList infoRows() const;
    [[nodiscard]] QVariantList networkRows() const;
    [[nodiscard]] QString clipboardHeading() const;
    [[nodiscard]] QVariantList clipboardRows() const;
    // "-- No Data --" (or its translation) when there are no install parameters, else empty.
    [[nodiscard]] QString clipboardEmptyText() const;
    [[nodiscard]] QString deviceInfoHeading() const;
    [[nodiscard]] QVariantList deviceInfoRows() const;
    [[nodiscard]] QString copyTooltip() const;

    [[nodiscard]] QString brainTitle() const;
    [[nodiscard]] QString brainUrlLabel() const;
    // The first working host; empty without one.
    [[nodiscard]] QString brainUrlHint() const;
    [[nodiscard]] QString brainAppLabel() const;
    [[nodiscard]] static QString brainAppHint();
    [[nodiscard]] const QString& brainUrl() const { return m_brainUrl; }
    void setBrainUrl(const QString& value);
    [[nodiscard]] const QString& brainApp() const { return m_brainApp; }
    void setBrainApp(const QString& value);
    [[nodiscard]] QString brainButtonLabel() const;
    [[nodiscard]] QObject* brainButton() const { return m_brainAnimation; }

    [[nodiscard]] QString probeHeading() const;
    [[nodiscard]] QVariantList probeRows() const;
    [[nodiscard]] QString hostListHeading() const;
    [[nodiscard]] QVariantList hostRows() const;
    [[nodiscard]] QString needleListHeading() const;
    [[nodiscard]] QVariantList needleRows() const;
    [[nodiscard]] bool showsChannelHosts() const;
    [[nodiscard]] QString channelHostsHeading() const;
    [[nodiscard]] QString channelLine() const;
    [[nodiscard]] QVariantList channelGroups() const;
    [[nodiscard]] QString defaultHostsHeading() const;
    [[nodiscard]] QVariantList defaultHostRows() const;
    [[nodiscard]] QString defaultNeedleHeading() const;
    [[nodiscard]] QVariantList defaultNeedleRows() const;

    [[nodiscard]] QString needleTestHeading() const;
    [[nodiscard]] QString needleUrlLabel() const;
    [[nodiscard]] const QString& needleUrl() const { return m_needleUrl; }
    void setNeedleUrl(const QString& value);
    [[nodiscard]] QString needleButtonLabel() const;
    [[nodiscard]] QObject* needleButton() const { return m_needleAnimation; }

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const NavigationContext& context() const { return m_context; }
    [[nodiscard]] ButtonAnimation& brainAnimation() const { return *m_brainAnimation; }
    [[nodiscard]] ButtonAnimation& needleAnimation() const { return *m_needleAnimation; }
    [[nodiscard]] bool refreshTimerActive() const { return m_refreshTimer.isActive(); }
    // The core version once it has arrived as a text.
    [[nodiscard]] const std::optional<QString>& coreVersion() const { return m_coreVersion; }

    // Whether a row of `text` shows its spinner: its probe runs, or it is a page under test.
    Q_INVOKABLE bool spinning(const QString& entry) const;

    // ---- operations
    // Redraws the views; restarts the refresh timer when it stands while a probe runs.
    void redraw();
    void startRefreshTimer();
    Q_INVOKABLE void copy(const QString& value);
    Q_INVOKABLE void testHost(const QString& host);
    // A row's needle test for `url`, or the form's with the needle field's text.
    Q_INVOKABLE void runNeedleTestFor(const QString& url);
    Q_INVOKABLE void runFormNeedleTest();
    QCoro::Task<void> runNeedleTest(std::optional<QString> url = std::nullopt);
    Q_INVOKABLE void changeBrainSettingsNow();
    QCoro::Task<void> changeBrainSettings();
    // Default: the brain-settings button's animation.
    QCoro::Task<void> startButtonLoading(ButtonAnimation* button = nullptr);
    QCoro::Task<void> stopButtonLoading(ButtonAnimation* button = nullptr);
    // What the identity switch calls when it is done: the brain button's loading ends.
    void endLoading();
    // The failure dialog: the key's translation as its message, or one line per error map.
    QCoro::Task<void> showFailureDialog(QString messageKey, std::vector<Json> errors = {});

signals:
    void changed();
    void fieldsChanged();

protected:
    void onDispose() override;

private:
    static QCoro::Task<void> awaitCoreVersion(AliveFlag alive, DiagnosticsPageState* self,
                                              QCoro::Task<std::optional<QString>> version);
    static QCoro::Task<void> hostTest(AliveFlag alive, DiagnosticsPageState* self, QString host);
    static QCoro::Task<void> needleTest(AliveFlag alive, DiagnosticsPageState* self, std::optional<QString> url);
    static QCoro::Task<void> brainChange(AliveFlag alive, DiagnosticsPageState* self);
    void answerBrainProbe(const QString& url, const Json& answer);
    void refreshTick();
    [[nodiscard]] QString text(const char* key, const char* english = nullptr) const;
    [[nodiscard]] QVariantList rowsOf(const QStringList& entries, bool needleTest) const;
    [[nodiscard]] bool anyProbeRunning() const;
    [[nodiscard]] LocaleModel* locale() const;
    [[nodiscard]] QCoro::Task<void> showDialog(MessageDialogOptions options) const;

    NavigationContext m_context;
    DiagnosticsDependencies m_dependencies;
    QString m_brainUrl;
    QString m_brainApp;
    QString m_needleUrl;
    bool m_busy = false;
    QSet<QString> m_needlesUnderTest;
    ButtonAnimation* m_brainAnimation = nullptr;
    ButtonAnimation* m_needleAnimation = nullptr;
    TimerHandle m_refreshTimer;
    std::optional<QString> m_coreVersion;
    int m_revision = 0;
};

} // namespace velmor::app
