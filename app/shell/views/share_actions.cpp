/*
 * Saves a captured picture to the downloads folder, or hands a picture or a text to the platform's
 * share sheet, and reports to the user through the snack bar queue. The picture flows render to a
 * PNG file first and go on only with the file that came back. Since they suspend while rendering
 * and sharing, they hold the page, origin and capture key as QPointers and look at the page again
 * before showing a notice. Failures of the sheet arrive as exceptions and end here as a log line,
 * plus a notice for pictures.
 */
#include "app/shell/views/share_actions.h"

#include "app/foundation/async/async_error.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/snack_bar.h"
#include "velmor/engine/plugin_registry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <stdexcept>

// l10n-keys: poster_saved image_save_fail_msg share_fail_msg
// l10n-keys: share_sheet_title share_sheet_copy share_sheet_picture_title share_sheet_copy_image
// l10n-keys: share_sheet_save_as

namespace velmor::app {

namespace {

using namespace std::chrono_literals;
using engine::plugins::ShareOutcome;

constexpr int kSaveNoticeLines = 4;
constexpr int kShareFailureLines = 6;

std::optional<QRectF> laidOutRect(QQuickItem* item)
{
    // An item without a window has no scene to map into, and one without area gives the sheet
    // nothing to point at; both make the caller try its next choice.
    if (!item || !item->window() || item->width() <= 0 || item->height() <= 0)
        return std::nullopt;
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QQuickItem* appWindowContent()
{
    // Takes the first visible Quick window in the application's list; other kinds of window are
    // skipped by the cast.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible())
            return quick->contentItem();
    }
    return nullptr;
}

QString translated(const QString& key, const PlaceholderValues& args = {})
{
    const QString text = shellSeams().translate(key, std::nullopt);
    return args.isEmpty() ? text : shellSeams().fillPlaceholders(text, args);
}

void notify(const QString& text, int maxLines)
{
    SnackBarRequest request;
    request.text = text;
    request.duration = 4000ms;
    request.maxLines = maxLines;
    (void)snackBarQueue().show(std::move(request));
}

void notifyShareFailure(const QString& detail)
{
    notify(translated(QStringLiteral("share_fail_msg"), {{QStringLiteral("detail"), detail}}), kShareFailureLines);
}

} // namespace

engine::plugins::ShareLabels shareSheetLabels()
{
    engine::plugins::ShareLabels labels;
    labels.textTitle = translated(QStringLiteral("share_sheet_title"));
    labels.copy = translated(QStringLiteral("share_sheet_copy"));
    labels.pictureTitle = translated(QStringLiteral("share_sheet_picture_title"));
    labels.copyImage = translated(QStringLiteral("share_sheet_copy_image"));
    labels.saveAs = translated(QStringLiteral("share_sheet_save_as"));
    return labels;
}

QRectF shareOriginRect(QQuickItem* view)
{
    if (const auto rect = laidOutRect(view))
        return *rect;
    // A view that has a window but no size yet falls back to that window's content, not to another
    // window's. Only a null or windowless view leads to the search through the application's
    // windows.
    QQuickItem* content = view && view->window() ? view->window()->contentItem() : appWindowContent();
    if (const auto rect = laidOutRect(content))
        return *rect;
    return QRectF(0, 0, 1, 1);
}

engine::plugins::ShareSheet* shareSheet()
{
    auto* plugins = serviceEnvironment().plugins;
    // Null both when the environment has no plugin registry and when the registry has no share
    // sheet, so callers need a single test.
    return plugins ? plugins->plugin<engine::plugins::ShareSheet>() : nullptr;
}

QCoro::Task<ShareOutcome> shareText(QString text, QRectF anchor)
{
    auto* sheet = shareSheet();
    if (!sheet)
        co_return ShareOutcome::Unavailable;
    try {
        auto sharing = sheet->shareText(std::move(text), anchor, shareSheetLabels());
        const ShareOutcome outcome = co_await std::move(sharing);
        co_return outcome;
    } catch (...) {
        // The exception stops here; control then reaches the last co_return, which gives the same
        // outcome as a missing sheet.
        logDebug(QStringLiteral("shareText: ") + describeException(std::current_exception()));
    }
    co_return ShareOutcome::Unavailable;
}

QString posterSavedMessage(const QString& fileName)
{
    return translated(QStringLiteral("poster_saved"), {{QStringLiteral("file"), fileName}});
}

QCoro::Task<void> savePosterToDownloads(QPointer<QObject> page, QPointer<CaptureKey> key, QString fileName,
                                        QString successMessage, qreal pixelRatio)
{
    // Stays false both without a downloads folder and when rendering gives no file, so both cases
    // end in the same failure message.
    bool saved = false;
    if (const std::optional<QString> folder = downloadsFolder()) {
        auto writing = renderToPngFile(key, fileName, *folder, pixelRatio);
        const std::optional<QString> file = co_await std::move(writing);
        saved = file.has_value();
    }
    // The page may have been destroyed during the wait, which clears the QPointer. A file that was
    // written stays; only the notice is dropped.
    if (!page)
        co_return;
    const QString message = saved ? successMessage : translated(QStringLiteral("image_save_fail_msg"));
    if (!message.isEmpty())
        notify(message, kSaveNoticeLines);
}

QCoro::Task<void> sharePosterImage(QPointer<QObject> page, QPointer<QQuickItem> origin, QPointer<CaptureKey> key,
                                   QString fileName)
{
    // Measured before the first wait, because the origin item may be gone by the time the picture
    // is rendered.
    const QRectF anchor = shareOriginRect(origin.data());
    // The shared copy keeps its plain name for whoever receives it, in a folder of this
    // user's alone, so that nothing planted in the shared temporary folder is written through.
    std::optional<QTemporaryDir> privateFolder;
    // QTemporaryDir replaces the six X characters with random ones, so each share gets a folder of
    // its own.
    if (const std::optional<QString> temporary = temporaryFolder())
        privateFolder.emplace(QDir(*temporary).filePath(QStringLiteral("velmor-share-XXXXXX")));
    std::optional<QString> file;
    // The folder is invalid when it could not be created; file then stays empty, as it does
    // without a temporary folder or after a failed render.
    if (privateFolder && privateFolder->isValid()) {
        auto writing = renderToPngFile(key, fileName, privateFolder->path());
        file = co_await std::move(writing);
    }
    if (!file) {
        if (page)
            notifyShareFailure(QStringLiteral("render returned null"));
        // Leaving here destroys privateFolder, which removes the folder from disk.
        co_return;
    }
    // Kept outside the try block so that the clean-up below runs after success and failure alike,
    // before the notice is shown.
    std::optional<QString> failure;
    try {
        auto* sheet = shareSheet();
        // Thrown so that a missing sheet takes the same path as a failing one: log, clean-up,
        // notice.
        if (!sheet)
            throw std::runtime_error("no share sheet");
        // The outcome is dropped; only an exception counts as a failure here.
        auto sharing = sheet->shareFile(*file, QString::fromLatin1(kPngMimeType), anchor, shareSheetLabels());
        (void)co_await std::move(sharing);
    } catch (...) {
        failure = describeException(std::current_exception());
        logDebug(QStringLiteral("sharePosterImage: ") + *failure);
    }
    // The copy lives only while the sheet is open; a failing removal changes nothing.
    (void)QFile::remove(*file);
    // Destroying the QTemporaryDir deletes the folder with whatever is still in it.
    privateFolder.reset();
    if (failure && page)
        notifyShareFailure(*failure);
}

} // namespace velmor::app
