#pragma once
// A network picture drawn through the app's image cache: loads `source` (http or https),
// reports the share received so far, and paints the decoded picture into its box by its fit
// ("fill" by default). Nothing is painted while it loads or when it failed. A load the item
// no longer wants (its source changed, or the item is gone) is given up.
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmor::engine::plugins {
class ImageCache;
}

namespace velmor::app {

// Draws `image` at `target` (its fitted place) inside `box`, cut at the box; with a positive
// `radius` the box's corners are rounded and smoothed.
void paintPictureInBox(QPainter* painter, const QImage& image, const QRectF& target, const QRectF& box, qreal radius);

// The cache the pictures load through; set by the content room's install function. None:
// every picture fails.
void setContentImageCache(engine::plugins::ImageCache* cache);
[[nodiscard]] engine::plugins::ImageCache* contentImageCache();

class CachedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    // How the picture fills the box: "fill" (stretched), "contain", "cover", "fitWidth",
    // "fitHeight", "none" or "scaleDown"; any other name is "fill". Centred, cut at the box.
    Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY fitChanged)
    // Rounds the box's corners by this radius; 0 (the default) keeps them square.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The most size the picture is kept at once loaded, in the item's pixels (times the
    // screen's ratio); a side of 0 bounds nothing. Unset: the item's own size when it has one
    // as the picture arrives, else the picture's own. The implicit size stays the picture's own.
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged)

public:
    enum class Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit CachedImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString& source);
    [[nodiscard]] Status status() const { return m_status; }
    // Received bytes over the total while the total is known and not below what arrived;
    // -1 otherwise (an indeterminate share).
    [[nodiscard]] qreal progress() const { return m_progress; }

    // The share shown for `received` of `total` bytes (total -1: unknown).
    [[nodiscard]] static qreal shareOf(qint64 received, qint64 total);

    [[nodiscard]] QString fit() const { return m_fit; }
    void setFit(const QString& fit);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] QSize sourceSize() const { return m_sourceSize; }
    void setSourceSize(const QSize& size);

    // The bytes all pictures held by these items take together, and their bound: a picture
    // that would pass it is kept smaller, to what is left (none left: it fails).
    static constexpr qint64 kMaxHeldBytes = 192LL * 1024 * 1024;
    [[nodiscard]] static qint64 heldBytes();
    // The size of the picture as held (empty while none is).
    [[nodiscard]] QSize heldSize() const { return m_image ? m_image->size() : QSize(); }
    // The size a picture of `natural` size is kept at for a bound of `bound` (a side of 0
    // bounds nothing) when `roomBytes` are left of kMaxHeldBytes; empty: no room.
    [[nodiscard]] static QSize keptSize(const QSize& natural, const QSizeF& bound, qint64 roomBytes);
    ~CachedImage() override;
    // Where a picture of `image` size is drawn in a box of `box` size by `fit`.
    [[nodiscard]] static QRectF fittedRect(const QString& fit, const QSizeF& image, const QSizeF& box);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void statusChanged();
    void progressChanged();
    void fitChanged();
    void radiusChanged();
    void sourceSizeChanged();

private:
    static QCoro::Task<void> fetch(QPointer<CachedImage> self, QString url, int generation, QPointer<QObject> interest);
    void setStatus(Status status);
    void setProgress(qreal progress);
    void hold(std::shared_ptr<const QImage> image);

    QString m_source;
    Status m_status = Status::Null;
    qreal m_progress = -1;
    QString m_fit = QStringLiteral("fill");
    qreal m_radius = 0;
    std::shared_ptr<const QImage> m_image;
    // The picture's own size, which the item lays out and fits by.
    QSize m_naturalSize;
    QSize m_sourceSize;
    int m_generation = 0;
    // Lives as long as the current load is wanted.
    std::unique_ptr<QObject> m_loadInterest;
};

} // namespace velmor::app
