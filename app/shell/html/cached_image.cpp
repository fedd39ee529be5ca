/*
 * Loads pictures through a shared cache, keeps each decoded one no larger than needed, and paints
 * it fitted to the item's box. A new source raises a generation number, drops the old picture and
 * starts a coroutine; after each wait the coroutine checks that the item still exists and the
 * generation is unchanged before it touches the item. The items share one byte counter, which
 * limits how large the next picture may be kept. Layout and fitting go by the picture's natural
 * size, so keeping a smaller copy does not move it.
 */
#include "app/shell/html/cached_image.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "app/foundation/async/spawn.h"
#include "velmor/engine/plugins/image_cache.h"

#include <QPainter>

#include <QFuture>
#include <QQuickWindow>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velmor::app {
namespace {

// Borrowed: nothing here deletes it. setSource tests it for null before it starts a fetch, and
// fetch relies on that test.
engine::plugins::ImageCache* g_cache = nullptr;
std::atomic<qint64> g_heldBytes{0};

qint64 bytesOf(const QImage& image)
{
    return image.sizeInBytes();
}

} // namespace

void setContentImageCache(engine::plugins::ImageCache* cache)
{
    g_cache = cache;
}

engine::plugins::ImageCache* contentImageCache()
{
    return g_cache;
}

CachedImage::CachedImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

CachedImage::~CachedImage()
{
    // Gives the picture's bytes back to the shared counter; otherwise the room for later pictures
    // would stay too small.
    hold(nullptr);
}

qint64 CachedImage::heldBytes()
{
    return g_heldBytes.load();
}

QSize CachedImage::keptSize(const QSize& natural, const QSizeF& bound, qint64 roomBytes)
{
    if (natural.isEmpty())
        return natural;
    // Starts at 1 and is only ever lowered, so a picture is never enlarged. Example: 4000x3000
    // with a bound of 2000x0 gets scale 0.5 and needs 12,000,000 bytes; with 3,000,000 left, the
    // scale is halved again and 1000x750 is kept.
    double scale = 1;
    if (bound.width() > 0)
        scale = std::min(scale, bound.width() / natural.width());
    if (bound.height() > 0)
        scale = std::min(scale, bound.height() / natural.height());
    // Four bytes a pixel.
    const double bytes = 4.0 * natural.width() * natural.height() * scale * scale;
    if (roomBytes <= 0)
        return {};
    // Bytes grow with the square of the scale, hence the root.
    if (bytes > static_cast<double>(roomBytes))
        scale *= std::sqrt(static_cast<double>(roomBytes) / bytes);
    const QSize kept(std::max(1, static_cast<int>(natural.width() * scale)),
                     std::max(1, static_cast<int>(natural.height() * scale)));
    // Raising a side to 1 pixel can pass the room again: 1000x1 with 400 bytes left becomes 316x1,
    // which needs 1264 bytes, so it counts as no room.
    if (4LL * kept.width() * kept.height() > roomBytes)
        return {};
    return kept;
}

void CachedImage::hold(std::shared_ptr<const QImage> image)
{
    // The old picture's bytes must come off before the pointer is replaced, as the size is read
    // from the picture itself.
    if (m_image)
        g_heldBytes -= bytesOf(*m_image);
    m_image = std::move(image);
    if (m_image)
        g_heldBytes += bytesOf(*m_image);
}

// Stores the bound without loading again: fetch reads it when a picture arrives, so a picture
// already held keeps its size.
void CachedImage::setSourceSize(const QSize& size)
{
    if (size == m_sourceSize)
        return;
    m_sourceSize = size;
    emit sourceSizeChanged();
}

qreal CachedImage::shareOf(qint64 received, qint64 total)
{
    if (total <= 0 || received < 0 || total < received)
        return -1;
    return static_cast<qreal>(received) / static_cast<qreal>(total);
}

void CachedImage::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Makes any fetch still waiting for the former source stale; it will end without touching the
    // item.
    ++m_generation;
    // Deleting this object clears the QPointer that was handed to the cache with the load.
    m_loadInterest.reset();
    hold(nullptr);
    m_naturalSize = QSize();
    setImplicitSize(0, 0);
    setProgress(-1);
    emit sourceChanged();
    update();
    if (m_source.isEmpty()) {
        setStatus(Status::Null);
        return;
    }
    if (!g_cache) {
        setStatus(Status::Error);
        return;
    }
    setStatus(Status::Loading);
    m_loadInterest = std::make_unique<QObject>();
    spawn(fetch(QPointer<CachedImage>(this), m_source, m_generation, QPointer<QObject>(m_loadInterest.get())));
}

