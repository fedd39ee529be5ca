#pragma once
// The share sheet on Linux, where the desktop has none: the app's own small share dialog,
// opened at the anchor and kept on the screen that holds the window, in the words the app
// hands with the offer. A text can be copied; a PNG picture copied as an image or saved
// elsewhere (a file dialog opening in the downloads folder). Closing the dialog dismisses
// the offer. Other file types are unavailable. One offer at a time: an offer made while
// another is under way (its dialog or its file dialog open) brings that one's dialog to the
// front and is dismissed.
#include "velmor/engine/plugins/share_sheet.h"

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QDialog;

namespace velmor::platform {

// Where a dialog of `size` wanted at `wanted` goes so that it stays on `screen`: moved in
// as little as it takes; its top-left corner stays on the screen when it is the larger.
// An invalid screen leaves it where it was wanted.
[[nodiscard]] QPoint placedOnScreen(QPoint wanted, QSize size, const QRect& screen);

class ShareDialogSheet final : public engine::plugins::ShareSheet {
public:
    // Where "save as" saves: the path chosen, or none when the user cancelled. Gets the
    // chooser's title and the suggested path (the downloads folder and the file's name).
    using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedPath)>;
    // The downloads folder, for the suggestion; none: the user's home folder.
    using FolderReader = std::function<std::optional<QString>()>;

    explicit ShareDialogSheet(FolderReader downloads, SaveChooser chooser = {});

    [[nodiscard]] QCoro::Task<engine::plugins::ShareOutcome> shareText(QString text, QRectF anchor,
                                                                       engine::plugins::ShareLabels labels) override;
    [[nodiscard]] QCoro::Task<engine::plugins::ShareOutcome> shareFile(QString path, QString mimeType, QRectF anchor,
                                                                       engine::plugins::ShareLabels labels) override;

    // The dialog while it is open, for tests; none otherwise.
    [[nodiscard]] QDialog* openDialog() const { return m_open.data(); }

    // The object names of the dialog's buttons.
    static constexpr const char* kCopyButton = "shareCopy";
    static constexpr const char* kCopyImageButton = "shareCopyImage";
    static constexpr const char* kSaveAsButton = "shareSaveAs";

private:
    // Marks an offer under way for as long as it lives.
    class Busy {
    public:
        explicit Busy(ShareDialogSheet& sheet);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        ShareDialogSheet* m_sheet;
    };
    // True (and the open dialog raised) while another offer is under way.
    bool refuseWhileBusy();

    FolderReader m_downloads;
    SaveChooser m_chooser;
    QPointer<QDialog> m_open;
    bool m_busy = false;
};

} // namespace velmor::platform
