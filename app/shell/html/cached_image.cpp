#include "app/shell/html/cached_image.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "app/foundation/async/spawn.h"
#include "velmor/engine/plugins/image_cache.h"

#include <QPainter>

#include <algorithm>
#include <QUrl>

namespace velmor::app {
namespace {

engine::plugins::ImageCache* g_cache = nullptr;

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
    ++m_generation;
    m_loadInterest.reset();
    m_image.reset();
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
    self->m_loadInterest.reset();
    if (!image) {
        self->setStatus(Status::Error);
        co_return;
    }
    self->m_image = std::move(image);
    self->setImplicitSize(self->m_image->width(), self->m_image->height());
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
    QTransform place;
    place.translate(target.x(), target.y());
    place.scale(target.width() / image.width(), target.height() / image.height());
    brush.setTransform(place);
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    QPainterPath picture;
    picture.addRect(target);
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
    paintPictureInBox(painter, *m_image, fittedRect(m_fit, QSizeF(m_image->size()), box.size()), box, m_radius);
}

} // namespace velmor::app
