#pragma once
// Turning a drawn part of the window into a PNG file. A view marks the item to capture by
// handing it to a CaptureKey that its page owns; the page's save and share actions find the
// item through the key, grab it at a pixel ratio of their choice (posters at 2, so that
// their QR codes still read when the picture is scaled down; the backup card at 1), encode
// it as PNG and write it whole beside the target, so that a failed write (a full disk
// included) leaves no partial file and a second save replaces the first in one step.
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace velmor::app {

// The pixel ratio posters are captured at.
inline constexpr qreal kPosterPixelRatio = 2.0;
// How long a capture may wait for the window to render the grab.
inline constexpr std::chrono::milliseconds kCaptureBound{5000};

// The key of a capture boundary: the page owns it, the view sets the item it draws.
class CaptureKey : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* boundary READ boundary WRITE setBoundary NOTIFY boundaryChanged)

public:
    explicit CaptureKey(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(CaptureKey)

    // None once the item is gone.
    [[nodiscard]] QQuickItem* boundary() const { return m_boundary.data(); }
    void setBoundary(QQuickItem* boundary);

signals:
    void boundaryChanged();

private:
    QPointer<QQuickItem> m_boundary;
};

// The PNG bytes of the key's item grabbed at `pixelRatio`, transparent where the item draws
// nothing; none when the key has no item, the item is not shown in a window, or the grab
// fails or takes longer than kCaptureBound (each logged with "getRenderedImage: ").
QCoro::Task<std::optional<QByteArray>> getRenderedImage(QPointer<CaptureKey> key, qreal pixelRatio);

// `name` as it may stand as a file name in a folder: only [A-Za-z0-9._-] kept, leading dots
// dropped; the empty text when nothing is left.
[[nodiscard]] QString safeFileName(const QString& name);

// Captures the key's item and writes it to the folder (the temporary folder when none is
// given) under `fileName` made safe. The path of the file written, or none when nothing was
// captured, there is no folder or writing failed ("renderToPngFile: " in the log); a failed
// write leaves nothing at the path, and an earlier file there stays until the new one is
// complete.
QCoro::Task<std::optional<QString>> renderToPngFile(QPointer<CaptureKey> key, QString fileName,
                                                    std::optional<QString> folder = std::nullopt,
                                                    qreal pixelRatio = kPosterPixelRatio);

// The platform's downloads and temporary folders; none without the directories plugin or
// when the platform has no such folder.
[[nodiscard]] std::optional<QString> downloadsFolder();
[[nodiscard]] std::optional<QString> temporaryFolder();

// Runs the action and drops any failure it ends with (logged), so that a save or share
// started from a tap never reaches the app's error guard.
QCoro::Task<void> runQuietly(QCoro::Task<void> action);

} // namespace velmor::app
