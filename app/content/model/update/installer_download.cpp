#include "app/content/model/update/installer_download.h"

#include "app/foundation/async/completer.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/files/whole_file.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/open_url.h"
#include "velmor/engine/encodable_value.h"
#include "velmor/engine/method_channel.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/directories.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace velmor::app {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;

// A folder of ours alone: a real folder (no link), owned by this user, mode 0700.
bool ownFolder(const QString& path)
{
    struct stat info{};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// What one download has seen so far, over all the replies of its redirects; the replies'
// signals and the timers write it.
struct DownloadRun {
    WholeFileWriter file;
    QCryptographicHash digest{QCryptographicHash::Sha256};
    qint64 received = 0;
    QString failure;
    // The reply under way: a redirect's, or the package's.
    QPointer<QNetworkReply> reply;
    // Where the reply under way redirects to, once its header said so.
    std::optional<QUrl> redirect;
    TimerHandle stall;
    // The bound on the whole download, from its start.
    std::chrono::milliseconds started = clock().elapsed();
    TimerHandle whole;
    // Completed when the reply under way has finished; made again for each reply.
    std::shared_ptr<Completer<void>> finished;

    explicit DownloadRun(const QString& path) : file(path) {}
};

void failRun(DownloadRun& run, const QString& why)
{
    if (run.failure.isEmpty())
        run.failure = why;
    if (run.reply)
        run.reply->abort();
}

void armStallTimer(const std::shared_ptr<DownloadRun>& run)
{
    std::weak_ptr<DownloadRun> weak = run;
    run->stall = clock().singleShot(kDownloadStallLimit, [weak] {
        if (const auto still = weak.lock())
            failRun(*still, QStringLiteral("no byte arrived for %1 s").arg(kDownloadStallLimit.count()));
    });
}

qint64 announcedSize(QNetworkReply* reply);

// Sets the bound on the whole download for the size known now: the announced one, or the
// bytes received when there is none (so a download of unknown size must keep the pace too).
void armWholeTimer(const std::shared_ptr<DownloadRun>& run)
{
    const qint64 announced = run->reply && !run->redirect ? announcedSize(run->reply) : -1;
    const std::chrono::milliseconds limit = downloadTimeLimit(std::max(announced, run->received));
    const std::chrono::milliseconds left = limit - (clock().elapsed() - run->started);
    std::weak_ptr<DownloadRun> weak = run;
    run->whole = clock().singleShot(std::max(left, std::chrono::milliseconds(0)), [weak, limit] {
        if (const auto still = weak.lock())
            failRun(*still, QStringLiteral("the download took longer than the %1 s its size allows")
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    });
}

void takeBytes(DownloadRun& run, QNetworkReply* reply)
{
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty())
        return;
    run.received += bytes.size();
    if (run.received > kMaxInstallerBytes) {
        failRun(run, QStringLiteral("the package is larger than the limit"));
        return;
    }
    run.digest.addData(bytes);
    // Each write is checked as it reaches the disk: a full disk fails the download at once.
    if (!run.file.write(bytes))
        failRun(run, QStringLiteral("the package could not be written: ") + run.file.errorString());
}

qint64 announcedSize(QNetworkReply* reply)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    bool known = false;
    const qint64 size = length.toLongLong(&known);
    return known && size >= 0 ? size : -1;
}

// The announced size when it counts the bytes received: none for a compressed answer, whose
// length is that of the compressed bytes.
qint64 identityLength(QNetworkReply* reply)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    return encoding.isEmpty() || encoding == "identity" ? announcedSize(reply) : -1;
}

// Where a redirect's answer sends the download (resolved against the link it answered), or
// none for an answer that is no redirect. Its type, length and body (an HTML page, as most
// servers send) say nothing of the package at its end, so they are never judged.
std::optional<QUrl> redirectTarget(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const QByteArray location = reply->rawHeader("Location").trimmed();
    if (location.isEmpty())
        return std::nullopt;
    return reply->url().resolved(QUrl::fromEncoded(location));
}

bool isWebPage(QNetworkReply* reply)
{
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
    return type.startsWith(QLatin1String("text/html")) || type.startsWith(QLatin1String("application/xhtml+xml"));
}

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

QString textOfBlock(const char* key)
{
    const Json& block = RemoteConfig::updateInfo();
    const auto it = block.find(key);
    if (it == block.end() || it->is_null())
        return QString();
    return textForm(*it);
}

} // namespace

std::chrono::milliseconds downloadTimeLimit(qint64 bytes)
{
    const qint64 size = std::clamp<qint64>(bytes, 0, kMaxInstallerBytes);
    return kDownloadTimeGrace + std::chrono::milliseconds((size * 1000 + kSlowestDownloadRate - 1) / kSlowestDownloadRate);
}

