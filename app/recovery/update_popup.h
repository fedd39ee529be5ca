#pragma once
// The update popup: a dialog over the root navigator that downloads the installer, shows
// the percentage, hands the package to the runner, and on a failure opens the update link
// in the browser once and offers the dismiss button. After 30 seconds, and after a failure,
// it offers the link in the browser. Only its dismiss button closes it, and while the package
// downloads its cancel button, which ends the download too (an update that never ends could
// otherwise never be left).
//
// installUpdateHooks() joins the update check to the rooms that start it (the home page
// after its first frame, the account deletion) and to this popup.
#include "app/recovery/update_popup_state.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velmor::app {

class UpdatePopupDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString link READ link CONSTANT)
    Q_PROPERTY(QObject* popup READ popupObject CONSTANT)
    Q_PROPERTY(QString webDownloadLabel READ webDownloadLabel CONSTANT)
    // The popup's own view (qml/UpdatePopup.qml), which the dialog's view holds.
    Q_PROPERTY(QUrl popupView READ popupView CONSTANT)

public:
    // With `startDownload` the download and installation start once the event loop takes
    // over (after the popup's first frame).
    UpdatePopupDialogState(NavigationContext dialog, QString link, QString title, bool startDownload = true);
    ~UpdatePopupDialogState() override;
    Q_DISABLE_COPY_MOVE(UpdatePopupDialogState)

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString link() const { return m_link; }
    [[nodiscard]] UpdatePopupState* popup() { return &m_popup; }
    [[nodiscard]] QObject* popupObject() { return &m_popup; }
    [[nodiscard]] QString webDownloadLabel() const;
    [[nodiscard]] static QUrl popupView();

    // The dismiss button: closes the popup with true; once.
    Q_INVOKABLE void dismiss();
    // The cancel button, while the package downloads: ends the download (nothing is left of
    // it, nothing is handed over, the link is not opened) and closes the popup as dismiss does.
    Q_INVOKABLE void cancelDownload();
    // The browser button, and the failure's one opening: the update link in the browser.
    Q_INVOKABLE void openWebDownload();

private:
    // What a redraw does first: the failure's pending opening of the link.
    void redraw();

    NavigationContext m_dialog;
    QString m_link;
    QString m_title;
    UpdatePopupState m_popup;
    // Ends the download when the popup is cancelled or goes.
    std::shared_ptr<DownloadCancel> m_cancel = std::make_shared<DownloadCancel>();
    bool m_closed = false;
};

// The popup's view.
[[nodiscard]] QUrl updatePopupViewUrl();

// Shows the popup on `context`, else on the root navigator's current context; completes
// with the value it closed with, or at once with none when that context is absent or not
// mounted. Forced or not, neither the back action nor a tap outside closes it.
QCoro::Task<RouteValue> showUpdatePopup(QString link, QString title, bool forced,
                                        std::optional<NavigationContext> context = std::nullopt);

// Sets the update check's hooks: the home page's after its first frame (automatic, mode
// "force", no reload), the account deletion's (rules on, no reload), and the popup.
void installUpdateHooks();

} // namespace velmor::app
