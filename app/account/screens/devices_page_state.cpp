/*
 * Turns the account's token records into display rows and runs the sign-out of one of them. The
 * records in m_devices are the shared state: rows() renders them, setLoading() marks them, and a
 * successful status refresh replaces them all. The constructor and each change of the account
 * model lead to refreshDevices(), which loads the list once per sign-in it sees. unbind() marks
 * the row, then hands the token id to a coroutine that either calls the route's login callback or
 * deletes the token through the model. Whatever runs after an await or in a callback checks that
 * the page is still there before touching it.
 */
#include "app/account/screens/devices_page_state.h"

#include "app/account/screens/page_texts.h"
#include "app/account/model/account_error.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

#include <QPointer>
#include <QVariantMap>

namespace velmor::app {
namespace {

// Gives no value for a missing key as well as for null or a number, so get<std::string>() never
// meets a value of another type and throws.
std::optional<QString> textField(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

// The token id as the service expects it back: a text as it came, a number in digits.
QString idText(const Json& record)
{
    const auto it = record.find("id");
    if (it == record.end())
        return QString();
    if (it->is_string())
        return toQString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    // A missing id and one of another type, such as null or a fraction, both end as an empty text.
    return QString();
}

// The mark is the page's own, written into the record by setLoading(); a record without it, or
// with something other than a boolean there, counts as not loading.
bool isLoading(const Json& record)
{
    const auto it = record.find("loading");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

DeviceRowTexts deviceRowTexts(const Json& record)
{
    DeviceRowTexts texts;
    // A name the service left empty tells no more than a missing one.
    const std::optional<QString> name = textField(record, "device_name");
    texts.name = name && !name->isEmpty() ? *name : pageText("unknown_device");
    texts.model = textField(record, "device_model").value_or(QString());
    // The platform shows by its name before the system's version: l10n-keys: macos ios
    // android windows linux. A version that names its system itself ("Debian GNU/Linux 12")
    // shows alone: the platform every request names would call that system another one.
    if (const auto platform = textField(record, "platform")) {
        // The first character decides: with platform "macos" a version "14.5" shows as the
        // translated name followed by "14.5", while "Debian GNU/Linux 12" starts with a letter and
        // stands alone. Trimming comes first so that a leading space cannot hide that letter.
        const QString version = textField(record, "device_os_version").value_or(QString()).trimmed();
        texts.platform = !version.isEmpty() && version.front().isLetter()
            ? version
            : shellSeams().translate(*platform, std::nullopt) + QLatin1Char(' ') + version;
    }
    const std::optional<DateTime> lastUsed = parseServerTime(textField(record, "last_used"));
    const auto year2000 = DateTime::fromUtcFields(DateTime::Fields{2000, 1, 1});
    // A time that parses can still be no real use: 1970-01-01 falls before the limit and takes the
    // unavailable text, while the first instant of 2000 counts as available.
    const bool available = lastUsed && year2000 && *lastUsed >= *year2000;
    const QString shown =
        lastUsed ? lastUsed->toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
    texts.lastUsed = LocaleModel::fillPlaceholders(
        pageText(available ? "device_last_used" : "device_last_used_unavailable", QString()),
        {{QStringLiteral("last_used"), shown}});
    return texts;
}

DevicesPageState::Dependencies DevicesPageState::fromServiceLocator()
{
    Dependencies dependencies;
    // Looked up at each event rather than once here, so a service that becomes ready later is
    // still found; logUnbind() copes with a null result.
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    return dependencies;
}

DevicesPageState::DevicesPageState(NavigationContext context, DevicesRouteArgs args, Dependencies dependencies,
                                   QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(std::move(dependencies))
    , m_login(std::move(args.login))
    , m_devices(args.tokens.value_or(std::vector<Json>{}))
{
    if (UserModel* model = userModel())
        addListener(connect(model, &UserModel::changed, this, &DevicesPageState::refreshDevices));
    // The connection reports only later changes, so the state at opening needs this direct call.
    refreshDevices();
}

DevicesPageState::~DevicesPageState() = default;

UserModel* DevicesPageState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

bool DevicesPageState::refreshing() const
{
    // Asks the API client for a running request under the status marker, so a status request
    // started elsewhere counts too.
    const UserModel* model = userModel();
    return model && model->api() && model->api()->isInFlight(QString::fromLatin1(UserModel::kStatusMarker));
}

QVariantList DevicesPageState::rows() const
{
    const QString own = m_dependencies.deviceId();
    QVariantList list;
    int index = 0;
    for (const Json& record : m_devices) {
        const DeviceRowTexts texts = deviceRowTexts(record);
        // The "current" entry compares an optional with a text: a record without a "device" text
        // never equals the own id, even if that id is empty.
        list.append(QVariantMap{
            {QStringLiteral("objectName"), QStringLiteral("device_row_") + QString::number(index++)},
            {QStringLiteral("name"), texts.name},
            {QStringLiteral("model"), texts.model},
            {QStringLiteral("platform"), texts.platform},
            {QStringLiteral("lastUsed"), texts.lastUsed},
            {QStringLiteral("current"), textField(record, "device") == own},
            {QStringLiteral("loading"), isLoading(record)},
        });
    }
    return list;
}

// Runs at every model change but loads only on the step from signed out to signed in. The first
// call while signed in sets m_needsRefresh, starts the load and clears it; the next one finds
// m_wasSignedIn true and stops, so the changes a load causes do not start another.
void DevicesPageState::refreshDevices()
{
    if (loginMode())
        return;
    UserModel* model = userModel();
    const bool signedIn = model && model->isLoggedIn();
    m_needsRefresh = m_needsRefresh || (!m_wasSignedIn && signedIn);
    m_wasSignedIn = signedIn;
    emit rowsChanged();
    if (!signedIn) {
        // Waits until after the frame because this can run inside the constructor, while the page
        // is still being built. The callback holds a copy of the context and does not need the
        // page.
        const NavigationContext context = m_context;
        addPostFrameCallback([context] { spawn(requireAccount(context, true)); });
        return;
    }
    // While another status request runs, m_needsRefresh stays set, so a later model change tries
    // again.
    if (!m_needsRefresh || refreshing())
        return;
    const AliveFlag alive = aliveFlag();
    QPointer<DevicesPageState> self(this);
    StatusRefreshOptions options;
    options.devices = true;
    options.onSuccess = [self, alive](const User& session) {
        if (!self || !alive)
            return;
        self->m_devices = session.tokens;
        emit self->rowsChanged();
    };
    options.onError = [self, alive](std::exception_ptr error) {
        if (self && alive)
            spawn(self->showUnbindError(std::move(error), true));
    };
    spawn(model->refreshUserStatus(std::move(options)));
    m_needsRefresh = false;
}

// Matches by id and not by row, since the list may have been replaced or shortened between the two
// calls that set and clear the mark.
void DevicesPageState::setLoading(const QString& id, bool loading)
{
    for (Json& record : m_devices) {
        if (idText(record) == id)
            record["loading"] = loading;
    }
    emit rowsChanged();
}

void DevicesPageState::unbind(int index)
{
    // The index comes from the view, so it is checked before it is used.
    if (index < 0 || index >= static_cast<int>(m_devices.size()))
        return;
    // The id is copied out now, as the row number may mean another device by the time the request
    // ends.
    const QString id = idText(m_devices[static_cast<std::size_t>(index)]);
    setLoading(id, true);
    spawn(unbindDevice(aliveFlag(), this, id));
    logUnbind();
}

QCoro::Task<void> DevicesPageState::unbindDevice(AliveFlag alive, DevicesPageState* self, QString id)
{
    // With a login callback the list stays as it is; only the mark is taken off once the sign-in
    // ends, and only if the page outlived it.
    if (self->m_login) {
        auto signingIn = self->m_login(id);
        co_await std::move(signingIn);
        if (alive)
            self->setLoading(id, false);
        co_return;
    }
    UserModel* model = self->userModel();
    if (!model)
        co_return;
    // Both callbacks write to this local through a reference into the coroutine's frame, so they
    // must run before the await below completes. It tells an answered request from one that ended
    // without calling either.
    bool answered = false;
    QPointer<DevicesPageState> guard(self);
    auto removing = model->removeDeviceToken(
        id, std::nullopt,
        [guard, alive, id, model, &answered](const User&) {
            answered = true;
            if (!guard || !alive)
                return;
            auto& devices = guard->m_devices;
            // The record goes before the count is taken: with three devices and one removed, the
            // session gets a deviceCount of 2. The session is changed as a copy and set back
            // through the model.
            std::erase_if(devices, [&id](const Json& record) { return idText(record) == id; });
            if (model->session()) {
                User session = *model->session();
                session.deviceCount = static_cast<qint64>(devices.size());
                model->setSession(std::move(session));
            }
            emit guard->rowsChanged();
        },
        [guard, alive, id, &answered](std::exception_ptr error) {
            answered = true;
            if (!guard || !alive)
                return;
            guard->setLoading(id, false);
            spawn(guard->showUnbindError(std::move(error), false));
        });
    co_await std::move(removing);
    // Dropped because another account call holds the session-change mark: the button
    // comes back.
    if (!answered && guard && alive)
        guard->setLoading(id, false);
}

// Called when the button is pressed, so the event counts attempts and not successful removals.
void DevicesPageState::logUnbind()
{
    const std::shared_ptr<AnalyticsService> analytics =
        m_dependencies.analytics ? m_dependencies.analytics() : nullptr;
    if (!analytics)
        return;
    spawn(analytics->logEvent(QStringLiteral("device_unbind"),
                              Json{{"type", loginMode() ? "max reached" : "user action"}}));
}

QCoro::Task<void> DevicesPageState::showUnbindError(std::exception_ptr error, bool afterLoad)
{
    // Taken before the dialog is awaited, because the page may be gone when the user closes it.
    const AliveFlag alive = aliveFlag();
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(0xFFF44336u);
    // A failed load shows the error's own message without a title; a failed unbind shows only the
    // fixed title.
    if (afterLoad)
        options.message = errorMessageOf(error).value_or(QString());
    else
        options.title = pageText("unbind_error_title");
    auto showing = showMessageDialog(m_context, std::move(options));
    (void)co_await std::move(showing);
    // Without a loaded list the page has nothing to offer, so it closes after the dialog, unless
    // it is the bottom of the stack. After a failed unbind it stays open.
    if (afterLoad && alive) {
        if (NavigatorStack* navigator = m_context.navigator(); navigator && navigator->canPop())
            navigator->pop();
    }
}

RoutePage buildDevicesPage(const NavigationContext& context, DevicesRouteArgs args)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/DevicesPage.qml"));
    page.state = std::make_unique<DevicesPageState>(context, std::move(args), DevicesPageState::fromServiceLocator());
    return page;
}

} // namespace velmor::app
