#pragma once
// How the in-app update popup's state follows the download and installation: the
// percentage while the package downloads, the failed state when a step fails (the failure
// text, the dismiss button, and on the first failure only the web download page opened once
// by the view), and the installed state (its text and the dismiss button); while the package
// downloads, the cancel button.
#include "app/content/model/update/installer_download.h"
#include "app/foundation/time/clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

// The translation key of a failed step.
[[nodiscard]] QString updateStepErrorKey(UpdateStep step);

class UpdatePopupState : public QObject, public UpdateProgressSink {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // The failure text, translated; empty while nothing failed.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString errorKey READ errorKeyText NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel CONSTANT)
    // While the 30-second timer runs (until it fires or a failure stops it).
    Q_PROPERTY(bool timerPending READ timerActive NOTIFY changed)
    // The package is installed: the popup says so and offers only its dismiss button.
    Q_PROPERTY(bool installed READ installed NOTIFY changed)
    // While the package downloads: the popup offers its cancel button.
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)

public:
    static constexpr std::chrono::seconds kTimerPeriod{30};

    // `onTimer` is what the popup's 30-second timer does when it fires (the popup's own
    // business), before the state tells its views; the timer starts with the state.
    explicit UpdatePopupState(std::function<void()> onTimer = {}, QObject* parent = nullptr);
    ~UpdatePopupState() override;
    Q_DISABLE_COPY_MOVE(UpdatePopupState)

    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] const std::optional<QString>& errorKey() const { return m_errorKey; }
    [[nodiscard]] QString errorKeyText() const { return m_errorKey.value_or(QString()); }
    [[nodiscard]] QString errorText() const;
    // None until the first failure; true until the view has opened the page once.
    [[nodiscard]] const std::optional<bool>& openDownloadPage() const { return m_openDownloadPage; }
    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] bool installed() const { return m_installed; }
    [[nodiscard]] bool downloading() const { return !m_downloaded && !m_finished; }
    [[nodiscard]] QString cancelLabel() const;
    [[nodiscard]] bool timerActive() const { return m_timer.isActive(); }
    [[nodiscard]] QString dismissLabel() const;

    // A progress report: received / total x 100 when the total is known (not -1).
    void reportProgress(qint64 received, qint64 total) override;
    // A failed step: the timer stops; the error key, finished and (on the first failure)
    // the open-download-page flag change in one update.
    void failStep(UpdateStep step) override;
    // The installation ended well: the timer stops, "update_ota_installed" is shown with the
    // dismiss button; the download page is not opened.
    void reportInstalled() override;
    // The download is complete: the cancel button goes (the hand-over cannot be taken back).
    void reportDownloaded() override;

    // For the view's build: true exactly once after the first failure (the view then opens
    // the web download page); the flag becomes false.
    Q_INVOKABLE bool takeOpenDownloadPage();

signals:
    void changed();

private:
    double m_progress = 0.0;
    std::optional<QString> m_errorKey;
    std::optional<bool> m_openDownloadPage;
    bool m_finished = false;
    bool m_installed = false;
    bool m_downloaded = false;
    TimerHandle m_timer;
};

} // namespace velmor::app
