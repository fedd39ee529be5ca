#pragma once
// The home screen's notices: the home popup, a configured text ("home_popup") shown a
// limited number of times per text, and the expiry notice, a red snack bar during the last
// seven days of a paid access. A HomePopupState runs them for the home screen, which lends
// it a small host contract (home_notice_hooks.h joins the two in the app).
//
// The count of one text lives in the preference "homeNoticePopupCount" and the text last
// shown in the secure key "homeNotice". The count is compared with the configuration's
// display limit: below it a changed text goes on with the old count; at the limit a text
// other than the stored one starts again from 0. A showing counts as its dialog opens (a
// popup left open when the client ended is not shown again at every launch); ticking
// "not_show_again" sets the count to the limit at once.
#include "app/shell/router/navigator.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/snack_bar.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class Preferences;
class SecureStore;
class UserModel;

inline constexpr const char* kHomeNoticeKey = "homeNotice";
inline constexpr const char* kHomeNoticePopupCountKey = "homeNoticePopupCount";
inline constexpr std::chrono::milliseconds kExpiryNoticeDuration{10000};
inline constexpr QRgb kExpiryNoticeBackground = 0xFFF44336u;
inline constexpr qint64 kExpiryNoticeDays = 7;

// What the home screen lends its notices.
struct HomePopupHost {
    // The home screen is still shown.
    std::function<bool()> shown;
    // The home screen redraws from the state (and learns whether the popup is open).
    std::function<void()> redraw;
    // Where the dialog opens; none: the root navigator's.
    std::function<NavigationContext()> context;
};

struct HomePopupDependencies {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<SecureStore> secureStore;
    // The secure store of this moment, looked up at each use in place of `secureStore`, so
    // that an app identity switch, which opens the store of the new app id, is followed.
    std::function<std::shared_ptr<SecureStore>()> currentSecureStore;
    // The account model of the view tree; null without one.
    std::function<UserModel*()> userModel;

    // The process's stores (the secure store as the service locator holds it at each use)
    // and the app's account model.
    [[nodiscard]] static HomePopupDependencies fromServiceLocator();
};

class HomePopupState : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePopupState)
    Q_PROPERTY(bool homePopupShowing READ homePopupShowing NOTIFY changed)
    Q_PROPERTY(bool homePopupNotShowAgain READ homePopupNotShowAgain NOTIFY changed)

public:
    explicit HomePopupState(HomePopupHost host, HomePopupDependencies dependencies = HomePopupDependencies::fromServiceLocator(),
                            QObject* parent = nullptr);
    ~HomePopupState() override;

    // Read from "homeNoticePopupCount" at its first use (absent: 0).
    [[nodiscard]] qint64 homePopupCount();
    [[nodiscard]] bool homePopupNotShowAgain() const { return m_notShowAgain; }
    [[nodiscard]] bool homePopupShowing() const { return m_showing; }

    // The home popup, when the configuration has one and its count allows it. The home
    // page calls it after its first frame, and 300 ms after a resume when no home popup is
    // open and it is the current page.
    QCoro::Task<void> showHomePopup();
    // The expiry notice for a signed-in user whose paid access ends within seven days.
    QCoro::Task<void> showExpiryNotice();

signals:
    void changed();

private:
    void redraw();

    HomePopupHost m_host;
    HomePopupDependencies m_dependencies;
    std::optional<qint64> m_count;
    bool m_notShowAgain = false;
    bool m_showing = false;
};

// The home popup's dialog: the notice dialog with the "not_show_again" box, ticked or not,
// whose changes go to `onNotShowAgainChanged`.
[[nodiscard]] MessageDialogOptions homePopupDialogOptions(const QString& text, bool linkOpens, bool notShowAgain,
                                                          std::function<void(bool)> onNotShowAgainChanged);

// The expiry notice's snack bar for the days left: red, for ten seconds.
[[nodiscard]] SnackBarRequest expiryNoticeRequest(qint64 days);

// The whole days left on the session's access (truncated); none when the notice is not for
// this user: signed out, a "free" access, or more than seven days left.
[[nodiscard]] std::optional<qint64> expiryNoticeDays(const UserModel* model);

} // namespace velmor::app