void DownloadCancel::cancel()
{
    m_cancelled = true;
    if (m_abort)
        m_abort();
}

std::optional<QString> updateDownloadFolder()
{
    auto* plugins = serviceEnvironment().plugins;
    auto* directories = plugins ? plugins->plugin<engine::plugins::Directories>() : nullptr;
    const std::optional<QString> data = directories ? directories->applicationSupport() : std::nullopt;
    if (!data)
        return std::nullopt;
    const QString folder = QDir(*data).filePath(QStringLiteral("updates"));
    if (!QFileInfo::exists(folder))
        (void)QDir().mkdir(folder, kOwnerOnlyFolder);
    if (!ownFolder(folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> installerPath()
{
    const std::optional<QString> folder = updateDownloadFolder();
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(QString::fromLatin1(kInstallerFileName));
}

namespace {

// Starts the request for `url` as the run's reply under way, its signals joined to the run.
void requestPart(QNetworkAccessManager& manager, const std::shared_ptr<DownloadRun>& run, const QUrl& url,
                 const DownloadProgress& progress)
{
    // Redirects are followed here, one reply each, not by Qt (which, after more than one, mixes
    // the header fields of the replies): only the last reply is the package.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    run->reply = reply;
    run->redirect.reset();
    run->finished = std::make_shared<Completer<void>>();
    // The bytes wait in this buffer, not in an unbounded one, until they are written out.
    reply->setReadBufferSize(kReadBufferBytes);
    // The size as the answer announces it (-1: unknown); too large a size fails at once, and
    // so does a web page (a site's error page answered with 200 is no package). A redirect is
    // not judged: its target is kept and its body never read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, run] {
        if (std::optional<QUrl> target = redirectTarget(reply)) {
            run->redirect = std::move(target);
            reply->abort();
            return;
        }
        if (announcedSize(reply) > kMaxInstallerBytes)
            failRun(*run, QStringLiteral("the package is larger than the limit"));
        else if (isWebPage(reply))
            failRun(*run, QStringLiteral("the answer is a web page, not a package"));
        else
            armWholeTimer(run);
    });
    // Progress is reported per arrival: the reply's own progress signal is throttled and
    // would leave a stalled download's last bytes unreported.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, run, progress] {
        if (run->redirect)
            return;
        armStallTimer(run);
        takeBytes(*run, reply);
        if (run->failure.isEmpty() && announcedSize(reply) < 0)
            armWholeTimer(run);
        if (run->failure.isEmpty() && progress)
            progress(run->received, announcedSize(reply));
    });
    // Resumed from the event loop, never inside the reply's own signal (an abort from a
    // handler above finishes it at once, and the resumed run deletes the reply's manager).
    std::weak_ptr<Completer<void>> finished = run->finished;
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [finished] {
            if (const auto done = finished.lock())
                done->complete();
        },
        Qt::QueuedConnection);
    armStallTimer(run);
}

} // namespace

QCoro::Task<void> downloadInstaller(QString link, QString path, std::optional<QString> sha256, DownloadProgress progress,
                                    std::shared_ptr<DownloadCancel> cancel)
{
    // Nothing of an earlier package stays at the path, whatever becomes of this one.
    QFile::remove(path);
    const QUrl url(link);
    if (cancel && cancel->cancelled())
        throw InstallerDownloadError("the download was cancelled");
    if (!isHttps(url))
        throw InstallerDownloadError("the link is not an https link");
    auto run = std::make_shared<DownloadRun>(path);
    if (!run->file.open(kOwnerOnlyFile))
        throw InstallerDownloadError("the package file could not be made: " + run->file.errorString().toStdString());

    // A fresh client with default options; the bounds are the stall, time and size limits.
    QNetworkAccessManager manager;
    armWholeTimer(run);
    if (cancel) {
        std::weak_ptr<DownloadRun> weak = run;
        cancel->setAbort([weak] {
            if (const auto still = weak.lock())
                failRun(*still, QStringLiteral("the download was cancelled"));
        });
    }
    QUrl current = url;
    for (int redirects = 0;; ++redirects) {
        requestPart(manager, run, current, progress);
        auto finishing = run->finished->future();
        co_await std::move(finishing);
        QNetworkReply* reply = run->reply;
        if (!reply || !run->failure.isEmpty() || !run->redirect)
            break;
        current = *run->redirect;
        run->reply = nullptr;
        reply->deleteLater();
        if (!isHttps(current)) {
            run->failure = QStringLiteral("a redirect left https");
            break;
        }
        if (redirects + 1 > kMaxDownloadRedirects) {
            run->failure = QStringLiteral("more than %1 redirects").arg(kMaxDownloadRedirects);
            break;
        }
    }
    if (cancel)
        cancel->setAbort({});
    run->stall.cancel();
    run->whole.cancel();
    if (QNetworkReply* reply = run->reply) {
        if (reply->error() == QNetworkReply::NoError && run->failure.isEmpty())
            takeBytes(*run, reply);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (run->failure.isEmpty() && reply->error() != QNetworkReply::NoError)
            // Qt's error text names the whole link, query included: the code is enough.
            run->failure = QStringLiteral("the download failed with network error %1").arg(int(reply->error()));
        else if (run->failure.isEmpty() && (status < 200 || status > 299))
            run->failure = QStringLiteral("the download was answered with status %1").arg(status);
        else if (const qint64 length = identityLength(reply); run->failure.isEmpty() && length >= 0 && run->received != length)
            run->failure = QStringLiteral("the package ended after %1 of its %2 bytes").arg(run->received).arg(length);
        run->reply = nullptr;
        reply->deleteLater();
    } else if (run->failure.isEmpty()) {
        run->failure = QStringLiteral("the download ended without an answer");
    }
    if (run->failure.isEmpty() && sha256 && !sha256->trimmed().isEmpty()
        && QString::fromLatin1(run->digest.result().toHex()) != sha256->trimmed().toLower())
        run->failure = QStringLiteral("the package does not match its digest");
    if (!run->failure.isEmpty()) {
        run->file.cancel();
        QFile::remove(path);
        throw InstallerDownloadError(run->failure.toStdString());
    }
    if (!run->file.commit()) {
        QFile::remove(path);
        throw InstallerDownloadError("the package could not be saved: " + run->file.errorString().toStdString());
    }
}

