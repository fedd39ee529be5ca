#pragma once
// The image cache over a QNetworkDiskCache in a folder of the user's own (folders 0700,
// files 0600). Lives on the thread that made it; decoding runs on the thread pool. Every
// fetch is bounded on the app's clock, so that a host that stops answering holds none of
// its connections for long.
//
// Pictures from outside (ads, tours, logos, pictures in server HTML) load through the image cache
// (`DiskImageCache`, `platform/disk_image_cache.h`) under bounds of their own, timed on the app's
// clock: the answer must begin within 15 s of the request going out, no pause between its pieces
// may pass 15 s and the whole may take 60 s; a picture over 8 MiB, or decoding past 128 MiB, fails.
// A picture item gives up its load when it is gone or shows another address, so a host that stops
// answering holds none of its six connections for long. A failed load shows the failure look of its
// screen.
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QString>

#include <chrono>

#include "velmor/engine/plugins/image_cache.h"

namespace velmor::platform {

class DiskImageCache final : public engine::plugins::ImageCache {
public:
    // Bounds: the bytes of one picture, the bytes of the whole cache, and the size of a
    // decoded picture.
    static constexpr qint64 kMaxImageBytes = 8LL * 1024 * 1024;
    static constexpr qint64 kMaxCacheBytes = 64LL * 1024 * 1024;
    static constexpr int kDecodeLimitMiB = 128;
    // Bounds of one fetch: the answer's headers within kAnswerBound of the request going out
    // (the connection, its handshake and the server's start), then no pause between two
    // pieces longer than kStallBound, and the whole of it, waiting for a connection
    // included, within kTransferBound.
    static constexpr std::chrono::seconds kAnswerBound{15};
    static constexpr std::chrono::seconds kStallBound{15};
    static constexpr std::chrono::seconds kTransferBound{60};

    explicit DiskImageCache(QString folder, qint64 maxCacheBytes = kMaxCacheBytes);

    [[nodiscard]] QCoro::Task<bool> precache(QString url) override;
    [[nodiscard]] bool isCached(const QString& url) const override;
    [[nodiscard]] QCoro::Task<std::shared_ptr<const QImage>> load(QString url, Progress progress,
                                                                  QPointer<QObject> interest = {}) override;

    // The manager that reads through this cache (QML image loads share it).
    [[nodiscard]] QNetworkAccessManager& network()
    {
        open();
        return m_network;
    }
    [[nodiscard]] const QString& folder() const { return m_folder; }

private:
    class PrivateDiskCache;

    struct Fetched {
        QByteArray bytes;
        bool fromCache = false;
    };
    [[nodiscard]] QCoro::Task<std::optional<Fetched>> fetch(QUrl url, bool preferCache, Progress progress,
                                                            QPointer<QObject> interest);

    void open() const;

    QString m_folder;
    qint64 m_maxCacheBytes = kMaxCacheBytes;
    mutable bool m_opened = false;
    // The folder passed the private-folder check: pictures are kept there.
    mutable bool m_private = false;
    QNetworkAccessManager m_network;
    PrivateDiskCache* m_cache = nullptr;
};

// Whether the address may be fetched by the cache: http or https with a host.
[[nodiscard]] bool isFetchableImageUrl(const QUrl& url);

} // namespace velmor::platform
