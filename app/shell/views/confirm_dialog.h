#pragma once
// ConfirmDialog: asks the user to confirm an action. A title, content views of the
// caller's own, a confirm button and, when asked for, a cancel button. Confirm answers true
// (once the caller's guard agrees); cancel, a barrier tap and any other pop answer nothing.
#include "app/shell/router/router.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

// The state behind content that changes while a confirm dialog is open (a field the user
// types in): each changed() asks the dialog's live parts again.
class DialogLiveState : public QObject {
    Q_OBJECT

public:
    explicit DialogLiveState(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    Q_DISABLE_COPY_MOVE(DialogLiveState)

signals:
    void changed();
};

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
    // The confirm button's colour follows `live`: asked from `liveConfirmColor` at the start
    // and after each change. The dialog keeps the live state for as long as it is open.
    std::shared_ptr<DialogLiveState> live;
    std::function<QColor()> liveConfirmColor;
    // The card is held within this size (wide layouts).
    std::optional<QSizeF> maxSize;
};

class ConfirmDialogState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QColor titleColor READ titleColor CONSTANT)
    Q_PROPERTY(QVariantList content READ content CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QColor confirmColor READ confirmColor NOTIFY confirmColorChanged)
    // -1: no bound.
    Q_PROPERTY(double maxWidth READ maxWidth CONSTANT)
    Q_PROPERTY(double maxHeight READ maxHeight CONSTANT)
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
    [[nodiscard]] double maxWidth() const { return m_options.maxSize ? m_options.maxSize->width() : -1.0; }
    [[nodiscard]] double maxHeight() const { return m_options.maxSize ? m_options.maxSize->height() : -1.0; }

    // Asks the guard; closes with true when it agrees (or there is none). A guard that fails
    // keeps the dialog open; its failure goes to the app's error guard.
    Q_INVOKABLE void pressConfirm();
    // Closes with nothing (not false).
    Q_INVOKABLE void pressCancel();
    // The back or escape action: closes with nothing, unless the dialog refuses it.
    Q_INVOKABLE void pressBack();
    // For views inside the dialog: closes with a plain answer.
    Q_INVOKABLE void closeWith(const QVariant& answer);

signals:
    void confirmColorChanged();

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
