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
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <stdexcept>

namespace velmor::platform {

namespace {

using engine::plugins::ShareOutcome;

enum class Choice { None, Copy, CopyImage, SaveAs };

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

// The dialog is closed from inside its own signals, which resume the waiting share; it is
// deleted once they are done.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};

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
            choice = chosen;
            dialog->accept();
        });
    }

    void placeAt(const QRectF& anchor)
    {
        if (QWindow* window = anchorWindow())
            dialog->move(window->mapToGlobal(anchor.bottomLeft().toPoint()));
    }

    QHBoxLayout* buttons = nullptr;
};

QCoro::Task<void> untilClosed(QDialog* dialog)
{
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
}

QCoro::Task<std::optional<QString>> askWhereToSave(QString suggestedPath)
{
    std::unique_ptr<QFileDialog, LaterDelete> chooser(
        new QFileDialog(nullptr, QStringLiteral("Save as"), suggestedPath, QStringLiteral("PNG image (*.png)")));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setFileMode(QFileDialog::AnyFile);
    chooser->setDefaultSuffix(QStringLiteral("png"));
    chooser->open();
    const int result = co_await qCoro(chooser.get(), &QFileDialog::finished);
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

QCoro::Task<ShareOutcome> ShareDialogSheet::shareText(QString text, QRectF anchor)
{
    if (!haveWidgets())
        co_return ShareOutcome::Unavailable;
    ShareDialog share(QStringLiteral("Share"));
    share.addButton(QStringLiteral("Copy"), kCopyButton, Choice::Copy);
    share.placeAt(anchor);
    m_open = share.dialog.get();
    auto closing = untilClosed(share.dialog.get());
    co_await std::move(closing);
    m_open = nullptr;
    if (share.choice != Choice::Copy)
        co_return ShareOutcome::Dismissed;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    co_return ShareOutcome::Shared;
}

QCoro::Task<ShareOutcome> ShareDialogSheet::shareFile(QString path, QString mimeType, QRectF anchor)
{
    if (!haveWidgets() || mimeType != QLatin1String("image/png"))
        co_return ShareOutcome::Unavailable;
    // Read before the dialog opens, so that a file that cannot be offered fails at once.
    const QByteArray bytes = readFile(path);
    ShareDialog share(QStringLiteral("Share picture"));
    share.addButton(QStringLiteral("Copy image"), kCopyImageButton, Choice::CopyImage);
    share.addButton(QStringLiteral("Save as"), kSaveAsButton, Choice::SaveAs);
    share.placeAt(anchor);
    m_open = share.dialog.get();
    auto closing = untilClosed(share.dialog.get());
    co_await std::move(closing);
    m_open = nullptr;
    if (share.choice == Choice::CopyImage) {
        const QImage image = QImage::fromData(bytes, "PNG");
        if (image.isNull())
            throw std::runtime_error("the file is not a PNG picture");
        QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
        co_return ShareOutcome::Shared;
    }
    if (share.choice != Choice::SaveAs)
        co_return ShareOutcome::Dismissed;
    const std::optional<QString> folder = m_downloads ? m_downloads() : std::nullopt;
    const QString suggested = QDir(folder.value_or(QDir::homePath())).filePath(QFileInfo(path).fileName());
    auto choosing = m_chooser(suggested);
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target)
        co_return ShareOutcome::Dismissed;
    saveCopy(bytes, *target);
    co_return ShareOutcome::Shared;
}

} // namespace velmor::platform
