#pragma once
// The installer of an update: downloaded over https into the app's own owner-only folder,
// checked against the digest the update block gives, and handed to the runner, whose
// privileged helper installs it. Each step reports to an UpdateProgressSink (the update
// popup's state), which turns a failure into the popup's failed state.
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmor::app {

// The three steps of the download and installation that can fail.
enum class UpdateStep {
    PreparePath, // finding the download folder and forming the installer path
    Download,    // downloading the package
    Install,     // handing the package to the runner for installation
};

// What the download and installation tell the one who shows them.
class UpdateProgressSink {
public:
    virtual ~UpdateProgressSink() = default;
    // Bytes received so far and the whole size, -1 while unknown.
    virtual void reportProgress(qint64 received, qint64 total) = 0;
    virtual void failStep(UpdateStep step) = 0;
    // The runner's helper has installed the package.
    virtual void reportInstalled() = 0;
    // The package is downloaded whole; the hand-over begins (it can no longer be cancelled).
    virtual void reportDownloaded() {}
};

// The channel and method the runner installs through.
inline constexpr const char* kInAppUpdateChannel = "com.zorvane.app/inAppUpdate";
inline constexpr const char* kInAppUpdateMethod = "inAppUpdate";
// The package's file name in the download folder.
inline constexpr const char* kInstallerFileName = "velmor_mac.pkg";
// A package larger than this is refused while it arrives.
inline constexpr qint64 kMaxInstallerBytes = qint64(2) << 30;
// What the download holds in memory before it is written out: the rest waits in the network.
inline constexpr qint64 kReadBufferBytes = qint64(1) << 20;
// A download redirected more often than this fails (a loop, say).
inline constexpr int kMaxDownloadRedirects = 20;
// A download that receives no byte for this long fails.
inline constexpr std::chrono::seconds kDownloadStallLimit{60};
// A download that does not end within kDownloadTimeGrace plus the time its size takes at
// kSlowestDownloadRate (bytes a second) fails as a stall does: a server that sends a byte now
// and then never trips the stall limit, but cannot keep the popup busy for ever.
inline constexpr std::chrono::minutes kDownloadTimeGrace{5};
inline constexpr qint64 kSlowestDownloadRate = 64 * 1024;
// The whole time a download of `bytes` may take.
[[nodiscard]] std::chrono::milliseconds downloadTimeLimit(qint64 bytes);
// The runner answers every call once: when it must first install its helper, only after
// that installation (its bound is 120 seconds, the user's approval through the system's
// authentication dialog included) and then the helper's 40 seconds. Only an answer that has
// not come after both, and a margin, fails the installation, so the popup can always be
// closed and never reports a failure while the runner still works on the package.
inline constexpr std::chrono::seconds kInstallAnswerLimit{120 + 40 + 10};

// A failed download, with the reason for the debug log.
class InstallerDownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed hand-over: the runner's error answer, or none at all.
class InstallerHandOverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The app's own download folder for installers: "updates" in the app's data folder, made
// (and kept) owner-only; none when there is no data folder or it cannot be made so.
[[nodiscard]] std::optional<QString> updateDownloadFolder();
// The folder's path and the package's name; none without the folder.
[[nodiscard]] std::optional<QString> installerPath();

using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Lets the one who started a download end it: after cancel() the download fails at once (or,
// not yet started, as soon as it starts), and nothing is left at its path.
class DownloadCancel {
public:
    void cancel();
    [[nodiscard]] bool cancelled() const { return m_cancelled; }
    // What cancel() does to the download under way; set by the download while it runs.
    void setAbort(std::function<void()> abort) { m_abort = std::move(abort); }

private:
    bool m_cancelled = false;
    std::function<void()> m_abort;
};

// Downloads `link` to `path`. Only https links are fetched (redirects that leave https are
// refused); the bytes go, as they arrive, to a temporary file beside `path` that replaces it
// only once the download is complete (as long as its Content-Length says, when it gives one)
// and, when `sha256` is given, matches that digest (hexadecimal, any case). An HTML answer is
// no package. Redirects (at most kMaxDownloadRedirects) are followed one reply each, and only
// the reply that ends the chain is judged (its type, its length, its bytes): a redirect's own
// answer, often an HTML page, is not the package. Fails after
// kDownloadStallLimit without a byte, after downloadTimeLimit of the size (the announced one,
// else what has arrived), beyond kMaxInstallerBytes, and when `cancel` is cancelled; on any
// failure nothing is left at `path`. Throws InstallerDownloadError.
QCoro::Task<void> downloadInstaller(QString link, QString path, std::optional<QString> sha256, DownloadProgress progress,
                                    std::shared_ptr<DownloadCancel> cancel = nullptr);

// Calls "inAppUpdate" {"installerPath": path} on the runner's update channel. Any answer
// without an error is a success; an error answer, no runner on the channel, or no answer
// within kInstallAnswerLimit throws InstallerHandOverError.
QCoro::Task<void> invokeInAppUpdate(QString path);
QCoro::Task<void> installUpdate(QString path);

// The three stages over `sink`, each failure ending the run with the stage's failStep:
// the installer path, the download of `link` (with the update block's "sha256"), the
// hand-over. Nothing is reported once `owner` is gone, nor after `cancel` was cancelled (the
// download then ends and nothing is handed over). A complete download is reported with
// reportDownloaded; a hand-over the runner answers without an error (its helper installed the
// package) ends with reportInstalled.
QCoro::Task<void> downloadAndInstallUpdate(QObject* owner, UpdateProgressSink* sink, QString link,
                                           std::shared_ptr<DownloadCancel> cancel = nullptr);

} // namespace velmor::app
