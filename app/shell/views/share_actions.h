#pragma once
// Saving and sharing a captured picture (the posters, the backup card) and sharing a text,
// with the notices the user sees: a snack bar of at most four lines for a save, of at most
// six for a failed share, each for four seconds. A page that was closed meanwhile gets no
// notice; nothing here fails towards its caller.
#include "app/shell/views/image_capture.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>

#include "velmor/engine/plugins/share_sheet.h"

namespace velmor::app {

// The file type the share sheet gets for a picture.
inline constexpr const char* kPngMimeType = "image/png";

// The anchor of the share sheet in window coordinates: the rectangle of `view`, else of the
// app window's content; the first of the two laid out with a positive width and height, else
// the rectangle from 0, 0 to 1, 1.
[[nodiscard]] QRectF shareOriginRect(QQuickItem* view);

// The words of the sheet's own controls in the current language, handed with every offer.
[[nodiscard]] engine::plugins::ShareLabels shareSheetLabels();

// The platform's share sheet; none without one.
[[nodiscard]] engine::plugins::ShareSheet* shareSheet();

// Offers the text through the share sheet at `anchor`; Unavailable without a sheet or when
// it fails. Callers do not use the outcome.
QCoro::Task<engine::plugins::ShareOutcome> shareText(QString text, QRectF anchor);

// The translation of "poster_saved" with {{file}} = `fileName`.
[[nodiscard]] QString posterSavedMessage(const QString& fileName);

// Writes the key's picture into the downloads folder as `fileName`; then, while `page` lives,
// a snack bar with `successMessage` when a file was written (none when the message is empty),
// else with "image_save_fail_msg". The picture is captured at `pixelRatio`.
QCoro::Task<void> savePosterToDownloads(QPointer<QObject> page, QPointer<CaptureKey> key, QString fileName,
                                        QString successMessage, qreal pixelRatio = kPosterPixelRatio);

// Writes the key's picture into a private folder of its own under the temporary folder,
// offers it ("image/png") through the share sheet anchored at `shareOriginRect(origin)` and
// removes it again once the sheet has closed, whatever happened. Without a file, and when
// the sheet fails, a "share_fail_msg" snack bar (its {{detail}}: "render returned null", or
// the failure's text) while `page` lives.
QCoro::Task<void> sharePosterImage(QPointer<QObject> page, QPointer<QQuickItem> origin, QPointer<CaptureKey> key,
                                   QString fileName);

} // namespace velmor::app
