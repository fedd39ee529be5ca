/*
 * Mirrors the page's coupon flags for the view and passes the user's actions to optional
 * callbacks. After construction the flags change only through setCouponState; the entry itself
 * manages just the applying flag, raised in apply and lowered in runApply.
 */
#include "app/store/screens/coupon_entry_state.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/app_context.h"

#include <exception>

namespace velmor::app {

void CouponCodeController::setText(const QString& text)
{
    // Setting the same text again stays silent, which ends the echo between a bound field and the
    // controller.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

CouponEntryState::CouponEntryState(bool expanded, bool rejected, bool accepted, CouponCodeController* controller,
                                   CouponEntryActions actions, std::optional<bool> tablet, QObject* parent)
    : QObject(parent)
    , m_expanded(expanded)
    , m_rejected(rejected)
    , m_accepted(accepted)
    , m_controller(controller)
    , m_actions(std::move(actions))
    , m_tablet(tablet.value_or(AppContext::isTablet()))
{
}

CouponEntryState::~CouponEntryState() = default;

void CouponEntryState::setCouponState(bool expanded, bool rejected, bool accepted)
{
    if (expanded == m_expanded && rejected == m_rejected && accepted == m_accepted)
        return;
    m_expanded = expanded;
    m_rejected = rejected;
    m_accepted = accepted;
    emit changed();
}

void CouponEntryState::toggle()
{
    if (m_actions.onToggle)
        m_actions.onToggle();
}

void CouponEntryState::edit(const QString& text)
{
    if (m_accepted)
        return;
    // The controller takes the text before the reset, so the page already sees the new code in
    // onReset.
    if (m_controller)
        m_controller->setText(text);
    if (m_rejected && m_actions.onReset)
        m_actions.onReset();
}

void CouponEntryState::apply()
{
    if (m_applying || !m_actions.onApply)
        return;
    // Raised before the callback starts, so a second press during validation is ignored.
    m_applying = true;
    emit applyingChanged();
    spawn(runApply(QPointer<CouponEntryState>(this), m_actions.onApply(std::nullopt)));
}

// Static with a guarded pointer, because the entry may be destroyed while the validation is
// awaited.
QCoro::Task<void> CouponEntryState::runApply(QPointer<CouponEntryState> self, QCoro::Task<void> applying)
{
    std::exception_ptr failure;
    try {
        co_await std::move(applying);
    } catch (...) {
        // Held back so that the button is released first; the error is then rethrown to the
        // spawner.
        failure = std::current_exception();
    }
    if (self) {
        self->m_applying = false;
        emit self->applyingChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void CouponEntryState::remove()
{
    if (m_actions.onRemove)
        m_actions.onRemove();
}

} // namespace velmor::app
