/*
 * Turns the account model's remaining time and data into the card's texts and flags. Each model
 * notification runs read(), which picks one of three cases: whole days, a running countdown, or
 * expired. During the last day tick() counts m_remaining down between readings. Both paths end in
 * expire(), which starts the dialog coroutine, and in switchTunnelOff(). m_dialogPending and the
 * stored order id keep the dialog from repeating.
 */
#include "app/account/screens/remaining_time_view_state.h"

#include "app/shell/views/texts_notifier.h"
#include "app/account/model/remaining_data.h"

#include "app/account/screens/plan_expired_dialog.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/shared_views.h"

namespace velmor::app {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
constexpr qint64 kSecondsPerDay = 86'400;

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// Negative time counts as zero. 3725 seconds give "1:02:05": 3725 / 3600 is 1, 62 % 60 is 2 and
// 3725 % 60 is 5.
QString clockText(std::chrono::seconds remaining)
{
    const qint64 total = std::max<qint64>(0, remaining.count());
    return QString::number(total / 3600) + QLatin1Char(':') + twoDigits(total / 60 % 60) + QLatin1Char(':')
        + twoDigits(total % 60);
}

// l10n-keys: days_display days_display_plus day_unit
QString remainingTimeText(std::chrono::microseconds remaining)
{
    // The division drops the part day: 36 hours are 1 day with a plus, 48 hours are 2 days without
    // one, and 23 hours fall through to the clock text.
    const qint64 days = remaining.count() / kMicrosPerDay;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    if (days < 1)
        return clockText(seconds);
    const ShellSeams& seams = shellSeams();
    const QString text = seams.translateFirst({QStringLiteral("days_display_plus"), QStringLiteral("days_display")});
    PlaceholderValues values;
    values.insert(QStringLiteral("days"), QString::number(days));
    values.insert(QStringLiteral("day_unit"), seams.translate(QStringLiteral("day_unit"), std::nullopt));
    values.insert(QStringLiteral("day_plus"),
                  seconds.count() % kSecondsPerDay != 0 ? QStringLiteral("+") : QString());
    return seams.fillPlaceholders ? seams.fillPlaceholders(text, values) : text;
}

RemainingTimeViewState::Dependencies RemainingTimeViewState::fromServiceLocator(NavigationContext context)
{
    Dependencies dependencies;
    dependencies.connection = serviceLocator().getIfReady<ConnectionController>();
    dependencies.secureStore = serviceLocator().getIfReady<SecureStore>();
    dependencies.context = std::move(context);
    dependencies.iconAbove = currentBrandStyle().isBrello();
    return dependencies;
}

RemainingTimeViewState::RemainingTimeViewState(Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_dependencies(std::move(dependencies))
{
    if (UserModel* model = userModel())
        addListener(connect(model, &UserModel::changed, this, &RemainingTimeViewState::read));
    addListener(connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, this,
                        &RemainingTimeViewState::retranslate));
    read();
}

void RemainingTimeViewState::retranslate()
{
    // The texts kept from the last reading are made again in the new language; the
    // countdown's clock text has no words.
    if (m_remaining.count() / kMicrosPerDay >= 1)
        m_timeText = remainingTimeText(m_remaining);
    m_dataLeftText = remainingDataText(userModel());
    emit changed();
}

// Disposing must happen in this destructor: once the base destructor runs, a virtual call no
// longer reaches this class's onDispose.
RemainingTimeViewState::~RemainingTimeViewState()
{
    dispose();
}

void RemainingTimeViewState::onDispose()
{
    m_countdown.cancel();
}

UserModel* RemainingTimeViewState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

bool RemainingTimeViewState::hostAnswered() const
{
    return m_dependencies.hostAnswered ? m_dependencies.hostAnswered() : ApiHosts::hostAnswered();
}

void RemainingTimeViewState::switchTunnelOff()
{
    // Without a host answer the tunnel is left alone. Repeated calls do no harm to a tunnel that
    // is down, as the controller's command returns early then.
    if (hostAnswered() && m_dependencies.connection)
        spawn(m_dependencies.connection->disconnectAndWait());
}

void RemainingTimeViewState::read()
{
    if (!mounted())
        return;
    const UserModel* model = userModel();
    // No model counts as no time left, so the expired case runs; expire() then finds no order id
    // and shows no dialog.
    m_remaining = model ? model->remainingTime() : 0us;
    m_dataLeftText = remainingDataText(model);
    // Exhaustion is judged from the finished text, so this literal must stay equal to what
    // remainingDataText gives for no data.
    m_dataExhausted = m_dataLeftText == QLatin1String("0 B");
    if (m_dataExhausted)
        switchTunnelOff();

    if (m_remaining.count() / kMicrosPerDay >= 1) {
        m_timeText = remainingTimeText(m_remaining);
        m_timeExpired = false;
        m_countdown.cancel();
    } else if (m_remaining >= 1s) {
        // A running timer is not restarted, which keeps its one-second rhythm; the next tick
        // counts on from the new m_remaining.
        if (!m_countdown.isActive()) {
            m_timeText = clockText(std::chrono::duration_cast<std::chrono::seconds>(m_remaining));
            m_timeExpired = false;
            m_countdown = clock().repeating(1s, [this] { tick(); }, this);
        }
    } else {
        m_timeText = QStringLiteral("0:00:00");
        expire();
        m_countdown.cancel();
        switchTunnelOff();
    }

    // The face is forced only when exactly one of the two has run out. If both or neither have,
    // the face last shown stays, including one picked with toggleFace().
    if (!m_timeExpired && m_dataExhausted)
        m_showingData = true;
    else if (m_timeExpired && !m_dataExhausted)
        m_showingData = false;
    emit changed();
}

void RemainingTimeViewState::tick()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_remaining);
    // Expiry comes one tick after the text reaches zero. From 2.5 s the ticks show 0:00:01, then
    // 0:00:00, and the third one expires; the half second is dropped by the first.
    if (seconds < 1s) {
        m_countdown.cancel();
        expire();
        m_showingData = false;
        emit changed();
        switchTunnelOff();
        return;
    }
    m_remaining = seconds - 1s;
    m_timeText = clockText(seconds - 1s);
    emit changed();
}

