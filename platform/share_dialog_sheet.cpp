/*
 * Offers a text or a PNG picture in a small dialog and carries out the button pressed: copy to the
 * clipboard, or save as a file. Each share is a coroutine that opens its dialog, waits for it to
 * close and then reads the choice the button left in ShareDialog. One share runs at a time:
 * m_busy, held by a Busy object, turns others away, and m_open points to the dialog on screen so
 * that a refused call can raise it. Closing without a choice counts as dismissed, while files that
 * cannot be read, decoded or saved throw.
 */
#include "platform/share_dialog_sheet.h"

#include "app/foundation/files/whole_file.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroSignal>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velmor::platform {

namespace {

using engine::plugins::ShareLabels;
using engine::plugins::ShareOutcome;

enum class Choice { None, Copy, CopyImage, SaveAs };

// Widgets need a QApplication; with only a QGuiApplication or QCoreApplication, creating a QDialog
// would abort the process.
bool haveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The window the anchor is given in: the focused window, else the first one shown.
QWindow* anchorWindow()
{
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

// QRect::right() is the last column inside, hence the + 1. On a screen from 0 to 1919, a dialog
// 400 wide wanted at x = 1800 moves to 1920 - 400 = 1520. An invalid screen leaves the wanted
// point unchanged.
QPoint placedOnScreen(QPoint wanted, QSize size, const QRect& screen)
{
    if (!screen.isValid())
        return wanted;
    // A dialog larger than the screen keeps its top-left corner on it.
    const int x = std::max(screen.left(), std::min(wanted.x(), screen.right() + 1 - size.width()));
    const int y = std::max(screen.top(), std::min(wanted.y(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

namespace {

// The dialog is closed from inside its own signals, which resume the waiting share; it is
// deleted once they are done.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The click handlers capture `this`, so an object must stay at its address once it has buttons;
// the shares keep it as a local across their wait.
struct ShareDialog {
    std::unique_ptr<QDialog, LaterDelete> dialog{new QDialog()};
    Choice choice = Choice::None;

    explicit ShareDialog(const QString& title)
    {
        dialog->setWindowTitle(title);
        dialog->setObjectName(QStringLiteral("shareDialog"));
        auto* layout = new QVBoxLayout(dialog.get());
        layout->addWidget(new QLabel(title, dialog.get()));
        buttons = new QHBoxLayout();
        layout->addLayout(buttons);
    }

    void addButton(const QString& label, const char* name, Choice chosen)
    {
        auto* button = new QPushButton(label, dialog.get());
        button->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, dialog.get(), [this, chosen] {
            // Set before accept(), which emits finished and so resumes the share that reads it.
            choice = chosen;
            dialog->accept();
        });
    }

    void placeAt(const QRectF& anchor)
    {
        if (QWindow* window = anchorWindow()) {
            // Polished and sized first, so that frameSize() has a fitting size to keep on the
            // screen.
            dialog->ensurePolished();
            dialog->adjustSize();
            const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
            dialog->move(placedOnScreen(window->mapToGlobal(anchor.bottomLeft().toPoint()), dialog->frameSize(), screen));
        }
    }

    // Opens the dialog at the anchor; once shown it has its final size (the style's and the
    // frame's), and is placed again with it.
    void openAt(const QRectF& anchor)
    {
        placeAt(anchor);
        dialog->open();
        placeAt(anchor);
    }

    QHBoxLayout* buttons = nullptr;
};

QCoro::Task<void> untilClosed(QDialog* dialog)
{
    co_await qCoro(dialog, &QDialog::finished);
}

QCoro::Task<std::optional<QString>> askWhereToSave(QString title, QString suggestedPath)
{
    std::unique_ptr<QFileDialog, LaterDelete> chooser(
        new QFileDialog(nullptr, title, suggestedPath, QStringLiteral("PNG (*.png)")));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setFileMode(QFileDialog::AnyFile);
    chooser->setDefaultSuffix(QStringLiteral("png"));
    chooser->open();
    const int result = co_await qCoro(chooser.get(), &QFileDialog::finished);
    // Cancelling and an empty selection both give no path, which shareFile treats as a dismissal.
    if (result != QDialog::Accepted || chooser->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return chooser->selectedFiles().constFirst();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("the file cannot be read: " + file.errorString()).toStdString());
    return file.readAll();
}

// Failure is thrown, so shareFile reports Shared only once the file is written.
void saveCopy(const QByteArray& bytes, const QString& target)
{
    QString error;
    if (!app::saveWholeFile(target, bytes, std::nullopt, &error))
        throw std::runtime_error(("the file cannot be saved: " + error).toStdString());
}

} // namespace

ShareDialogSheet::ShareDialogSheet(FolderReader downloads, SaveChooser chooser)
    : m_downloads(std::move(downloads))
    , m_chooser(chooser ? std::move(chooser) : SaveChooser(askWhereToSave))
{
}

// Marks the sheet busy for the life of a local object, so that each way out of a share, a throw
// included, frees it again. It points back to the sheet, which must outlive its shares.
ShareDialogSheet::Busy::Busy(ShareDialogSheet& sheet)
    : m_sheet(&sheet)
{
    m_sheet->m_busy = true;
}

ShareDialogSheet::Busy::~Busy()
{
    m_sheet->m_busy = false;
}

// While the save dialog is up m_open is null, so a second call is then refused without raising
// anything.
bool ShareDialogSheet::refuseWhileBusy()
{
    if (!m_busy)
        return false;
    // The offer under way keeps the screen: its dialog comes to the front.
    if (m_open) {
        m_open->raise();
        m_open->activateWindow();
    }
    return true;
}

QCoro::Task<ShareOutcome> ShareDialogSheet::shareText(QString text, QRectF anchor, ShareLabels labels)
{
    if (!haveWidgets())
        co_return ShareOutcome::Unavailable;
    if (refuseWhileBusy())
        co_return ShareOutcome::Dismissed;
    // Taken before the first wait, so a call made while the dialog is open finds m_busy set.
    const Busy busy(*this);
    ShareDialog share(labels.textTitle);
    share.addButton(labels.copy, kCopyButton, Choice::Copy);
    share.openAt(anchor);
    m_open = share.dialog.get();
    auto closing = untilClosed(share.dialog.get());
    co_await std::move(closing);
    // Cleared before `share` ends and gives up its dialog, so refuseWhileBusy() does not reach a
    // deleted one.
    m_open = nullptr;
    if (share.choice != Choice::Copy)
        co_return ShareOutcome::Dismissed;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    co_return ShareOutcome::Shared;
}

QCoro::Task<ShareOutcome> ShareDialogSheet::shareFile(QString path, QString mimeType, QRectF anchor,
                                                      ShareLabels labels)
{
    if (!haveWidgets() || mimeType != QLatin1String("image/png"))
        co_return ShareOutcome::Unavailable;
    if (refuseWhileBusy())
        co_return ShareOutcome::Dismissed;
    // Read before the dialog opens, so that a file that cannot be offered fails at once.
    const QByteArray bytes = readFile(path);
    // Until the picture is copied or saved (the file dialog of "save as" included).
    const Busy busy(*this);
    ShareDialog share(labels.pictureTitle);
    share.addButton(labels.copyImage, kCopyImageButton, Choice::CopyImage);
    share.addButton(labels.saveAs, kSaveAsButton, Choice::SaveAs);
    share.openAt(anchor);
    m_open = share.dialog.get();
    auto closing = untilClosed(share.dialog.get());
    co_await std::move(closing);
    m_open = nullptr;
    if (share.choice == Choice::CopyImage) {
        // Decoded only for this choice; saving writes the bytes just as they were read. A failed
        // decoding leaves the clipboard as it was.
        const QImage image = QImage::fromData(bytes, "PNG");
        if (image.isNull())
            throw std::runtime_error("the file is not a PNG picture");
        QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
        co_return ShareOutcome::Shared;
    }
    if (share.choice != Choice::SaveAs)
        co_return ShareOutcome::Dismissed;
    // Without a reader, or a folder from it, the home folder is suggested: sharing /tmp/qr.png
    // then proposes qr.png there.
    const std::optional<QString> folder = m_downloads ? m_downloads() : std::nullopt;
    const QString suggested = QDir(folder.value_or(QDir::homePath())).filePath(QFileInfo(path).fileName());
    auto choosing = m_chooser(labels.saveAs, suggested);
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target)
        co_return ShareOutcome::Dismissed;
    // These bytes were read before the dialog opened, so the source file may be gone by now.
    saveCopy(bytes, *target);
    co_return ShareOutcome::Shared;
}

} // namespace velmor::platform
