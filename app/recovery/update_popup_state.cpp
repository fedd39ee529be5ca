#include "app/recovery/update_popup_state.h"

#include "app/shell/router/shell_seams.h"

#include <utility>

namespace velmor::app {

// l10n-keys: update_ota_error, update_ota_download_error, update_ota_install_error, update_ota_installed, popup_dismiss, cancel
QString updateStepErrorKey(UpdateStep step)
{
    switch (step) {
    case UpdateStep::PreparePath:
        return QStringLiteral("update_ota_error");
    case UpdateStep::Download:
        return QStringLiteral("update_ota_download_error");
    case UpdateStep::Install:
        return QStringLiteral("update_ota_install_error");
    }
    return QStringLiteral("update_ota_error");
}

UpdatePopupState::UpdatePopupState(std::function<void()> onTimer, QObject* parent)
    : QObject(parent)
{
    m_timer = clock().singleShot(
        kTimerPeriod,
        [this, onTimer = std::move(onTimer)] {
            if (onTimer)
                onTimer();
            emit changed();
        },
        this);
}

UpdatePopupState::~UpdatePopupState() = default;

QString UpdatePopupState::errorText() const
{
    return m_errorKey ? shellSeams().translate(*m_errorKey, std::nullopt) : QString();
}

QString UpdatePopupState::dismissLabel() const
{
    return shellSeams().translate(QStringLiteral("popup_dismiss"), std::nullopt);
}

QString UpdatePopupState::cancelLabel() const
{
    return shellSeams().translate(QStringLiteral("cancel"), std::nullopt);
}

void UpdatePopupState::reportDownloaded()
{
    m_downloaded = true;
    emit changed();
}

void UpdatePopupState::reportProgress(qint64 received, qint64 total)
{
    // A server that gives no size leaves the ring where it is; a zero size would divide by
    // zero, so it is treated the same way.
    if (total == -1 || total == 0)
        return;
    m_progress = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    emit changed();
}

void UpdatePopupState::failStep(UpdateStep step)
{
    m_timer.cancel();
    if (!m_openDownloadPage)
        m_openDownloadPage = true;
    m_errorKey = updateStepErrorKey(step);
    // A download that failed has no package to show as complete, even when all its bytes came
    // (a digest that does not match, a body shorter than its length).
    if (step == UpdateStep::Download)
        m_progress = 0;
    m_finished = true;
    emit changed();
}

void UpdatePopupState::reportInstalled()
{
    // The client is updated on this machine (its package is installed in place, and the next
    // start runs it): there is nothing left to wait for, so the popup can be closed.
    m_timer.cancel();
    m_installed = true;
    m_errorKey = QStringLiteral("update_ota_installed");
    m_finished = true;
    emit changed();
}

bool UpdatePopupState::takeOpenDownloadPage()
{
    if (m_openDownloadPage != std::optional<bool>(true))
        return false;
    m_openDownloadPage = false;
    return true;
}

} // namespace velmor::app
