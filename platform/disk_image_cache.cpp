#include "platform/disk_image_cache.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/foundation/time/clock.h"
#include "platform/image_decode.h"
#include "platform/private_files.h"

#include <unistd.h>

namespace velmor::platform {

// Every file the disk cache writes is brought to 0600 once written (the cache makes its
// files itself); the top folder is 0700, so nothing is readable by others meanwhile.
class DiskImageCache::PrivateDiskCache final : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    void insert(QIODevice* device) override
    {
        QNetworkDiskCache::insert(device);
        QDirIterator files(cacheDirectory(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QFileInfo info = files.fileInfo();
            const auto wanted = info.isDir() ? kOwnerOnlyFolder : kOwnerOnlyFile;
            if (QFile::permissions(path) != wanted)
                QFile::setPermissions(path, wanted);
        }
    }
};

bool isFetchableImageUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

DiskImageCache::DiskImageCache(QString folder, qint64 maxCacheBytes)
    : m_folder(std::move(folder))
{
    m_cache = new PrivateDiskCache(&m_network);
    m_maxCacheBytes = maxCacheBytes;
    m_network.setCache(m_cache);
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// The folder is made on first use, so that registering the plugin touches no disk. Pictures
// are kept only in a folder of the user's own, as every other folder of the client: one an
// older run left open to others is closed now, and one that still fails the check (another
// user's, a link, under a folder others may write to) is not used at all; pictures are then
// fetched each time and never written.
void DiskImageCache::open() const
{
    if (m_opened)
        return;
    m_opened = true;
    if (!makePrivatePath(m_folder))
        return;
    const QFileInfo info(m_folder);
    if (!info.isSymLink() && info.ownerId() == ::getuid() && QFile::permissions(m_folder) != kOwnerOnlyFolder)
        QFile::setPermissions(m_folder, kOwnerOnlyFolder);
    if (!isPrivateFolder(m_folder))
        return;
    m_private = true;
    m_cache->setCacheDirectory(m_folder);
    m_cache->setMaximumCacheSize(m_maxCacheBytes);
}

bool DiskImageCache::isCached(const QString& url) const
{
    const QUrl address(url);
    if (!isFetchableImageUrl(address))
        return false;
    open();
    return m_private && m_cache->metaData(address).isValid();
}

QCoro::Task<std::optional<DiskImageCache::Fetched>> DiskImageCache::fetch(QUrl url, bool preferCache,
                                                                           Progress progress,
                                                                           QPointer<QObject> interest)
{
    open();
    QNetworkRequest request(url);
    // A kept picture is used as it is, however old: pictures at an address do not change.
    const bool kept = m_private && preferCache && m_cache->metaData(url).isValid();
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         kept ? QNetworkRequest::AlwaysCache : QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, m_private);
    QPointer<QNetworkReply> reply = m_network.get(request);
    QNetworkReply* awaited = reply.data();
    bool overBound = false;
    // Each bound aborts the fetch, which frees its connection for the next picture; from the
    // event loop, so that no timer or signal is ended from inside itself.
    const auto giveUp = [awaited] { QMetaObject::invokeMethod(awaited, &QNetworkReply::abort, Qt::QueuedConnection); };
    // The answer's bound runs from when the request starts on a connection (a new one's
    // connecting, or an open one's sending), so that a request waiting for one (the host's
    // others are busy) is not given up meanwhile; the whole bound runs from the start.
    app::TimerHandle pause;
    const app::TimerHandle whole = app::clock().singleShot(kTransferBound, giveUp, awaited);
    const auto awaitAnswer = [&pause, giveUp, awaited] {
        if (!pause.isActive())
            pause = app::clock().singleShot(kAnswerBound, giveUp, awaited);
    };
    QObject::connect(awaited, &QNetworkReply::socketStartedConnecting, awaited, awaitAnswer);
    QObject::connect(awaited, &QNetworkReply::requestSent, awaited, awaitAnswer);
    QObject::connect(awaited, &QNetworkReply::metaDataChanged, awaited, [&overBound, &pause, giveUp, r = awaited] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxImageBytes) {
            overBound = true;
            r->abort();
            return;
        }
        pause = app::clock().singleShot(kStallBound, giveUp, r);
    });
    QObject::connect(awaited, &QNetworkReply::downloadProgress, awaited,
                     [&overBound, &pause, giveUp, progress, r = awaited](qint64 received, qint64 total) {
                         if (received > kMaxImageBytes) {
                             overBound = true;
                             r->abort();
                             return;
                         }
                         pause = app::clock().singleShot(kStallBound, giveUp, r);
                         if (progress)
                             progress(received, total);
                     });
    // The one who wanted the picture is gone: so is the fetch.
    if (interest)
        QObject::connect(interest.data(), &QObject::destroyed, awaited, giveUp);
    co_await awaited;
    pause.cancel();
    std::optional<Fetched> result;
    if (!reply)
        co_return result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!overBound && reply->error() == QNetworkReply::NoError && status == 200) {
        Fetched fetched;
        fetched.bytes = reply->readAll();
        fetched.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        if (fetched.bytes.size() <= kMaxImageBytes)
            result = std::move(fetched);
    }
    if (!result)
        m_cache->remove(url);
    reply->deleteLater();
    co_return result;
}

QCoro::Task<std::shared_ptr<const QImage>> DiskImageCache::load(QString url, Progress progress, QPointer<QObject> interest)
{
    const QUrl address(url);
    std::shared_ptr<const QImage> none;
    const bool wanted = !interest.isNull();
    const auto stillWanted = [&interest, wanted] { return !wanted || !interest.isNull(); };
    if (!isFetchableImageUrl(address))
        co_return none;
    // A kept entry that no longer decodes is dropped and fetched once more from the network.
    for (int round = 0; round < 2; ++round) {
        auto fetching = fetch(address, round == 0, progress, interest);
        const std::optional<Fetched> fetched = co_await std::move(fetching);
        if (!fetched || !stillWanted())
            co_return none;
        const QByteArray bytes = fetched->bytes;
        QFuture<QImage> decoding = QtConcurrent::run([bytes] { return decodeImageBytes(bytes, kDecodeLimitMiB); });
        const QImage image = co_await decoding;
        if (!stillWanted())
            co_return none;
        if (!image.isNull())
            co_return std::make_shared<const QImage>(image);
        m_cache->remove(address);
        if (!fetched->fromCache)
            co_return none;
    }
    co_return none;
}

QCoro::Task<bool> DiskImageCache::precache(QString url)
{
    if (isCached(url))
        co_return true;
    auto loading = load(std::move(url), {});
    const std::shared_ptr<const QImage> image = co_await std::move(loading);
    co_return image != nullptr;
}

} // namespace velmor::platform
