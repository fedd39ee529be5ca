#pragma once
// The phone section of the account management page: the account's phone number, and its
// change to a new number proven with a code. The number is entered under a country of the
// allowed list, which it keeps across resets.
#include "app/account/screens/account_edit_section.h"
#include "app/account/screens/phone_entry_state.h"

namespace velmor::app {

class PhoneEditSection : public AccountEditSection {
    Q_OBJECT
    Q_PROPERTY(PhoneEntryState* phone READ phone CONSTANT)

public:
    static constexpr int kMaxLength = 15;

    explicit PhoneEditSection(AccountEditDependencies dependencies, QObject* parent = nullptr);
    ~PhoneEditSection() override;
    Q_DISABLE_COPY_MOVE(PhoneEditSection)

    [[nodiscard]] QString title() const override;
    [[nodiscard]] QString currentValue() const override;
    [[nodiscard]] QString description() const override;
    [[nodiscard]] QVariantMap texts() const override;
    [[nodiscard]] PhoneEntryState* phone() const { return m_phone; }

protected:
    [[nodiscard]] QString contactKind() const override { return QStringLiteral("phone"); }
    // The full international number without its "+".
    [[nodiscard]] QString contact() const override;
    [[nodiscard]] QStringList codeSendFailedKeys() const override;
    [[nodiscard]] QStringList updateFailedKeys() const override;
    [[nodiscard]] QStringList successTitleKeys() const override;
    [[nodiscard]] QStringList successMessageKeys() const override;
    // An empty number of the country chosen.
    void clearOwnFields() override;

private:
    PhoneEntryState* m_phone;
};

} // namespace velmor::app
