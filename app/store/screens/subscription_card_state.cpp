/*
 * Turns the user's session into the values the card shows. A change of the user model runs
 * onDependenciesChanged, which rereads data, points and time left and decides whether a minute
 * timer is needed; between readings tick carries the time left on by itself.
 */
#include "app/store/screens/subscription_card_state.h"

#include "app/account/model/remaining_data.h"
#include "app/account/model/user_model.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"

namespace velmor::app {

namespace {

constexpr std::chrono::seconds kCountdownFrom{3600};
constexpr std::chrono::seconds kLastTick{61};

} // namespace

SubscriptionCardState::SubscriptionCardState(Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
{
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &SubscriptionCardState::onDependenciesChanged));
    // The first reading is made by hand, since the signal only reports later changes; without a
    // user it leaves 0 points and no time left.
    onDependenciesChanged();
}

SubscriptionCardState::~SubscriptionCardState()
{
    m_countdown.cancel();
    dispose();
}

void SubscriptionCardState::onDependenciesChanged()
{
    const UserModel* user = m_deps.userModel();
    m_dataText = remainingDataText(user);
    // Compares the display text, so this depends on remainingDataText writing an empty allowance
    // exactly as "0 B".
    m_dataWarning = m_dataText == QLatin1String("0 B");
    m_points = user && user->session() ? user->session()->point : 0;
    m_remaining = user ? user->remainingTime() : std::chrono::microseconds(0);

    // A timer already running is kept, so repeated account changes don't push its next tick back;
    // only the time left is refreshed.
    if (m_remaining >= std::chrono::seconds(1) && m_remaining < kCountdownFrom && !countingDown()) {
        m_expiryWarning = false;
        m_countdown = clock().repeating(kTick, [this] { tick(); }, this);
    } else if (m_remaining < std::chrono::seconds(1)) {
        m_expiryWarning = true;
        m_countdown.cancel();
    }
    // Exactly one warning brings its side to the front; with both or neither, the side chosen by
    // toggle stays.
    if (!m_expiryWarning && m_dataWarning)
        m_showingData = true;
    else if (m_expiryWarning && !m_dataWarning)
        m_showingData = false;
    emit changed();
}

void SubscriptionCardState::tick()
{
    // With 120 s left, the first tick leaves 60 and the second finds 60 < 61 and ends the
    // countdown, right at 120 s. A limit of 60 would take one tick more.
    if (std::chrono::duration_cast<std::chrono::seconds>(m_remaining) < kLastTick) {
        m_countdown.cancel();
        m_expiryWarning = true;
        emit changed();
        return;
    }
    m_remaining -= kTick;
}

QString SubscriptionCardState::endText(const char* format) const
{
    const UserModel* user = m_deps.userModel();
    if (!user || !user->session() || !user->session()->endTime)
        return QString();
    return user->session()->endTime->toLocal().toQDateTime().toString(QString::fromLatin1(format));
}

QString SubscriptionCardState::expiryDate() const
{
    return endText("yyyy-MM-dd ");
}

QString SubscriptionCardState::expiryTime() const
{
    return endText("HH:mm");
}

void SubscriptionCardState::toggle()
{
    m_showingData = !m_showingData;
    emit changed();
}

void SubscriptionCardState::openPoints()
{
    m_deps.openShare();
}

} // namespace velmor::app
