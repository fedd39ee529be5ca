#pragma once
// The about page (route "about"): the brand's logo, the version, the app's one-line intent
// and the manual update check; for staff, the network panels below it. Administrators get
// the diagnostics panel first; administrators and testers get the DNS fast test and the
// port check. The page follows the account and language models, so a role or language
// change redraws it at once.
#include "app/connection/model/network_diagnostics.h"
#include "app/content/screens/staff/diagnostics_page.h"
#include "app/content/model/update/update_check.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace velmor::app {

class DnsFastTest;
class LocaleModel;
class UserModel;

// The rows of the DNS fast test's result table, {label, value} each, in order: the
// attempts (always "5"), the answered rounds, then the fastest, slowest and average round
// trips with two decimals and no unit. Empty until a run produced figures.
[[nodiscard]] QVariantList dnsFastTestRows(const DnsFastTest& test, const LocaleModel* locale);

// What the page reads; empty members are the running app's.
struct AboutDependencies {
    LocaleModel* locale = nullptr;
    UserModel* user = nullptr;
    // One timed round trip of the DNS fast test.
    DnsFastTest::RoundTrip dnsRoundTrip;
    // The update check the button starts, not awaited.
    std::function<QCoro::Task<void>(UpdateCheckFlags)> checkForUpdate;
    // What the administrators' diagnostics panel reads.
    DiagnosticsDependencies diagnostics;

    [[nodiscard]] LocaleModel* localeModel() const;
    [[nodiscard]] UserModel* userModel() const;
};

class AboutPageState : public ScreenState {
    Q_OBJECT
    // Empty until the logo's path is known.
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString intentText READ intentText NOTIFY changed)
    Q_PROPERTY(QString updateLabel READ updateLabel NOTIFY changed)
    Q_PROPERTY(bool showsUpdateButton READ showsUpdateButton NOTIFY changed)
    Q_PROPERTY(bool showsDiagnostics READ showsDiagnostics NOTIFY changed)
    Q_PROPERTY(bool showsNetworkPanels READ showsNetworkPanels NOTIFY changed)
    // The diagnostics panel's state while an administrator is signed in; null otherwise.
    Q_PROPERTY(QObject* diagnostics READ diagnostics NOTIFY diagnosticsChanged)
    // The DNS fast test's own state, and what its panel shows of it.
    Q_PROPERTY(QObject* dnsTest READ dnsTest CONSTANT)
    Q_PROPERTY(QString dnsTitle READ dnsTitle NOTIFY changed)
    Q_PROPERTY(QString dnsMessage READ dnsMessage NOTIFY dnsChanged)
    Q_PROPERTY(QString dnsResultHeading READ dnsResultHeading NOTIFY changed)
    Q_PROPERTY(QString dnsMetricHeading READ dnsMetricHeading NOTIFY changed)
    Q_PROPERTY(QString dnsValueHeading READ dnsValueHeading NOTIFY changed)
    Q_PROPERTY(QVariantList dnsRows READ dnsRows NOTIFY dnsChanged)
    Q_PROPERTY(QString dnsButtonLabel READ dnsButtonLabel NOTIFY changed)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)

public:
    AboutPageState(NavigationContext context, AboutRouteArgs args, AboutDependencies dependencies,
                   QObject* parent = nullptr);
    ~AboutPageState() override;
    Q_DISABLE_COPY_MOVE(AboutPageState)

    [[nodiscard]] const QString& logoUrl() const { return m_logoUrl; }
    [[nodiscard]] QString versionText() const;
    [[nodiscard]] QString intentText() const;
    [[nodiscard]] QString updateLabel() const;
    // Hidden while the configuration's review switch is on.
    [[nodiscard]] bool showsUpdateButton() const;
    [[nodiscard]] bool showsDiagnostics() const;
    [[nodiscard]] bool showsNetworkPanels() const;

    [[nodiscard]] QObject* dnsTest() const;
    [[nodiscard]] QObject* diagnostics() const;
    [[nodiscard]] DiagnosticsPageState* diagnosticsPage() const { return m_diagnostics.get(); }
    [[nodiscard]] DnsFastTest& dnsFastTest() const { return *m_dnsTest; }
    [[nodiscard]] QString dnsTitle() const;
    [[nodiscard]] QString dnsMessage() const;
    [[nodiscard]] QString dnsResultHeading() const;
    [[nodiscard]] QString dnsMetricHeading() const;
    [[nodiscard]] QString dnsValueHeading() const;
    [[nodiscard]] QVariantList dnsRows() const;
    [[nodiscard]] QString dnsButtonLabel() const;
    [[nodiscard]] static bool tablet();

    // A manual check that forces the update whatever the channel, and its event.
    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void runDnsTest();
    // The local port check; its dialog shows over this page while it is still open.
    Q_INVOKABLE void checkPorts();

signals:
    void changed();
    void dnsChanged();
    void diagnosticsChanged();

protected:
    void onDispose() override;

private:
    // Makes or releases the diagnostics panel's state as the roles allow.
    void followRoles();
    static QCoro::Task<void> awaitLogo(AliveFlag alive, AboutPageState* self, QCoro::Task<QString> path);
    [[nodiscard]] QString text(const char* key) const;

    NavigationContext m_context;
    AboutDependencies m_dependencies;
    DnsFastTest* m_dnsTest = nullptr;
    QString m_logoUrl;
    std::unique_ptr<DiagnosticsPageState> m_diagnostics;
};

// The port check's dialog: the heading, the report to select and copy, and "Close".
class PortCheckDialogState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString report READ report CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    // Light in the Brello style, dark otherwise.
    Q_PROPERTY(bool light READ light CONSTANT)

public:
    PortCheckDialogState(NavigationContext dialog, QString report, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PortCheckDialogState)

    [[nodiscard]] static QString heading() { return QStringLiteral("Port check (127.0.0.1)"); }
    [[nodiscard]] const QString& report() const { return m_report; }
    [[nodiscard]] static QString closeLabel() { return QStringLiteral("Close"); }
    [[nodiscard]] bool light() const { return m_light; }
    Q_INVOKABLE void close();

private:
    NavigationContext m_dialog;
    QString m_report;
    bool m_light;
};

[[nodiscard]] RoutePage buildAboutPage(const NavigationContext& context, AboutRouteArgs args,
                                       AboutDependencies dependencies = {});
// Shows the port check's report over `context`; completes when the dialog is closed.
QCoro::Task<void> showPortCheckDialog(QString report, NavigationContext context);

// Sets the route table's builder of "about" and the port check's dialog.
void installStaffScreens();

} // namespace velmor::app
