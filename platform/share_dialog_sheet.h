#pragma once
// The share sheet on Linux, where the desktop has none: the app's own small share dialog,
// opened at the anchor. A text can be copied ("Copy"); a PNG picture copied as an image
// ("Copy image") or saved elsewhere ("Save as", a file dialog opening in the downloads
// folder). Closing the dialog dismisses the offer. Other file types are unavailable.
#include "velmor/engine/plugins/share_sheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QDialog;

namespace velmor::platform {

class ShareDialogSheet final : public engine::plugins::ShareSheet {
public:
    // Where "Save as" saves: the path chosen, or none when the user cancelled. Gets the
    // suggested path (the downloads folder and the file's name).
    using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedPath)>;
    // The downloads folder, for the suggestion; none: the user's home folder.
    using FolderReader = std::function<std::optional<QString>()>;

    explicit ShareDialogSheet(FolderReader downloads, SaveChooser chooser = {});

    [[nodiscard]] QCoro::Task<engine::plugins::ShareOutcome> shareText(QString text, QRectF anchor) override;
    [[nodiscard]] QCoro::Task<engine::plugins::ShareOutcome> shareFile(QString path, QString mimeType,
                                                                       QRectF anchor) override;

    // The dialog while it is open, for tests; none otherwise.
    [[nodiscard]] QDialog* openDialog() const { return m_open.data(); }

    // The object names of the dialog's buttons.
    static constexpr const char* kCopyButton = "shareCopy";
    static constexpr const char* kCopyImageButton = "shareCopyImage";
    static constexpr const char* kSaveAsButton = "shareSaveAs";

private:
    FolderReader m_downloads;
    SaveChooser m_chooser;
    QPointer<QDialog> m_open;
};

} // namespace velmor::platform