QCoro::Task<void> invokeInAppUpdate(QString path)
{
    engine::BinaryMessenger* messenger = serviceEnvironment().appMessenger;
    if (!messenger)
        throw InstallerHandOverError("no runner to hand the installer to");
    engine::MethodChannel channel(*messenger, kInAppUpdateChannel);
    engine::EncodableMap arguments;
    arguments.set("installerPath", path.toStdString());
    auto calling = withTimeout(channel.invokeMethod(kInAppUpdateMethod, engine::EncodableValue(std::move(arguments))),
                               kInstallAnswerLimit);
    const std::optional<engine::MethodEnvelope> answer = co_await std::move(calling);
    if (!answer)
        throw InstallerHandOverError("the runner did not answer");
    if (answer->kind == engine::MethodEnvelope::Kind::Error)
        throw InstallerHandOverError("the runner answered " + answer->error.code);
    if (answer->kind == engine::MethodEnvelope::Kind::NotImplemented)
        throw InstallerHandOverError("nothing serves the update channel");
}

QCoro::Task<void> installUpdate(QString path)
{
    auto invoking = invokeInAppUpdate(std::move(path));
    co_await std::move(invoking);
}

QCoro::Task<void> downloadAndInstallUpdate(QObject* owner, UpdateProgressSink* sink, QString link,
                                           std::shared_ptr<DownloadCancel> cancel)
{
    const QPointer<QObject> alive(owner);
    // A cancelled run tells nothing more: the one who cancelled it has left.
    const auto report = [&alive, sink, &cancel](UpdateStep step) {
        if (alive && !(cancel && cancel->cancelled()))
            sink->failStep(step);
    };
    // 1.
    const std::optional<QString> path = installerPath();
    if (!path) {
        logDebug("Update: no download folder for the installer");
        report(UpdateStep::PreparePath);
        co_return;
    }
    // 2.
    const QString digest = textOfBlock("sha256");
    DownloadProgress progress = [alive, sink](qint64 received, qint64 total) {
        if (alive)
            sink->reportProgress(received, total);
    };
    logDebug(LogMessage(QStringLiteral("Update: downloading ") + reportedLink(link)));
    bool downloaded = false;
    try {
        auto downloading = downloadInstaller(link, *path, digest.isEmpty() ? std::nullopt : std::optional<QString>(digest),
                                             std::move(progress), cancel);
        co_await std::move(downloading);
        downloaded = true;
    } catch (const std::exception& error) {
        logDebug(LogMessage(QStringLiteral("Update: download failed: ") + QString::fromStdString(error.what())));
    }
    if (!downloaded) {
        report(UpdateStep::Download);
        co_return;
    }
    if (!alive || (cancel && cancel->cancelled()))
        co_return;
    sink->reportDownloaded();
    // 3.
    bool installed = false;
    try {
        auto installing = installUpdate(*path);
        co_await std::move(installing);
        installed = true;
    } catch (const std::exception& error) {
        logDebug(LogMessage(QStringLiteral("Update: installation failed: ") + QString::fromStdString(error.what())));
    }
    if (!installed)
        report(UpdateStep::Install);
    else if (alive)
        sink->reportInstalled();
}

} // namespace velmor::app
