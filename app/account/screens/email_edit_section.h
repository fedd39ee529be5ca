#pragma once
// The e-mail section of the account management page: the account's address, and its
// change to a new address proven with a code sent there. Both address fields complete
// mail domains; their error texts show from their first change on.
#include "app/account/screens/account_edit_section.h"
#include "app/account/screens/email_completion_state.h"

namespace velmor::app {

class EmailEditSection : public AccountEditSection {
    Q_OBJECT
    Q_PROPERTY(EmailCompletionState* newEmail READ newEmail CONSTANT)
    Q_PROPERTY(EmailCompletionState* repeatEmail READ repeatEmail CONSTANT)
    // Empty while the rule holds or the field was not changed yet.
    Q_PROPERTY(QString newEmailError READ newEmailError NOTIFY changed)
    Q_PROPERTY(QString repeatEmailError READ repeatEmailError NOTIFY changed)

public:
    explicit EmailEditSection(AccountEditDependencies dependencies, QObject* parent = nullptr);
    ~EmailEditSection() override;
    Q_DISABLE_COPY_MOVE(EmailEditSection)

    [[nodiscard]] QString title() const override;
    [[nodiscard]] QString currentValue() const override;
    [[nodiscard]] QString description() const override;
    [[nodiscard]] QVariantMap texts() const override;
    [[nodiscard]] EmailCompletionState* newEmail() const { return m_newEmail; }
    [[nodiscard]] EmailCompletionState* repeatEmail() const { return m_repeatEmail; }
    [[nodiscard]] QString newEmailError() const;
    [[nodiscard]] QString repeatEmailError() const;

protected:
    [[nodiscard]] QString contactKind() const override { return QStringLiteral("email"); }
    [[nodiscard]] QString contact() const override;
    [[nodiscard]] std::optional<QString> repeatedContact() const override;
    [[nodiscard]] QStringList codeSendFailedKeys() const override;
    [[nodiscard]] QStringList updateFailedKeys() const override;
    [[nodiscard]] QStringList successTitleKeys() const override;
    [[nodiscard]] QStringList successMessageKeys() const override;
    void clearOwnFields() override;

private:
    EmailCompletionState* m_newEmail;
    EmailCompletionState* m_repeatEmail;
    bool m_checkNewEmail = false;
    bool m_checkRepeatEmail = false;
};

} // namespace velmor::app
