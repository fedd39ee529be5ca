/*
 * Supplies the phone-specific parts of the shared account edit section: the texts, the key lists
 * and the contact to be proven. The number lives in a PhoneEntryState, which the constructor gives
 * its countries and starting number; contact() reads it back and clearOwnFields() empties it.
 */
#include "app/account/screens/phone_edit_section.h"

#include "app/account/model/input_rules.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"

namespace velmor::app {

// l10n-keys: phone_number phone_edit_desc

PhoneEditSection::PhoneEditSection(AccountEditDependencies dependencies, QObject* parent)
    : AccountEditSection(std::move(dependencies), parent)
    , m_phone(own(std::make_unique<PhoneEntryState>()))
{
    const QStringList countries = phoneCountries();
    m_phone->setOfferedCountries(countries);
    // With a default of DE and the list FR, IT the field starts at FR. An empty list leaves the
    // default in place, which also keeps first() from being called on an empty list.
    PhoneNumber start = PhoneNumber::ofCountry(defaultPhoneCountry());
    // A starting country the list does not allow gives way to the first one it does.
    if (!countries.isEmpty() && (!start.isoCode || !countries.contains(*start.isoCode)))
        start = PhoneNumber::ofCountry(countries.first());
    m_phone->setNumber(start);
    addListener(connect(m_phone, &PhoneEntryState::submitted, this,
                        [this] { emit focusRequested(QStringLiteral("password")); }));
}

PhoneEditSection::~PhoneEditSection()
{
    // m_phone is a plain pointer to the object handed to own(), so it is not deleted here.
    dispose();
}

QString PhoneEditSection::title() const
{
    return pageText("phone_number");
}

QString PhoneEditSection::currentValue() const
{
    const UserModel* model = userModel();
    // A missing model and an account without a phone number end in the same "not_applicable" text.
    const QString phone = model ? model->phone() : QString();
    return phone.isEmpty() ? pageText("not_applicable") : phone;
}

QString PhoneEditSection::description() const
{
    return pageText("phone_edit_desc");
}

QVariantMap PhoneEditSection::texts() const
{
    QVariantMap all = AccountEditSection::texts();
    all.insert(QStringLiteral("phoneHint"), firstPageText(pageKeys({"placeholder_phone_new", "placeholder_phone"}), true));
    return all;
}

QString PhoneEditSection::contact() const
{
    return m_phone->number().fullNumberWithoutPlus().value_or(QString());
}

QStringList PhoneEditSection::codeSendFailedKeys() const
{
    // Ordered from the most specific wording to the most general; a new key belongs at the place
    // that matches how specific it is.
    return pageKeys({"edit_phone_code_send_failed", "edit_code_send_failed", "phone_code_send_failed", "code_send_failed"});
}

QStringList PhoneEditSection::updateFailedKeys() const
{
    return pageKeys({"phone_update_failed_title", "update_failed_title"});
}

QStringList PhoneEditSection::successTitleKeys() const
{
    return pageKeys({"phone_update_success_title", "update_success_title"});
}

QStringList PhoneEditSection::successMessageKeys() const
{
    return pageKeys({"phone_update_success_msg", "update_success_msg"});
}

void PhoneEditSection::clearOwnFields()
{
    // The country is read before setNumber replaces the number, so only the digits are lost.
    m_phone->setNumber(PhoneNumber::ofCountry(m_phone->isoCode()));
}

} // namespace velmor::app
