#pragma once
// The password section of the account management page: a new password for the signed-in
// account, sent as typed. The session stays as it is; only the remembered sign-in
// password changes.
#include "app/account/screens/account_edit_section.h"

namespace velmor::app {

class PasswordResetSection : public AccountEditSection {
    Q_OBJECT

public:
    static constexpr const char* kMaskedValue = "***********";

    explicit PasswordResetSection(AccountEditDependencies dependencies, QObject* parent = nullptr);
    ~PasswordResetSection() override;
    Q_DISABLE_COPY_MOVE(PasswordResetSection)

    [[nodiscard]] QString title() const override;
    [[nodiscard]] QString currentValue() const override { return QString::fromLatin1(kMaskedValue); }
    [[nodiscard]] QString description() const override;
    [[nodiscard]] bool hasCodeStep() const override { return false; }
    [[nodiscard]] QVariantMap texts() const override;

    void confirmChange() override;
    // Enter in the new-password field confirms.
    void passwordEntered() override { confirmChange(); }

protected:
    [[nodiscard]] QStringList updateFailedKeys() const override;
    [[nodiscard]] QStringList successTitleKeys() const override;
    [[nodiscard]] QStringList successMessageKeys() const override;
    [[nodiscard]] bool replacesOverLimit() const override { return false; }

private:
    static QCoro::Task<void> changeFlow(AliveFlag alive, PasswordResetSection* self);
    static QCoro::Task<void> rememberThenReset(AliveFlag alive, PasswordResetSection* self,
                                               std::shared_ptr<SecureStore> store, QString password);
};

} // namespace velmor::app