void RemainingTimeViewState::expire()
{
    m_timeExpired = true;
    const UserModel* model = userModel();
    const std::optional<QString> oid = model && model->session() ? model->session()->oid : std::nullopt;
    // Without an order id there is nothing to remember the dialog by, so none is shown.
    if (m_dialogPending || !oid || oid->isEmpty())
        return;
    spawn(showExpiry(aliveFlag(), QPointer<RemainingTimeViewState>(this), *oid, model->isLoggedIn()));
}

// Static, with its own copies of what it needs, because the view may go away at each co_await;
// self is checked again before every use after one.
QCoro::Task<void> RemainingTimeViewState::showExpiry(AliveFlag alive, QPointer<RemainingTimeViewState> self,
                                                     QString oid, bool loggedIn)
{
    const std::shared_ptr<SecureStore> store = self->m_dependencies.secureStore;
    std::optional<QString> last;
    if (store) {
        auto reading = store->read(QString::fromLatin1(kLastOidKey));
        last = co_await std::move(reading);
    }
    // The pending flag is tested again because several readings may have started this coroutine
    // while the store was being read. Only the first to get here goes on.
    if (!alive || !self || last == oid || self->m_dialogPending)
        co_return;
    self->m_dialogPending = true;
    auto waiting = delay(kDialogDelay);
    co_await std::move(waiting);
    // A view that went away during the delay has stored nothing, so the same order can still bring
    // up the dialog in a later view.
    if (!alive || !self)
        co_return;
    const NavigationContext context = self->m_dependencies.context;
    auto dialog = self->m_dependencies.showExpiredDialog;
    auto showing = dialog ? dialog(context, loggedIn) : planExpiredDialog(context, loggedIn);
    const RouteValue answer = co_await std::move(showing);
    // Stored before the alive check, so an answered dialog is remembered for its order even when
    // the view has gone meanwhile.
    if (store)
        spawn(store->write(QString::fromLatin1(kLastOidKey), oid));
    if (!alive || !self)
        co_return;
    self->m_dialogPending = false;
    followPlanExpiredAnswer(answer, context);
}

void RemainingTimeViewState::toggleFace()
{
    m_showingData = !m_showingData;
    emit changed();
}

} // namespace velmor::app
