#pragma once
// Deleting the signed-in account: a confirmation in which the user types the confirmation
// phrase, then a progress dialog while the service deletes the account, then the success
// or the error dialog. Started from the account page's delete button and from the action
// route "deleteAccount".
#include "app/shell/router/navigator.h"
#include "app/shell/views/confirm_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class AnalyticsService;
class UserModel;

// Whether a typed text is the confirmation phrase: both trimmed and lower-cased, equal.
[[nodiscard]] bool accountDeletionPhraseMatches(const QString& typed, const QString& phrase);

// The state of one confirmation, alive while its dialog is open: the field's text and
// whether it matches; the texts around the field.
class AccountDeletionConfirmation : public DialogLiveState {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool messageHtml READ messageHtml CONSTANT)
    Q_PROPERTY(QString instruction READ instruction CONSTANT)
    Q_PROPERTY(bool instructionHtml READ instructionHtml CONSTANT)
    Q_PROPERTY(QString errorText READ errorText CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool matched READ matched NOTIFY changed)
    // The error line: the field holds something that does not match.
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)

public:
    static constexpr quint32 kDeleteRed = 0xFFF44336u;
    static constexpr quint32 kDeleteGrey = 0xFF9E9E9Eu;

    // Takes the texts of the current language.
    AccountDeletionConfirmation();
    Q_DISABLE_COPY_MOVE(AccountDeletionConfirmation)

    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] bool messageHtml() const { return m_messageHtml; }
    [[nodiscard]] QString instruction() const { return m_instruction; }
    [[nodiscard]] bool instructionHtml() const { return m_instructionHtml; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] bool matched() const { return m_matched; }
    [[nodiscard]] bool errorShown() const { return !m_text.isEmpty() && !m_matched; }
    [[nodiscard]] QColor deleteColor() const;

    // The field's text changed.
    Q_INVOKABLE void setText(const QString& text);

private:
    QString m_message;
    bool m_messageHtml = false;
    QString m_instruction;
    bool m_instructionHtml = false;
    QString m_errorText;
    QString m_phrase;
    QString m_text;
    bool m_matched = false;
};

// The confirm dialog's options for a confirmation: the live content, the guard, the red
// or grey delete button, the bound on wide layouts.
[[nodiscard]] ConfirmDialogOptions accountDeletionDialogOptions(std::shared_ptr<AccountDeletionConfirmation> state,
                                                                bool wideLayout);

struct AccountDeletionDependencies {
    // Empty: the app's account model.
    UserModel* userModel = nullptr;
    // Empty: the registered analytics service.
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
    // Empty: the app context's wide-screen flag.
    std::function<bool()> wideLayout;
    // Every confirmation made, for tests and views that want to type into it.
    std::function<void(const std::shared_ptr<AccountDeletionConfirmation>&)> onConfirmation;
};

// Shows the confirmation, logs "delete_acc" with whether it was confirmed, and starts the
// deletion when it was and the page is still shown. Answers true when the user confirmed,
// none otherwise.
QCoro::Task<std::optional<bool>> confirmAccountDeletion(NavigationContext context,
                                                        AccountDeletionDependencies dependencies = {});
// The progress dialog, the deletion, and the dialog of its result; after the success
// dialog the home page.
QCoro::Task<void> runAccountDeletion(NavigationContext context, AccountDeletionDependencies dependencies = {});

} // namespace velmor::app
