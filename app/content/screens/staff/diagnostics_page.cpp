/*
 * Feeds the diagnostics panel and carries out its host tests, needle tests and change of the
 * current host. The rows are built afresh on each read from process-wide state such as the host
 * registry, so nothing is cached here but the form fields and the core version; redraw() tells the
 * view to read again, and a timer repeats it while a probe runs. The longer operations are static
 * coroutines that take an alive flag beside the page pointer and test it after a wait, because the
 * page may be gone by then. Both form buttons share one busy flag.
 */
#include "app/content/screens/staff/diagnostics_page.h"

#include "app/account/model/input_rules.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/foundation/async/no_work.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/request_signing.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/clipboard.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/dialog_view.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <utility>

namespace velmor::app {
namespace {

const QUrl kHostRowView(QStringLiteral("qrc:/Velmor/ContentScreens/staff/qml/DiagnosticsHostRow.qml"));

// The colours are 0xAARRGGBB, so the leading FF makes them opaque; QColor::fromRgba keeps that
// alpha byte.
constexpr QRgb kFailureRed = 0xFFF44336u;
constexpr QRgb kAnsweredGreen = 0xFF4CAF50u;
constexpr QRgb kRowBlack = 0xFF000000u;
// The toolkit's name of the check mark.
constexpr const char* kCheckIcon = "check";

StaffSeams defaultStaffSeams()
{
    StaffSeams seams;
    // The default returns work that is already done, so callers can spawn the switch without
    // testing for an empty function.
    seams.switchAppIdentity = [](QPointer<DiagnosticsPageState>) { return noWork(); };
    return seams;
}

// Gives one row for each key of a JSON object. Anything else, null and arrays included, gives an
// empty list, which the clipboard panel pairs with its "no data" text.
QVariantList rowsOfMap(const Json& map)
{
    QVariantList rows;
    if (!map.is_object())
        return rows;
    for (const auto& [key, value] : map.items())
        rows.push_back(DiagnosticsPageState::infoRow(toQString(key), textForm(value)));
    return rows;
}

// Digs out error.message: {"error":{"message":"Busy"}} gives "Busy". A missing or wrongly typed
// level gives an empty string, which hostTest() and brainChange() read as "nothing to report". The
// string test comes before get() because get() throws on another type.
QString errorMessageOf(const Json& answer)
{
    if (!answer.is_object())
        return {};
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_object())
        return {};
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return {};
    return toQString(message->get<std::string>());
}

} // namespace

// One set of seams for the whole process, made on first use. It is handed out by reference, so a
// replaced function takes effect for later calls.
StaffSeams& staffSeams()
{
    static StaffSeams seams = defaultStaffSeams();
    return seams;
}

// Assigns into the same object, so references already taken from staffSeams() stay valid and see
// the defaults again.
void resetStaffSeams()
{
    staffSeams() = defaultStaffSeams();
}

DiagnosticsPageState::DiagnosticsPageState(NavigationContext context, DiagnosticsDependencies dependencies,
                                           QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(std::move(dependencies))
    , m_brainUrl(ApiHosts::currentHost())
    , m_brainApp(AppContext::appId())
{
    // Dependencies passed in win over the located services. Either may still be null afterwards,
    // so later uses test the pointer first.
    if (!m_dependencies.connection)
        m_dependencies.connection = serviceLocator().getIfReady<ConnectionController>();
    if (!m_dependencies.preferences)
        m_dependencies.preferences = serviceLocator().getIfReady<Preferences>();
    m_brainAnimation = own(std::make_unique<ButtonAnimation>(kButtonAnimation));
    m_needleAnimation = own(std::make_unique<ButtonAnimation>(kButtonAnimation));
    if (LocaleModel* model = locale())
        addListener(connect(model, &LocaleModel::changed, this, &DiagnosticsPageState::redraw));
    // The version arrives later; until then, and also if the request fails, the "Core" row reads
    // "N/A".
    if (m_dependencies.connection)
        spawn(awaitCoreVersion(aliveFlag(), this, m_dependencies.connection->tunnelVersion()));
    // Started even when no probe is running: the first tick then cancels the timer and redraws
    // once.
    startRefreshTimer();
}

// Disposes here, while this class is still whole, so that its own onDispose() runs; a virtual call
// from the base destructor would no longer reach it.
DiagnosticsPageState::~DiagnosticsPageState()
{
    dispose();
}

void DiagnosticsPageState::onDispose()
{
    m_refreshTimer.cancel();
}

QCoro::Task<void> DiagnosticsPageState::awaitCoreVersion(AliveFlag alive, DiagnosticsPageState* self,
                                                         QCoro::Task<std::optional<QString>> version)
{
    // Stays empty when the request throws, so a failure is logged and handled like a missing
    // version instead of leaving the coroutine.
    std::optional<QString> answer;
    try {
        answer = co_await std::move(version);
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("Core version unavailable: ") + QString::fromUtf8(error.what()));
    }
    // Nothing may be read through the page pointer before this test, as the page can be destroyed
    // during the wait.
    if (!alive)
        co_return;
    self->m_coreVersion = std::move(answer);
    self->redraw();
}

