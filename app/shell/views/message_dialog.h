#pragma once
// MessageDialog: the one dialog through which every room tells the user something. A fixed
// layout of optional parts (a picture on top, a title, message lines, one main button, a
// not-show-again check box, an extra view at the bottom, a close button in the corner), or
// content of the caller's own in the same frame.
//
// It is shown as a modal route on the root navigator and answers true when the main button
// was pressed; the close button, a barrier tap, the back or escape action and a pop by
// code answer nothing. Whatever the dialog closes itself, it closes by popping the root
// navigator's top route.
#include "app/shell/router/navigator.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

struct MessageDialogOptions {
    std::optional<QString> title;
    std::optional<QString> message;
    // Further lines after `message`, in order; empty texts are kept.
    QStringList moreLines;
    std::optional<DialogView> topImage;
    // When given, these views are the whole body.
    std::optional<std::vector<DialogView>> customContent;
    // None: the theme's primary colour (the brand accent).
    std::optional<QColor> titleColor;
    // None: the translation of "popup_dismiss".
    std::optional<QString> buttonLabel;
    bool noButton = false;
    bool fullWidthButton = false;
    bool showCloseButton = false;
    // The check box row shows only with all three.
    std::optional<bool> notShowAgainValue;
    std::optional<QString> notShowAgainLabel;
    std::function<void(bool)> onNotShowAgainChanged;
    // Shown last, below everything else.
    std::optional<DialogView> extraButton;
    // A text button shown last that closes the dialog with `answer` (the second action of
    // navigation's dialogs).
    struct ExtraAction {
        QString label;
        RouteValue answer;
    };
    std::optional<ExtraAction> extraAction;
    // Alignment of plain-text lines: centred unless given; none: the natural start.
    std::optional<Qt::AlignmentFlag> textAlign = Qt::AlignHCenter;
    // The back and escape actions do nothing (a dialog only its button closes).
    bool refuseBack = false;
};

// The hooks of the shared views to the rest of the app.
struct SharedViewSeams {
    // Whether the screen is wide: a wide screen caps the message dialog's width at 400.
    // Empty: AppContext.isTablet, the one answer the account pages read too.
    std::function<bool()> isTablet;
    // resolveBrandAsset: the path of a brand asset template, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString assetTemplate)> resolveBrandAsset;
};
[[nodiscard]] SharedViewSeams& sharedViewSeams();

class MessageDialogState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasTitle READ hasTitle CONSTANT)
    Q_PROPERTY(QColor titleColor READ titleColor CONSTANT)
    Q_PROPERTY(bool hasTitleColor READ hasTitleColor CONSTANT)
    // Each {text, html}: a line with a closing tag is shown as HTML; a long line is cut
    // (shownTextOf).
    Q_PROPERTY(QVariantList lines READ lines CONSTANT)
    Q_PROPERTY(int textAlign READ textAlign CONSTANT)
    // {source, properties, progressIndicator}, or an empty map.
    Q_PROPERTY(QVariantMap topImage READ topImage CONSTANT)
    Q_PROPERTY(bool spinnerMode READ spinnerMode CONSTANT)
    Q_PROPERTY(bool hasCustomContent READ hasCustomContent CONSTANT)
    Q_PROPERTY(QVariantList customContent READ customContent CONSTANT)
    Q_PROPERTY(bool showButton READ showButton CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT)
    Q_PROPERTY(bool fullWidthButton READ fullWidthButton CONSTANT)
    Q_PROPERTY(bool showCloseButton READ showCloseButton NOTIFY closeButtonChanged)
    Q_PROPERTY(bool showNotShowAgain READ showNotShowAgain CONSTANT)
    Q_PROPERTY(bool notShowAgain READ notShowAgain NOTIFY notShowAgainChanged)
    Q_PROPERTY(QString notShowAgainLabel READ notShowAgainLabel CONSTANT)
    Q_PROPERTY(QVariantMap extraButton READ extraButton CONSTANT)
    Q_PROPERTY(bool hasExtraAction READ hasExtraAction CONSTANT)
    Q_PROPERTY(QString extraActionLabel READ extraActionLabel CONSTANT)
    // -1: no cap.
    Q_PROPERTY(double maxWidth READ maxWidth CONSTANT)
    // The back and escape actions do nothing (the progress dialog).
    Q_PROPERTY(bool backBlocked READ backBlocked CONSTANT)

