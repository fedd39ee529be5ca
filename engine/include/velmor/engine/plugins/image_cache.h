#pragma once

#include <functional>
#include <memory>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class QImage;

namespace velmor::engine::plugins {

// The app's one cache of network pictures: fetched once over http(s), kept on disk between
// runs, looked up without a download, decoded away from the UI thread.
class ImageCache {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.ImageCache";

    // Bytes received so far and the total; the total is -1 while it is not known.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    virtual ~ImageCache() = default;

    // Fetches the picture into the cache unless it is there already. True when the cache
    // holds a picture that decodes afterwards; false for any failure.
    [[nodiscard]] virtual QCoro::Task<bool> precache(QString url) = 0;

    // Whether the cache holds the address. Reads the cache's own records only; never sends
    // a request.
    [[nodiscard]] virtual bool isCached(const QString& url) const = 0;

    // The decoded picture, from the cache or else fetched (and kept); null on any failure
    // (not http(s), refused, over the bounds, not a picture, no answer in time). `progress`
    // hears the download. With an `interest`, the load is given up (null) as soon as that
    // object is destroyed, and its connection freed.
    [[nodiscard]] virtual QCoro::Task<std::shared_ptr<const QImage>> load(QString url, Progress progress,
                                                                          QPointer<QObject> interest = {}) = 0;
};

} // namespace velmor::engine::plugins
