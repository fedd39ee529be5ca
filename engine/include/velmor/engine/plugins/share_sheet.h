#pragma once

#include <QCoroTask>
#include <QRectF>
#include <QString>

namespace velmor::engine::plugins {

// How an offer through the share sheet ended.
enum class ShareOutcome {
    Shared,      // the user passed it on (copied, saved, sent)
    Dismissed,   // the sheet was closed without passing it on
    Unavailable, // the platform has no way to share it
};

// The words of a sheet that draws its own controls, in the app's language: the app
// translates them and hands them with every offer.
struct ShareLabels {
    QString textTitle;    // the title over a text's offer ("Share")
    QString copy;         // copies the text
    QString pictureTitle; // the title over a picture's offer ("Share picture")
    QString copyImage;    // copies the picture
    QString saveAs;       // saves the picture elsewhere; also the title of the file chooser
};

// The platform's share sheet: offers a text or a file to the user's ways of passing it on,
// shown at an anchor rectangle in the coordinates of the app's window.
class ShareSheet {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.ShareSheet";

    virtual ~ShareSheet() = default;

    // Offers a text (no subject).
    [[nodiscard]] virtual QCoro::Task<ShareOutcome> shareText(QString text, QRectF anchor, ShareLabels labels) = 0;
    // Offers the file at `path`, typed `mimeType` ("image/png"). Throws std::runtime_error
    // when the file cannot be offered (it cannot be read, or the sheet failed).
    [[nodiscard]] virtual QCoro::Task<ShareOutcome> shareFile(QString path, QString mimeType, QRectF anchor,
                                                              ShareLabels labels) = 0;
};

} // namespace velmor::engine::plugins
