/*
 * Grabs a QML item into PNG bytes and, on request, writes them to a file. renderToPngFile settles
 * the file name and the folder first, then awaits getRenderedImage and only then writes, so an
 * unusable name or a missing folder costs no capture. Both coroutines report failure as an empty
 * optional after a debug log line, while runQuietly deals with actions that end in an exception.
 * The item is reached through a QPointer to the key, which holds a QPointer to the item, so either
 * may be gone when a capture starts and the result is then empty.
 */
#include "app/shell/views/image_capture.h"

#include "app/foundation/async/async_error.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/files/whole_file.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/telemetry/loggers.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/directories.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include <cmath>
#include <exception>

namespace velmor::app {

namespace {

// Gives withTimeout a task to wait on. The completer is taken by value, so the coroutine frame
// keeps its own copy while suspended.
QCoro::Task<void> untilReady(Completer<void> ready)
{
    co_await ready;
}

// Null when the environment has no plugin registry; the two folder functions turn that into an
// empty optional.
engine::plugins::Directories* directories()
{
    auto* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->plugin<engine::plugins::Directories>() : nullptr;
}

void logCapture(const char* place, const QString& what)
{
    logDebug(QString::fromLatin1(place) + QStringLiteral(": ") + what);
}

} // namespace

CaptureKey::CaptureKey(QObject* parent)
    : QObject(parent)
{
}

void CaptureKey::setBoundary(QQuickItem* boundary)
{
    // A destroyed item reads as null here, so setting null after the item has gone emits no
    // boundaryChanged.
    if (m_boundary == boundary)
        return;
    m_boundary = boundary;
    emit boundaryChanged();
}

QCoro::Task<std::optional<QByteArray>> getRenderedImage(QPointer<CaptureKey> key, qreal pixelRatio)
{
    QQuickItem* item = key ? key->boundary() : nullptr;
    if (!item || !item->window() || !item->isVisible() || item->width() <= 0 || item->height() <= 0) {
        logCapture("getRenderedImage", QStringLiteral("the poster is not on screen"));
        co_return std::nullopt;
    }
    // A ratio of zero, a negative one or NaN fails the comparison and falls back to 1.
    const qreal ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    // Rounded up so that a fractional size loses no edge: an item 100.3 wide at ratio 2 gives
    // ceil(200.6) = 201 pixels.
    const QSize size(static_cast<int>(std::ceil(item->width() * ratio)), static_cast<int>(std::ceil(item->height() * ratio)));
    const QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage(size);
    if (!grab) {
        logCapture("getRenderedImage", QStringLiteral("the item cannot be grabbed"));
        co_return std::nullopt;
    }
    Completer<void> ready;
    // Connected before the first suspension, so the signal cannot be missed. The lambda holds a
    // copy of the completer instead of a reference into this frame, which ends early on a timeout.
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, grab.data(), [ready]() mutable { ready.complete(); });
    // The window asked for a frame; a grab that no frame ever renders gives up.
    item->window()->update();
    auto waiting = withTimeout(untilReady(ready), kCaptureBound);
    // The item and the key may be destroyed during this wait, so neither is used after it; the
    // local shared pointer keeps the grab result alive.
    const bool rendered = co_await std::move(waiting);
    if (!rendered) {
        logCapture("getRenderedImage", QStringLiteral("no frame rendered the poster in time"));
        co_return std::nullopt;
    }
    QImage image = grab->image();
    if (image.isNull()) {
        logCapture("getRenderedImage", QStringLiteral("the grab gave no image"));
        co_return std::nullopt;
    }
    // Only marks the image with its ratio; the number of pixels stays as grabbed.
    image.setDevicePixelRatio(ratio);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Evaluated left to right: saving needs the open buffer, and empty output counts as a failure
    // even when save reports success.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty()) {
        logCapture("getRenderedImage", QStringLiteral("the image could not be encoded"));
        co_return std::nullopt;
    }
    co_return bytes;
}

// Filters first and strips the leading dots afterwards, because removing a character can expose a
// dot: "../my poster.png" becomes "..myposter.png" and then "myposter.png". No slash or backslash
// is kept, so the result names an entry directly in its folder. Characters outside the allowed
// ASCII set vanish without a replacement, so different names can end up equal.
QString safeFileName(const QString& name)
{
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
                             || u == u'_' || u == u'-';
        if (allowed)
            kept.append(c);
    }
    qsizetype dots = 0;
    while (dots < kept.size() && kept.at(dots) == u'.')
        ++dots;
    return kept.mid(dots);
}

QCoro::Task<std::optional<QString>> renderToPngFile(QPointer<CaptureKey> key, QString fileName,
                                                    std::optional<QString> folder, qreal pixelRatio)
{
    const QString name = safeFileName(fileName);
    if (name.isEmpty()) {
        logCapture("renderToPngFile", QStringLiteral("no usable file name"));
        co_return std::nullopt;
    }
    if (!folder)
        folder = temporaryFolder();
    if (!folder) {
        logCapture("renderToPngFile", QStringLiteral("no folder to write to"));
        co_return std::nullopt;
    }
    auto rendering = getRenderedImage(key, pixelRatio);
    const std::optional<QByteArray> bytes = co_await std::move(rendering);
    if (!bytes)
        co_return std::nullopt;
    const QString path = QDir(*folder).filePath(name);
    // Written beside the target and renamed over it once complete: a failure anywhere
    // leaves neither a partial file nor a damaged earlier one.
    QString error;
    // The file is given read and write permission for its owner only.
    if (!saveWholeFile(path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error)) {
        logCapture("renderToPngFile", error);
        co_return std::nullopt;
    }
    co_return path;
}

std::optional<QString> downloadsFolder()
{
    const auto* folders = directories();
    return folders ? folders->downloads() : std::nullopt;
}

std::optional<QString> temporaryFolder()
{
    const auto* folders = directories();
    return folders ? folders->temporary() : std::nullopt;
}

// Takes the task by value, so this frame owns it until it has finished. The catch-all also covers
// exceptions not derived from std::exception.
QCoro::Task<void> runQuietly(QCoro::Task<void> action)
{
    try {
        co_await action;
    } catch (...) {
        logDebug(QStringLiteral("runQuietly: ") + describeException(std::current_exception()));
    }
}

} // namespace velmor::app