public:
    MessageDialogState(NavigationContext dialog, MessageDialogOptions options);
    ~MessageDialogState() override;
    Q_DISABLE_COPY_MOVE(MessageDialogState)

    [[nodiscard]] QString title() const { return m_options.title.value_or(QString()); }
    [[nodiscard]] bool hasTitle() const { return !title().isEmpty(); }
    [[nodiscard]] QColor titleColor() const;
    [[nodiscard]] bool hasTitleColor() const { return m_options.titleColor.has_value(); }
    // The message lines: `message` when not empty, then every entry of `moreLines`.
    [[nodiscard]] QStringList messageLines() const;
    [[nodiscard]] QVariantList lines() const;
    [[nodiscard]] int textAlign() const;
    [[nodiscard]] QVariantMap topImage() const;
    [[nodiscard]] bool spinnerMode() const;
    [[nodiscard]] bool hasCustomContent() const { return m_options.customContent.has_value(); }
    [[nodiscard]] QVariantList customContent() const;
    [[nodiscard]] bool showButton() const { return !m_options.noButton; }
    [[nodiscard]] QString buttonLabel() const;
    [[nodiscard]] bool fullWidthButton() const { return m_options.fullWidthButton; }
    [[nodiscard]] bool showCloseButton() const { return m_closeButton; }
    [[nodiscard]] bool showNotShowAgain() const;
    [[nodiscard]] bool notShowAgain() const { return m_notShowAgain; }
    [[nodiscard]] QString notShowAgainLabel() const { return m_options.notShowAgainLabel.value_or(QString()); }
    [[nodiscard]] QVariantMap extraButton() const;
    [[nodiscard]] bool hasExtraAction() const { return m_options.extraAction.has_value(); }
    [[nodiscard]] QString extraActionLabel() const;
    [[nodiscard]] double maxWidth() const { return m_maxWidth; }
    [[nodiscard]] virtual bool backBlocked() const { return m_options.refuseBack; }
    [[nodiscard]] const MessageDialogOptions& options() const { return m_options; }

    // The main button: closes with true.
    Q_INVOKABLE void pressMain();
    // The close button: closes with nothing.
    Q_INVOKABLE void pressClose();
    // The extra action: closes with its answer.
    Q_INVOKABLE void pressExtra();
    // The back or escape action: closes with nothing, unless blocked.
    Q_INVOKABLE void pressBack();
    // A tap on the check box row flips the value; a change of the box sets it.
    Q_INVOKABLE void toggleNotShowAgain();
    Q_INVOKABLE void setNotShowAgain(bool value);
    // For views inside the dialog: closes with a plain answer (a flag, a text or nothing).
    Q_INVOKABLE void closeWith(const QVariant& answer);

signals:
    void closeButtonChanged();
    void notShowAgainChanged();

protected:
    // Pops the root navigator's top route with the answer; once.
    void close(RouteValue answer);
    [[nodiscard]] const NavigationContext& dialogContext() const { return m_dialog; }

private:
    NavigationContext m_dialog;
    MessageDialogOptions m_options;
    bool m_closeButton = false;
    bool m_notShowAgain = false;
    bool m_closed = false;
    double m_maxWidth = -1.0;
};

// The dialog route's page for these options.
[[nodiscard]] RoutePage messageDialogPage(const NavigationContext& dialog, MessageDialogOptions options);

// Shows the dialog on the root navigator of the context's router (the app's root navigator
// when the context has none); completes with its answer, or nothing when there is no
// navigator to show it on.
QCoro::Task<RouteValue> showMessageDialog(NavigationContext context, MessageDialogOptions options,
                                          Router::DialogOptions dialogOptions = {});

// The router of a context, else the app's root navigator's; null without either.
[[nodiscard]] Router* dialogRouterFor(const NavigationContext& context);

// What callers test a dialog's answer for.
[[nodiscard]] inline bool isConfirmed(const RouteValue& answer)
{
    return answer == RouteValue(true);
}

} // namespace velmor::app
