#pragma once
// ConfirmDialog: asks the user to confirm an action. A title, content views of the
// caller's own, a confirm button and, when asked for, a cancel button. Confirm answers true
// (once the caller's guard agrees); cancel, a barrier tap and any other pop answer nothing.
#include "app/shell/router/router.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

struct ConfirmDialogOptions {
    QString title;
    // The body, in order; may be empty.
    std::vector<DialogView> content;
    // Asked when confirm is pressed; the dialog closes only on true.
    std::function<bool()> confirmGuard;
    // None: the translation of "confirm".
    std::optional<QString> confirmLabel;
    // None: the button's own colour, the brand accent.
    std::optional<QColor> confirmColor;
    // None: the translation of "cancel".
    std::optional<QString> cancelLabel;
    // Every caller states it.
    bool showCancel = true;
    // The back and escape actions leave the dialog open (only its buttons close it).
    bool refuseBack = false;
};

class ConfirmDialogState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QColor titleColor READ titleColor CONSTANT)
    Q_PROPERTY(QVariantList content READ content CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QColor confirmColor READ confirmColor CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(bool showCancel READ showCancel CONSTANT)

public:
    ConfirmDialogState(NavigationContext dialog, ConfirmDialogOptions options);
    ~ConfirmDialogState() override;
    Q_DISABLE_COPY_MOVE(ConfirmDialogState)

    [[nodiscard]] QString title() const { return m_options.title; }
    [[nodiscard]] QColor titleColor() const;
    [[nodiscard]] QVariantList content() const;
    [[nodiscard]] QString confirmLabel() const;
    [[nodiscard]] QColor confirmColor() const;
    [[nodiscard]] QString cancelLabel() const;
    [[nodiscard]] bool showCancel() const { return m_options.showCancel; }

    // Asks the guard; closes with true when it agrees (or there is none). A guard that fails
    // keeps the dialog open; its failure goes to the app's error guard.
    Q_INVOKABLE void pressConfirm();
    // Closes with nothing (not false).
    Q_INVOKABLE void pressCancel();
    // The back or escape action: closes with nothing, unless the dialog refuses it.
    Q_INVOKABLE void pressBack();
    // For views inside the dialog: closes with a plain answer.
    Q_INVOKABLE void closeWith(const QVariant& answer);

private:
    void close(RouteValue answer);

    NavigationContext m_dialog;
    ConfirmDialogOptions m_options;
    bool m_closed = false;
};

[[nodiscard]] RoutePage confirmDialogPage(const NavigationContext& dialog, ConfirmDialogOptions options);

// Shows the dialog as a modal route on the root navigator (see showMessageDialog).
QCoro::Task<RouteValue> showConfirmDialog(NavigationContext context, ConfirmDialogOptions options,
                                          Router::DialogOptions dialogOptions = {});

} // namespace velmor::app