// Static, with a QPointer in place of `this`, because the item may be deleted while the coroutine
// waits. The parameters are values, so they live in the coroutine's own frame.
QCoro::Task<void> CachedImage::fetch(QPointer<CachedImage> self, QString url, int generation, QPointer<QObject> interest)
{
    engine::plugins::ImageCache* cache = g_cache;
    auto loading = cache->load(
        std::move(url),
        [self, generation](qint64 received, qint64 total) {
            if (self && self->m_generation == generation)
                self->setProgress(shareOf(received, total));
        },
        std::move(interest));
    std::shared_ptr<const QImage> image = co_await std::move(loading);
    if (!self || self->m_generation != generation)
        co_return;
    // The generation still matches, so this is the interest object of the load that just ended,
    // not that of a newer one.
    self->m_loadInterest.reset();
    if (!image) {
        self->setStatus(Status::Error);
        co_return;
    }
    // Kept at the size it is drawn at (the bound asked for, else the item's own when it has
    // one), within what is left of the bound over all held pictures; made smaller off the
    // window's thread.
    const QSize natural = image->size();
    const qreal ratio = self->window() ? self->window()->effectiveDevicePixelRatio() : 1.0;
    const QSize asked = self->m_sourceSize;
    QSizeF bound = asked.width() > 0 || asked.height() > 0 ? QSizeF(asked) : QSizeF();
    // isEmpty() is also true when just one side is 0, so the asked sides are tested again: a
    // sourceSize of 200x0 remains a bound on the width and does not give way to the item's size.
    if (bound.isEmpty() && asked.width() <= 0 && asked.height() <= 0 && self->width() > 0 && self->height() > 0)
        bound = self->size();
    // The item's former picture was released in setSource, so it takes nothing from the room here.
    const QSize kept = keptSize(natural, bound * ratio, kMaxHeldBytes - g_heldBytes.load());
    if (kept.isEmpty()) {
        self->setStatus(Status::Error);
        co_return;
    }
    if (kept != natural) {
        std::shared_ptr<const QImage> whole = std::move(image);
        QFuture<QImage> scaling = QtConcurrent::run([whole, kept] {
            return whole->scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
        QImage smaller = co_await scaling;
        // The source may have changed, or the item gone, during the scaling as well.
        if (!self || self->m_generation != generation)
            co_return;
        image = std::make_shared<const QImage>(std::move(smaller));
    }
    self->hold(std::move(image));
    self->m_naturalSize = natural;
    self->setImplicitSize(natural.width(), natural.height());
    self->setStatus(Status::Ready);
    self->update();
}

void CachedImage::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void CachedImage::setProgress(qreal progress)
{
    // qFuzzyCompare does not work near 0; adding 2 moves the values from -1..1 to 1..3.
    if (qFuzzyCompare(progress + 2, m_progress + 2))
        return;
    m_progress = progress;
    emit progressChanged();
}

void CachedImage::setFit(const QString& fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    emit fitChanged();
    update();
}

QRectF CachedImage::fittedRect(const QString& fit, const QSizeF& image, const QSizeF& box)
{
    const QRectF whole(QPointF(0, 0), box);
    if (image.isEmpty() || box.isEmpty())
        return whole;
    // Example: a 400x200 picture in a 200x200 box has scales 0.5 and 1. "contain" draws 200x100 at
    // (0, 50); "cover" draws 400x200 at (-100, 0), and the painter cuts off what lies outside the
    // box.
    const double widthScale = box.width() / image.width();
    const double heightScale = box.height() / image.height();
    double scale = 0;
    if (fit == QLatin1String("contain"))
        scale = std::min(widthScale, heightScale);
    else if (fit == QLatin1String("cover"))
        scale = std::max(widthScale, heightScale);
    else if (fit == QLatin1String("fitWidth"))
        scale = widthScale;
    else if (fit == QLatin1String("fitHeight"))
        scale = heightScale;
    else if (fit == QLatin1String("none"))
        scale = 1;
    else if (fit == QLatin1String("scaleDown"))
        scale = std::min({1.0, widthScale, heightScale});
    else
        return whole;
    const QSizeF drawn = image * scale;
    return QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
}

void paintPictureInBox(QPainter* painter, const QImage& image, const QRectF& target, const QRectF& box, qreal radius)
{
    if (image.isNull() || target.isEmpty())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius <= 0) {
        painter->setClipRect(box);
        painter->drawImage(target, image);
        return;
    }
    // Filled as a brush, so that the rounded edge is smoothed like any other shape.
    painter->setRenderHint(QPainter::Antialiasing);
    QBrush brush(image);
    // Maps the pixels of the kept picture, which may be smaller than the natural size, onto the
    // target: points are scaled first, then moved.
    QTransform place;
    place.translate(target.x(), target.y());
    place.scale(target.width() / image.width(), target.height() / image.height());
    brush.setTransform(place);
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    QPainterPath picture;
    picture.addRect(target);
    // A textured brush repeats beyond its picture, so the shape is limited to the target;
    // otherwise "contain" would fill the empty bands with copies.
    painter->fillPath(rounded.intersected(picture), brush);
}

void CachedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void CachedImage::paint(QPainter* painter)
{
    if (m_status != Status::Ready || !m_image)
        return;
    const QRectF box(QPointF(0, 0), QSizeF(width(), height()));
    paintPictureInBox(painter, *m_image, fittedRect(m_fit, QSizeF(m_naturalSize), box.size()), box, m_radius);
}

} // namespace velmor::app
