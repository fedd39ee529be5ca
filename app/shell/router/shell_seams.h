#pragma once
// Operations of other subsystems that navigation needs. Each hook is named after the
// operation it stands for; the owning subsystem sets it when it starts, and callers never
// change. Until then each one behaves as the app does without that subsystem: nothing is
// loaded, nobody is signed in, actions complete at once doing nothing, and no result is
// made up that a caller would act on.
#include "app/foundation/text/placeholders.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmor::app {

// Options of the shared message dialog that navigation shows.
struct ShellMessageDialog {
    std::optional<QString> title;
    std::optional<QString> message;
    QStringList moreLines;
    // None: the translation of "popup_dismiss".
    std::optional<QString> buttonLabel;
    bool fullWidthButton = false;
    bool showCloseButton = false;
    // Plain lines are centred unless the caller asks for the natural start alignment.
    bool centreText = true;
    // A second button shown last; it closes the dialog with `answer`.
    struct ExtraButton {
        QString label;
        RouteValue answer;
    };
    std::optional<ExtraButton> extraButton;
    // When given, this view is the whole body.
    std::optional<QUrl> customContent;
};

// Options of the shared confirm dialog.
struct ShellConfirmDialog {
    QString title;
    // Shown centred, bold, size 16, black; none shows no content.
    std::optional<QString> content;
    QString confirmLabel;
    bool showCancel = true;
    // None: the translation of "cancel".
    std::optional<QString> cancelLabel;
};

struct ShellSeams {
    // LocaleModel.translate: the key itself (or the default when one is given) until the
    // translation tables exist.
    std::function<QString(const QString& key, const std::optional<QString>& defaultText)> translate;
    // LocaleModel.translateFirst: the first key with a translation; none has one yet, so
    // the last key.
    std::function<QString(const QStringList& keys)> translateFirst;
    // LocaleModel's fillPlaceholders: the caller's values over the built-in ones (app id,
    // language, user ...); no built-in values yet.
    std::function<QString(const QString& text, const PlaceholderValues& args)> fillPlaceholders;
    // appIconAssetPath: the path of a brand asset by pattern; the empty text (no picture)
    // until brand assets exist.
    std::function<QCoro::Task<QString>(QString pattern)> appIconAssetPath;
    // RemoteConfig.values[key]: nothing until the configuration is loaded.
    std::function<std::optional<Json>(const QString& key)> remoteConfigValue;

    // UserModel.isLoggedIn: nobody is signed in without the account model.
    std::function<bool()> isLoggedIn;
    // UserModel.logout with its default options.
    std::function<QCoro::Task<void>()> logout;
    // confirmAccountDeletion(context): the dialog's answer (true, false or none).
    std::function<QCoro::Task<std::optional<bool>>(NavigationContext context)> confirmAccountDeletion;

    // The repair-network dialog of the connection screens: its answer.
    std::function<QCoro::Task<RouteValue>(NavigationContext context)> showRepairNetworkDialog;
    // ConnectionController.repairNetwork(context).
    std::function<QCoro::Task<void>(NavigationContext context)> repairNetwork;

    // The not-found page's view, which the menus hand in (the page is framed by their screen
    // app bar); none yet, and the page shows nothing.
    QUrl notFoundView;

    // BackupDomainView: the view shown alone in the backup-domain dialog; none yet.
    std::function<std::optional<QUrl>()> backupDomainView;

    // MessageDialog and ConfirmDialog as dialog pages; the defaults are the router's own
    // plain dialog view.
    std::function<RoutePage(const NavigationContext& dialog, const ShellMessageDialog& options)> messageDialogPage;
    std::function<RoutePage(const NavigationContext& dialog, const ShellConfirmDialog& options)> confirmDialogPage;
};

// The process-wide hooks.
[[nodiscard]] ShellSeams& shellSeams();
// Puts every hook back to its default, for tests.
void resetShellSeams();

// Shows a message or confirm dialog as a modal route on the root navigator of the
// context's router (the app's root navigator when the context has none); completes with
// its answer: true for the main button, the extra button's answer, false for cancel,
// null when dismissed or when there is no navigator to show it on.
QCoro::Task<RouteValue> showMessageDialog(NavigationContext context, ShellMessageDialog options,
                                          bool blurBackdrop = false);
QCoro::Task<RouteValue> showConfirmDialog(NavigationContext context, ShellConfirmDialog options);

// The state the router's plain dialog view binds to.
class ShellDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool confirm READ confirm CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList lines READ lines CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT)
    Q_PROPERTY(bool fullWidthButton READ fullWidthButton CONSTANT)
    Q_PROPERTY(bool showCloseButton READ showCloseButton CONSTANT)
    Q_PROPERTY(bool centreText READ centreText CONSTANT)
    Q_PROPERTY(QString extraButtonLabel READ extraButtonLabel CONSTANT)
    Q_PROPERTY(bool hasExtraButton READ hasExtraButton CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(bool showCancel READ showCancel CONSTANT)
    Q_PROPERTY(QUrl customContent READ customContent CONSTANT)

public:
    ShellDialogState(NavigationContext dialog, const ShellMessageDialog& options);
    ShellDialogState(NavigationContext dialog, const ShellConfirmDialog& options);
    Q_DISABLE_COPY_MOVE(ShellDialogState)

    [[nodiscard]] bool confirm() const { return m_confirm; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QStringList lines() const { return m_lines; }
    [[nodiscard]] QString content() const { return m_content; }
    [[nodiscard]] QString buttonLabel() const { return m_buttonLabel; }
    [[nodiscard]] bool fullWidthButton() const { return m_fullWidthButton; }
    [[nodiscard]] bool showCloseButton() const { return m_showCloseButton; }
    [[nodiscard]] bool centreText() const { return m_centreText; }
    [[nodiscard]] QString extraButtonLabel() const { return m_extraLabel; }
    [[nodiscard]] bool hasExtraButton() const { return m_hasExtra; }
    [[nodiscard]] QString cancelLabel() const { return m_cancelLabel; }
    [[nodiscard]] bool showCancel() const { return m_showCancel; }
    [[nodiscard]] QUrl customContent() const { return m_customContent; }

    // Each closes the dialog by popping the root navigator's top route.
    Q_INVOKABLE void pressMain();
    Q_INVOKABLE void pressClose();
    Q_INVOKABLE void pressExtra();
    Q_INVOKABLE void pressCancel();

private:
    void close(RouteValue answer);

    NavigationContext m_dialog;
    bool m_confirm = false;
    QString m_title;
    QStringList m_lines;
    QString m_content;
    QString m_buttonLabel;
    bool m_fullWidthButton = false;
    bool m_showCloseButton = false;
    bool m_centreText = true;
    bool m_hasExtra = false;
    QString m_extraLabel;
    RouteValue m_extraAnswer;
    QString m_cancelLabel;
    bool m_showCancel = false;
    QUrl m_customContent;
};

// Where the QML views of the router live.
[[nodiscard]] QUrl shellViewUrl(const QString& fileName);

} // namespace velmor::app
