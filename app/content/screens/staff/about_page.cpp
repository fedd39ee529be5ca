/*
 * Backs the about page with its version, logo, update button and staff panels, and the dialog that
 * shows a port-check report. The page state listens to the language and user models and to its own
 * DNS test, and passes their changes on as signals so that views read the texts and tables again.
 * Roles decide which panels show; the diagnostics state exists only while the user is an admin,
 * and followRoles() creates or retires it when that changes. Models and actions come from the
 * given dependencies first, then from the running app. installStaffScreens() registers the page
 * and the dialog.
 */
#include "app/content/screens/staff/about_page.h"

#include "app/account/model/user_model.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/message_dialog.h"

#include <QUrl>
#include <QVariantMap>

namespace velmor::app {
namespace {

const QUrl kAboutView(QStringLiteral("qrc:/Velmor/ContentScreens/staff/qml/AboutPage.qml"));
const QUrl kPortCheckView(QStringLiteral("qrc:/Velmor/ContentScreens/staff/qml/PortCheckDialog.qml"));

// The staff panels carry English texts of their own under their keys.
// l10n-keys: version_current app_intent update_check dns_fast_test_title dns_fast_test_btn
// l10n-keys: dns_fast_test_result dns_fast_test_metric dns_fast_test_value dns_fast_test_attempts
// l10n-keys: dns_fast_test_successful dns_fast_test_fastest dns_fast_test_slowest dns_fast_test_average
// l10n-keys: dns_fast_test_msg dns_fast_test_running_msg dns_fast_test_timeout
QString staffText(const LocaleModel* locale, const QString& key, const char* english, PlaceholderValues args = {})
{
    if (!locale)
        return QString::fromUtf8(english);
    TranslateOptions options;
    options.defaultText = QString::fromUtf8(english);
    options.args = std::move(args);
    return locale->translate(key, options);
}

QString figure(double milliseconds)
{
    // Always two decimals, so the table's figures line up: 12.3456 gives "12.35" and 7 gives
    // "7.00".
    return QString::number(milliseconds, 'f', 2);
}

QVariantMap tableRow(QString label, QString value)
{
    return {{QStringLiteral("label"), std::move(label)}, {QStringLiteral("value"), std::move(value)}};
}

} // namespace

QVariantList dnsFastTestRows(const DnsFastTest& test, const LocaleModel* locale)
{
    // An unfinished test has no rows at all, so the figures are never read from a partial run.
    if (!test.done())
        return {};
    // The attempts figure is fixed text, while the answered count is the number of results: with
    // three results the table reads 5 and 3. A change to the number of attempts in the test has to
    // be repeated here.
    return {
        tableRow(staffText(locale, QStringLiteral("dns_fast_test_attempts"), "Attempts"), QStringLiteral("5")),
        tableRow(staffText(locale, QStringLiteral("dns_fast_test_successful"), "Answered"),
                 QString::number(test.results().size())),
        tableRow(staffText(locale, QStringLiteral("dns_fast_test_fastest"), "Fastest (ms)"), figure(test.minimum())),
        tableRow(staffText(locale, QStringLiteral("dns_fast_test_slowest"), "Slowest (ms)"), figure(test.maximum())),
        tableRow(staffText(locale, QStringLiteral("dns_fast_test_average"), "Average (ms)"), figure(test.average())),
    };
}

LocaleModel* AboutDependencies::localeModel() const
{
    return locale ? locale : appLocaleModel();
}

UserModel* AboutDependencies::userModel() const
{
    return user ? user : appUserModel();
}

AboutPageState::AboutPageState(NavigationContext context, AboutRouteArgs args, AboutDependencies dependencies,
                               QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(std::move(dependencies))
{
    // own() takes the ownership and m_dnsTest is a plain pointer for access. It is set before any
    // listener is connected, since the DNS texts and rows read it without a null check.
    m_dnsTest = own(std::make_unique<DnsFastTest>(m_dependencies.dnsRoundTrip));
    addListener(connect(m_dnsTest, &DnsFastTest::changed, this, &AboutPageState::dnsChanged));
    if (LocaleModel* locale = m_dependencies.localeModel()) {
        addListener(connect(locale, &LocaleModel::changed, this, &AboutPageState::changed));
        // The DNS panel's headings, message and rows are translated when read, so a language
        // switch has to announce them as well.
        addListener(connect(locale, &LocaleModel::changed, this, &AboutPageState::dnsChanged));
    }
    if (UserModel* user = m_dependencies.userModel()) {
        addListener(connect(user, &UserModel::changed, this, &AboutPageState::changed));
        addListener(connect(user, &UserModel::changed, this, &AboutPageState::followRoles));
    }
    spawn(awaitLogo(aliveFlag(), this, args.logoPath.future()));
    // The listener above reports only later changes; a user who is already an admin gets the
    // diagnostics from this first call.
    followRoles();
}

AboutPageState::~AboutPageState()
{
    // Called at this level because a virtual call made from the base destructor would no longer
    // reach this class's onDispose().
    dispose();
}

void AboutPageState::onDispose()
{
    if (m_diagnostics)
        m_diagnostics->dispose();
}

void AboutPageState::followRoles()
{
    // The user model reports any change, so work is done only when the role and the existing state
    // disagree: an admin without diagnostics, or diagnostics without an admin.
    if (!mounted() || showsDiagnostics() == (m_diagnostics != nullptr))
        return;
    // Moving leaves m_diagnostics null, so when the role is lost the signal below already shows
    // the views a null object while the old one is still alive.
    std::unique_ptr<DiagnosticsPageState> previous = std::move(m_diagnostics);
    if (!previous) {
        DiagnosticsDependencies dependencies = m_dependencies.diagnostics;
        // An explicit language model for the diagnostics wins; otherwise the one given to this
        // page is handed down, which may itself be null.
        if (!dependencies.locale)
            dependencies.locale = m_dependencies.locale;
        m_diagnostics = std::make_unique<DiagnosticsPageState>(m_context, std::move(dependencies));
    }
    emit diagnosticsChanged();
    // Released once the views have let go of it.
    if (previous) {
        previous->dispose();
        // Deletion waits for the event loop, so whatever is still running on the old object can
        // finish first. The release() keeps the unique_ptr from deleting it at once.
        previous.release()->deleteLater();
    }
}

QCoro::Task<void> AboutPageState::awaitLogo(AliveFlag alive, AboutPageState* self, QCoro::Task<QString> path)
{
    const QString found = co_await std::move(path);
    // The page may have closed during the wait, so the flag is tested before `self` is touched. An
    // empty path leaves the logo as it was.
    if (!alive || found.isEmpty())
        co_return;
    self->m_logoUrl = assetUrl(found).toString();
    emit self->changed();
}

QString AboutPageState::text(const char* key) const
{
    const LocaleModel* locale = m_dependencies.localeModel();
    return locale ? locale->translate(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

QString AboutPageState::versionText() const
{
    // Without a model the bare version is shown; with one it fills the "version" placeholder of
    // the sentence.
    const LocaleModel* locale = m_dependencies.localeModel();
    if (!locale)
        return AppContext::version();
    TranslateOptions options;
    options.args = {{QStringLiteral("version"), AppContext::version()}};
    return locale->translate(QStringLiteral("version_current"), options);
}

QString AboutPageState::intentText() const
{
    return text("app_intent");
}

QString AboutPageState::updateLabel() const
{
    return text("update_check");
}

bool AboutPageState::showsUpdateButton() const
{
    return !RemoteConfig::reviewMode();
}

bool AboutPageState::showsDiagnostics() const
{
    const UserModel* user = m_dependencies.userModel();
    return user && user->hasRole(QStringLiteral("admin"));
}

bool AboutPageState::showsNetworkPanels() const
{
    const UserModel* user = m_dependencies.userModel();
    // Wider than the diagnostics check: a tester sees the network panels but no diagnostics, an
    // admin sees both, and without a user neither shows.
    return user && (user->hasRole(QStringLiteral("admin")) || user->hasRole(QStringLiteral("tester")));
}

QObject* AboutPageState::dnsTest() const
{
    return m_dnsTest;
}

QObject* AboutPageState::diagnostics() const
{
    return m_diagnostics.get();
}

QString AboutPageState::dnsTitle() const
{
    return staffText(m_dependencies.localeModel(), QStringLiteral("dns_fast_test_title"), "DNS fast test");
}

QString AboutPageState::dnsMessage() const
{
    // The temporary byte array lives until the call returns, so the pointer is valid inside
    // text(). Unlike the staffText() labels, this message has no built-in English default.
    return text(m_dnsTest->messageKey().toLatin1().constData());
}

QString AboutPageState::dnsResultHeading() const
{
    return staffText(m_dependencies.localeModel(), QStringLiteral("dns_fast_test_result"), "Result");
}

QString AboutPageState::dnsMetricHeading() const
{
    return staffText(m_dependencies.localeModel(), QStringLiteral("dns_fast_test_metric"), "Metric");
}

QString AboutPageState::dnsValueHeading() const
{
    return staffText(m_dependencies.localeModel(), QStringLiteral("dns_fast_test_value"), "Value");
}

QVariantList AboutPageState::dnsRows() const
{
    return dnsFastTestRows(*m_dnsTest, m_dependencies.localeModel());
}

QString AboutPageState::dnsButtonLabel() const
{
    return staffText(m_dependencies.localeModel(), QStringLiteral("dns_fast_test_btn"), "Run DNS test");
}

bool AboutPageState::tablet()
{
    return AppContext::isTablet();
}

void AboutPageState::checkForUpdate()
{
    UpdateCheckFlags flags;
    flags.manual = true;
    flags.applyChannelRules = false;
    flags.reloadConfig = true;
    // A check given in the dependencies replaces the app's. The namespace below is needed because
    // this method hides the free function of the same name.
    if (m_dependencies.checkForUpdate)
        spawn(m_dependencies.checkForUpdate(flags));
    else
        spawn(velmor::app::checkForUpdate(flags));
    // The tap is logged only if the analytics service is already available; the update check does
    // not depend on it.
    if (auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(logEventDetached(std::move(analytics), QStringLiteral("check_update"), Json::object()));
}

void AboutPageState::runDnsTest()
{
    m_dnsTest->start();
}

void AboutPageState::checkPorts()
{
    spawn(showLocalPortCheck(m_context));
}

PortCheckDialogState::PortCheckDialogState(NavigationContext dialog, QString report, QObject* parent)
    : ScreenState(parent)
    , m_dialog(std::move(dialog))
    , m_report(std::move(report))
    , m_light(currentBrandStyle().isBrello())
{
}

void PortCheckDialogState::close()
{
    if (NavigatorStack* navigator = m_dialog.navigator())
        navigator->pop(RouteValue());
}

RoutePage buildAboutPage(const NavigationContext& context, AboutRouteArgs args, AboutDependencies dependencies)
{
    RoutePage page;
    page.view = kAboutView;
    page.state = std::make_unique<AboutPageState>(context, std::move(args), std::move(dependencies));
    return page;
}

// Both parameters are taken by value because a coroutine outlives the caller's expression. It
// completes when the dialog's task does, or at once, showing nothing, when the context has no
// dialog router.
QCoro::Task<void> showPortCheckDialog(QString report, NavigationContext context)
{
    Router* router = dialogRouterFor(context);
    if (!router)
        co_return;
    Router::DialogBuilder builder = [report = std::move(report)](const NavigationContext& dialog) {
        RoutePage page;
        page.view = kPortCheckView;
        // The report is copied, not moved: the lambda is not mutable, so its captured text is
        // const and stays whole if the builder runs again.
        page.state = std::make_unique<PortCheckDialogState>(dialog, report);
        return page;
    };
    auto shown = router->showDialog(std::move(builder));
    co_await std::move(shown);
}

void installStaffScreens()
{
    routePageBuilders().about = [](const NavigationContext& context, AboutRouteArgs args) {
        return buildAboutPage(context, std::move(args));
    };
    // Hands the dialog to the diagnostics code through its seam, so that code need not name this
    // page.
    diagnosticsSeams().showPortCheckDialog = showPortCheckDialog;
}

} // namespace velmor::app