LocaleModel* DiagnosticsPageState::locale() const
{
    return m_dependencies.locale ? m_dependencies.locale : appLocaleModel();
}

// The panel passes an English text of its own with most of its keys.
// l10n-keys: copy_to_clipboard clipboard_data clipboard_data_empty app_device_info setting_brain
// l10n-keys: brain_url brain_app brain_change domain_result domain_list needle_list
// l10n-keys: domain_list_channel_default app_channel domain_list_default needle_list_default
// l10n-keys: needle_test needle_url get_needle_domain needle_url_invalid_title needle_url_invalid_msg
// l10n-keys: brain_app_invalid invalid_character brain_change_failed_title
QString DiagnosticsPageState::text(const char* key, const char* english) const
{
    // Without a locale model the English text is returned, or the key itself where none was given:
    // "needle_url" with "Url" gives "Url", while "brain_url" alone gives "brain_url".
    const QString name = QString::fromLatin1(key);
    const LocaleModel* model = locale();
    if (!model)
        return english ? QString::fromUtf8(english) : name;
    TranslateOptions options;
    if (english)
        options.defaultText = QString::fromUtf8(english);
    return model->translate(name, options);
}

// ---------------------------------------------------------------- rows

QVariantMap DiagnosticsPageState::infoRow(const QString& label, const QString& value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

QVariantMap DiagnosticsPageState::hostRow(const QString& entry, std::optional<QColor> color, bool needleTest) const
{
    // An absent colour is sent as an invalid QColor, so the view has to look at hasColor before
    // using it.
    return {{QStringLiteral("text"), entry},
            {QStringLiteral("color"), QVariant::fromValue(color.value_or(QColor()))},
            {QStringLiteral("hasColor"), color.has_value()},
            {QStringLiteral("needle"), needleTest},
            {QStringLiteral("spinning"), spinning(entry)}};
}

QVariantMap DiagnosticsPageState::probeRecordRow(const QString& host, const ProbeRecord& record)
{
    // A record whose status is number 0 gets an empty duration. With another status, 87 becomes
    // "87ms", and a duration not yet known becomes "0ms".
    const int status = static_cast<int>(record.status);
    const QString start = QDateTime::fromMSecsSinceEpoch(record.startMs).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString duration = status != 0 ? QString::number(record.durationMs.value_or(0)) + QStringLiteral("ms")
                                         : QString();
    return {{QStringLiteral("host"), host},
            {QStringLiteral("start"), start},
            {QStringLiteral("duration"), duration},
            {QStringLiteral("status"), status}};
}

QVariantList DiagnosticsPageState::rowsOf(const QStringList& entries, bool needleTest) const
{
    QVariantList rows;
    for (const QString& entry : entries)
        rows.push_back(hostRow(entry, std::nullopt, needleTest));
    return rows;
}

// An entry spins for either of two reasons: needleTest() has put it in the set of pages under
// test, or its latest probe record is still running. The lookup is by exact text, so the entry
// must be spelled as it was when the test began.
bool DiagnosticsPageState::spinning(const QString& entry) const
{
    if (m_needlesUnderTest.contains(entry))
        return true;
    const ProbeRecord* record = ApiHosts::probeRecord(entry);
    return record && record->status == ProbeRecord::Status::Running;
}

bool DiagnosticsPageState::anyProbeRunning() const
{
    const auto& records = ApiHosts::probeRecords();
    return std::any_of(records.begin(), records.end(),
                       [](const ProbeRecord& record) { return record.status == ProbeRecord::Status::Running; });
}

// The labels of the information rows are fixed English texts.
QVariantList DiagnosticsPageState::infoRows() const
{
    // Read once, so that the UUID row and the md5 row below are sure to describe the same value.
    const QString guid = AppContext::systemGuid();
    QVariantList rows{
        infoRow(QStringLiteral("Core"), m_coreVersion.value_or(QStringLiteral("N/A"))),
        infoRow(QStringLiteral("Bundle ID"), AppContext::bundleId()),
        infoRow(QStringLiteral("Build Number"), AppContext::build()),
        infoRow(QStringLiteral("Default App"), QString::fromLatin1(AppContext::kDefaultAppId)),
        infoRow(QStringLiteral("App"), AppContext::appId()),
        infoRow(QStringLiteral("Channel"), AppContext::channel()),
        infoRow(QStringLiteral("Source"), AppContext::source()),
        infoRow(QStringLiteral("Device"), AppContext::deviceId()),
        infoRow(QStringLiteral("Native Device UUID"), guid),
        infoRow(QStringLiteral("Native Device UUID md5"), md5Hex(guid)),
    };
    if (!AppContext::isPhysicalDevice())
        rows.push_back(infoRow(QStringLiteral("Running in VM"), AppContext::virtualMachineType()));
    return rows;
}

QVariantList DiagnosticsPageState::networkRows() const
{
    // With no connection service the three connection rows stay in place with empty values; the
    // detected country comes from another source and is filled in regardless.
    const ConnectionController* connection = m_dependencies.connection.get();
    return {
        infoRow(QStringLiteral("IP"), connection ? connection->publicIp() : QString()),
        infoRow(QStringLiteral("ISP"), connection ? connection->isp() : QString()),
        infoRow(QStringLiteral("ISP Keyword"), connection ? connection->ispKeyword() : QString()),
        infoRow(QStringLiteral("Detected Country"), countrySelection().detectedCountry()),
    };
}

QString DiagnosticsPageState::clipboardHeading() const
{
    return text("clipboard_data", "Clipboard Data");
}

QVariantList DiagnosticsPageState::clipboardRows() const
{
    return rowsOfMap(installParams());
}

QString DiagnosticsPageState::clipboardEmptyText() const
{
    // Uses the same condition as rowsOfMap(), so this text is empty exactly when clipboardRows()
    // has rows to show.
    const Json& params = installParams();
    if (params.is_object() && !params.empty())
        return {};
    return text("clipboard_data_empty", "-- No Data --");
}

QString DiagnosticsPageState::deviceInfoHeading() const
{
    return text("app_device_info", "Device Info Plugin");
}

QVariantList DiagnosticsPageState::deviceInfoRows() const
{
    return rowsOfMap(AppContext::deviceInfo());
}

QString DiagnosticsPageState::copyTooltip() const
{
    return text("copy_to_clipboard");
}

// ---------------------------------------------------------------- the forms

QString DiagnosticsPageState::brainTitle() const
{
    return text("setting_brain");
}

QString DiagnosticsPageState::brainUrlLabel() const
{
    return text("brain_url");
}

QString DiagnosticsPageState::brainUrlHint() const
{
    // The first working host serves as the hint; the list may be empty, and first() must not be
    // called on an empty list.
    const QStringList& hosts = ApiHosts::workingHosts();
    return hosts.isEmpty() ? QString() : hosts.first();
}

QString DiagnosticsPageState::brainAppLabel() const
{
    return text("brain_app");
}

QString DiagnosticsPageState::brainAppHint()
{
    return QString::fromLatin1(AppContext::kDefaultAppId);
}

void DiagnosticsPageState::setBrainUrl(const QString& value)
{
    // Setting an equal value stops here, which keeps a two-way binding between field and property
    // from going round in circles. A real change emits only fieldsChanged, so typing doesn't make
    // the view rebuild the host lists as redraw() would.
    if (value == m_brainUrl)
        return;
    m_brainUrl = value;
    emit fieldsChanged();
}

void DiagnosticsPageState::setBrainApp(const QString& value)
{
    if (value == m_brainApp)
        return;
    m_brainApp = value;
    emit fieldsChanged();
}

QString DiagnosticsPageState::brainButtonLabel() const
{
    return text("brain_change");
}

QString DiagnosticsPageState::needleTestHeading() const
{
    return text("needle_test", "Needle Test");
}

QString DiagnosticsPageState::needleUrlLabel() const
{
    return text("needle_url", "Url");
}

void DiagnosticsPageState::setNeedleUrl(const QString& value)
{
    if (value == m_needleUrl)
        return;
    m_needleUrl = value;
    emit fieldsChanged();
}

QString DiagnosticsPageState::needleButtonLabel() const
{
    return text("get_needle_domain", "Get Needle Domain");
}

// ---------------------------------------------------------------- the host registry

QString DiagnosticsPageState::probeHeading() const
{
    return text("domain_result", "Domain Result");
}

QVariantList DiagnosticsPageState::probeRows() const
{
    QVariantList rows;
    for (const ProbeRecord& record : ApiHosts::probeRecords())
        rows.push_back(probeRecordRow(record.host, record));
    return rows;
}

QString DiagnosticsPageState::hostListHeading() const
{
    return text("domain_list", "Domain List");
}

QVariantList DiagnosticsPageState::hostRows() const
{
    return rowsOf(ApiHosts::workingHosts(), false);
}

QString DiagnosticsPageState::needleListHeading() const
{
    return text("needle_list", "Needle List");
}

QVariantList DiagnosticsPageState::needleRows() const
{
    return rowsOf(ApiHosts::workingPages(), true);
}

bool DiagnosticsPageState::showsChannelHosts() const
{
    return !hostSeams().settings().channelHosts().empty();
}

QString DiagnosticsPageState::channelHostsHeading() const
{
    return text("domain_list_channel_default", "Channel Default Domain List");
}

QString DiagnosticsPageState::channelLine() const
{
    const QString channel = AppContext::channel();
    // For a channel named "beta" the fallback is "Channel ==> beta". The channel is also passed as
    // an argument, so a translation can place it where its own sentence needs it.
    const QString english = QStringLiteral("Channel ==> ") + channel;
    const LocaleModel* model = locale();
    if (!model)
        return english;
    TranslateOptions options;
    options.defaultText = english;
    options.args = {{QStringLiteral("channel"), channel}};
    return model->translate(QStringLiteral("app_channel"), options);
}

QVariantList DiagnosticsPageState::channelGroups() const
{
    QVariantList groups;
    // Makes one group per channel, each with its name and its own host rows; these are ordinary
    // hosts, hence no needle test on them.
    for (const auto& [name, hosts] : hostSeams().settings().channelHosts()) {
        groups.push_back(QVariantMap{{QStringLiteral("name"), name},
                                     {QStringLiteral("rows"), rowsOf(QStringList(hosts.begin(), hosts.end()), false)}});
    }
    return groups;
}

QString DiagnosticsPageState::defaultHostsHeading() const
{
    return text("domain_list_default", "Default Domain List");
}

QVariantList DiagnosticsPageState::defaultHostRows() const
{
    return rowsOf(ApiHosts::builtInHosts(), false);
}

QString DiagnosticsPageState::defaultNeedleHeading() const
{
    return text("needle_list_default", "Default Needle List");
}

QVariantList DiagnosticsPageState::defaultNeedleRows() const
{
    return rowsOf(ApiHosts::builtInPages(), true);
}

// ---------------------------------------------------------------- redraw and the timer

void DiagnosticsPageState::redraw()
{
    // After the page is unmounted nothing is emitted, and the refresh timer cannot be started
    // again by a late coroutine.
    if (!mounted())
        return;
    ++m_revision;
    emit changed();
    // Restarts the timer only if it has stopped. Restarting it on each redraw would push the next
    // tick back every time.
    if (!m_refreshTimer.isActive() && anyProbeRunning())
        startRefreshTimer();
}

void DiagnosticsPageState::startRefreshTimer()
{
    m_refreshTimer = clock().repeating(kRefreshPeriod, [this] { refreshTick(); }, this);
}

void DiagnosticsPageState::refreshTick()
{
    // The tick that finds no running probe cancels the timer but still redraws, so the final
    // result replaces the last spinner. The cancel comes first; redraw() starts the timer again
    // only if a probe is running.
    if (!anyProbeRunning())
        m_refreshTimer.cancel();
    redraw();
}

// ---------------------------------------------------------------- operations

void DiagnosticsPageState::copy(const QString& value)
{
    spawn(copyToClipboard(m_context, value, value));
}

QCoro::Task<void> DiagnosticsPageState::showDialog(MessageDialogOptions options) const
{
    // The page's context is read before the wait and nothing of the page after it, so the dialog
    // may stay open longer than this object lives.
    auto shown = showMessageDialog(m_context, std::move(options));
    co_await std::move(shown);
}

void DiagnosticsPageState::testHost(const QString& host)
{
    spawn(hostTest(aliveFlag(), this, host));
}

QCoro::Task<void> DiagnosticsPageState::hostTest(AliveFlag alive, DiagnosticsPageState* self, QString host)
{
    // The probe writes its running record before its first wait, so the redraw shows the
    // spinner and restarts the refresh timer.
    auto probe = ApiHosts::probe(host);
    self->redraw();
    const std::optional<Json> answer = co_await std::move(probe);
    if (!alive)
        co_return;
    // Redraws before looking at the answer, so the finished record shows whether or not a dialog
    // follows.
    self->redraw();
    // No answer at all and an answer without an error message both end here with no dialog; the
    // probe rows already show the outcome.
    const QString message = answer ? errorMessageOf(*answer) : QString();
    if (message.isEmpty())
        co_return;
    MessageDialogOptions options;
    options.title = host;
    options.message = message;
    options.titleColor = QColor::fromRgba(kFailureRed);
    options.topImage = DialogView::errorImage();
    spawn(self->showDialog(std::move(options)));
}

void DiagnosticsPageState::runNeedleTestFor(const QString& url)
{
    spawn(runNeedleTest(url));
}

void DiagnosticsPageState::runFormNeedleTest()
{
    spawn(runNeedleTest());
}

QCoro::Task<void> DiagnosticsPageState::runNeedleTest(std::optional<QString> url)
{
    return needleTest(aliveFlag(), this, std::move(url));
}

QCoro::Task<void> DiagnosticsPageState::needleTest(AliveFlag alive, DiagnosticsPageState* self,
                                                   std::optional<QString> url)
{
    // A press while the form's button changes its look is refused.
    if (self->m_needleAnimation->isAnimating())
        co_return;
    // No url means the test came from the form. The form's text is trimmed, while a row's url is
    // used unchanged, because spinning() later looks for that same text in the set.
    const bool fromForm = !url.has_value();
    const QString pageUrl = fromForm ? self->m_needleUrl.trimmed() : *url;
    if (fromForm) {
        spawn(self->startButtonLoading(self->m_needleAnimation));
    } else {
        self->m_needlesUnderTest.insert(pageUrl);
        self->redraw();
    }

    // Stays empty when there was no url to test, and that is what selects the failure dialog at
    // the end. An answer with zero hosts still counts as an answer and gets the success dialog,
    // with just the icon and the url.
    std::optional<QStringList> hosts;
    if (!pageUrl.isEmpty()) {
        auto fetch = ApiHosts::fetchNeedleHosts(pageUrl);
        hosts = co_await std::move(fetch);
        if (!alive)
            co_return;
        std::vector<DialogView> content{DialogView::icon(iconNamed(kCheckIcon), 60, QColor::fromRgba(kAnsweredGreen)),
                                        DialogView::text(pageUrl, 20, true)};
        for (const QString& host : *hosts) {
            // Passing a colour sets hasColor, so the hosts in the dialog are drawn black, unlike
            // the rows of the page's lists.
            const QVariantMap row = self->hostRow(host, QColor::fromRgba(kRowBlack));
            QVariantMap properties{{QStringLiteral("entry"), row},
                                   {QStringLiteral("pageState"), QVariant::fromValue<QObject*>(self)}};
            content.push_back(DialogView{kHostRowView, std::move(properties), false});
        }
        MessageDialogOptions options;
        options.customContent = std::move(content);
        spawn(self->showDialog(std::move(options)));
    }
    if (!alive)
        co_return;
    // Undoes just what the start of the test did: the form's button runs back, or the tested row
    // leaves the set and its spinner stops.
    if (fromForm) {
        spawn(self->stopButtonLoading(self->m_needleAnimation));
    } else {
        self->m_needlesUnderTest.remove(pageUrl);
        self->redraw();
    }
    // Only an empty url gets past this point. Typing three spaces, for example, trims to "" and
    // leads to the "Url is required" dialog.
    if (hosts)
        co_return;
    MessageDialogOptions options;
    options.title = self->text("needle_url_invalid_title", "Needle Test Failed");
    options.message = self->text("needle_url_invalid_msg", "Url is required");
    options.titleColor = QColor::fromRgba(kFailureRed);
    options.topImage = DialogView::errorImage();
    spawn(self->showDialog(std::move(options)));
}

void DiagnosticsPageState::changeBrainSettingsNow()
{
    spawn(changeBrainSettings());
}

QCoro::Task<void> DiagnosticsPageState::changeBrainSettings()
{
    return brainChange(aliveFlag(), this);
}

QCoro::Task<void> DiagnosticsPageState::brainChange(AliveFlag alive, DiagnosticsPageState* self)
{
    // The flag is set by either form button, so a change is also refused while a needle test
    // started from the form is loading.
    if (self->m_busy)
        co_return;
    // Sets the busy flag before its first wait.
    spawn(self->startButtonLoading());
    const QString url = self->m_brainUrl.trimmed();

    // Checked before any request goes out. The loading state has already begun, so it has to be
    // ended here too, or the busy flag would refuse every later press.
    if (containsInvalidCharacters(self->m_brainApp)) {
        spawn(self->stopButtonLoading());
        MessageDialogOptions options;
        options.title = self->text("brain_app_invalid");
        options.message = self->text("invalid_character");
        options.titleColor = QColor::fromRgba(kFailureRed);
        options.topImage = DialogView::errorImage();
        spawn(self->showDialog(std::move(options)));
        co_return;
    }

    // A typed host is probed alone and becomes current only through answerBrainProbe(). An empty
    // field instead lets failover() look for a host.
    if (!url.isEmpty()) {
        logDebug(QStringLiteral("Brain host typed: ") + url);
        // The callback may run after the page is gone, so it checks the alive flag itself and
        // holds its own copy of the url.
        auto probe = ApiHosts::probe(url, [alive, self, url](const Json& answer) {
            if (alive)
                self->answerBrainProbe(url, answer);
        });
        const std::optional<Json> answer = co_await std::move(probe);
        if (!alive)
            co_return;
        if (const QString message = answer ? errorMessageOf(*answer) : QString(); !message.isEmpty())
            spawn(self->showFailureDialog(message));
    } else {
        ApiHosts::setHostAnswered(false);
        auto onWinner = [alive, self] {
            // A winner that comes in after loading has ended, through endLoading() for instance,
            // is ignored, so it can't overwrite the field or switch the identity late.
            if (!alive || !self->m_busy)
                return;
            self->setBrainUrl(ApiHosts::currentHost());
            // Drops the stored override, since this host was found and not typed; otherwise a host
            // saved by an earlier answerBrainProbe() would stay in the preferences.
            if (self->m_dependencies.preferences)
                spawn(self->m_dependencies.preferences->remove(QString::fromLatin1(ApiHosts::kOverrideHostKey)));
            // A QPointer turns null when the page is destroyed, so the switch can notice that
            // while it is under way.
            spawn(staffSeams().switchAppIdentity(QPointer<DiagnosticsPageState>(self)));
        };
        auto onErrors = [alive, self](std::vector<Json> errors) {
            if (alive && !errors.empty())
                spawn(self->showFailureDialog(QString(), std::move(errors)));
        };
        auto run = ApiHosts::failover(std::move(onWinner), false, std::nullopt, std::move(onErrors));
        co_await std::move(run);
        if (!alive)
            co_return;
    }
    // Both branches meet here, with or without an error dialog, so the button is always released
    // while the page lives. Waiting for the reverse run means the task ends once that run has
    // finished or been replaced.
    auto stop = self->stopButtonLoading();
    co_await std::move(stop);
}

void DiagnosticsPageState::answerBrainProbe(const QString& url, const Json& answer)
{
    // Only an object that carries "mark" is accepted as a host's answer. With anything else the
    // current host, the preferences and the identity stay as they were.
    if (!answer.is_object() || !answer.contains("mark"))
        return;
    // Typing the host that is already current skips the switch and the save, but the steps below
    // still run.
    if (ApiHosts::currentHost() != url) {
        ApiHosts::setCurrent(url);
        if (m_dependencies.preferences)
            spawn(m_dependencies.preferences->setString(QString::fromLatin1(ApiHosts::kOverrideHostKey), url));
    }
    ApiHosts::setHostAnswered(true);
    ApiHosts::updateTestHubFlag();
    spawn(staffSeams().switchAppIdentity(QPointer<DiagnosticsPageState>(this)));
    // The callback captures just the url and no page pointer, so it can finish after the page has
    // closed.
    if (!ApiHosts::currentHostKnown()) {
        // The typed host stays current although the race may pick another.
        spawn(ApiHosts::failover(
            [url] {
                ApiHosts::setCurrent(url);
                ApiHosts::updateTestHubFlag();
            },
            true));
    }
}

void DiagnosticsPageState::endLoading()
{
    // Passes no button, which means the brain button; the needle button is ended by needleTest()
    // itself.
    spawn(stopButtonLoading());
}

QCoro::Task<void> DiagnosticsPageState::startButtonLoading(ButtonAnimation* button)
{
    ButtonAnimation* animation = button ? button : m_brainAnimation;
    if (!mounted())
        co_return;
    m_busy = true;
    redraw();
    // The animation belongs to this page: when the page goes, the run ends and nothing
    // here is touched after it.
    auto run = animation->forward();
    co_await std::move(run);
}

QCoro::Task<void> DiagnosticsPageState::stopButtonLoading(ButtonAnimation* button)
{
    ButtonAnimation* animation = button ? button : m_brainAnimation;
    if (!mounted())
        co_return;
    // Cleared before the reverse run and not after it, so a new change of the host can start while
    // the button is still moving back; its forward run then replaces this one. needleTest() is
    // stricter and waits until its button is at rest.
    m_busy = false;
    redraw();
    auto run = animation->reverse();
    co_await std::move(run);
}

QCoro::Task<void> DiagnosticsPageState::showFailureDialog(QString messageKey, std::vector<Json> errors)
{
    if (!mounted())
        co_return;
    MessageDialogOptions options;
    options.title = text("brain_change_failed_title");
    options.titleColor = QColor::fromRgba(kFailureRed);
    options.topImage = DialogView::errorImage();
    // A list of errors takes precedence over the key. Two errors give two lines, and one without a
    // message gives an empty line. With no errors the key is translated, or shown as it is when
    // there is no locale model.
    if (errors.empty()) {
        const LocaleModel* model = locale();
        options.message = model ? model->translate(messageKey) : messageKey;
    } else {
        for (const Json& error : errors)
            options.moreLines.push_back(errorMessageOf(error));
    }
    auto shown = showDialog(std::move(options));
    co_await std::move(shown);
}

} // namespace velmor::app
