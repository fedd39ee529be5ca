/*
 * Supplies the shared account edit flow with its e-mail side: two completing address fields, their
 * checks, the trimmed address pair and the text keys for each outcome. An edit raises that field's
 * check flag and then notifies, while a plain text change only emits changed, so the error texts
 * are worked out again from what the fields hold. Submitting moves the focus from the new address
 * to its repeat, and from there to the password.
 */
#include "app/account/screens/email_edit_section.h"

#include "app/account/model/input_rules.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"

namespace velmor::app {

// l10n-keys: email email_edit_desc email_invalid email_mismatch not_applicable
// l10n-keys: code_send_failed update_failed_title update_success_title

EmailEditSection::EmailEditSection(AccountEditDependencies dependencies, QObject* parent)
    : AccountEditSection(std::move(dependencies), parent)
    , m_newEmail(own(std::make_unique<EmailCompletionState>()))
    , m_repeatEmail(own(std::make_unique<EmailCompletionState>()))
{
    m_newEmail->setBeginsWith(true);
    m_repeatEmail->setBeginsWith(true);
    // The flag goes up before notify(), so an error text read in response already applies the
    // check.
    addListener(connect(m_newEmail, &EmailCompletionState::edited, this, [this] {
        m_checkNewEmail = true;
        notify();
    }));
    addListener(connect(m_repeatEmail, &EmailCompletionState::edited, this, [this] {
        m_checkRepeatEmail = true;
        notify();
    }));
    // A completion changes the text without being an edit; the error texts follow it too.
    addListener(connect(m_newEmail, &EmailCompletionState::textChanged, this, &EmailEditSection::changed));
    addListener(connect(m_repeatEmail, &EmailCompletionState::textChanged, this, &EmailEditSection::changed));
    addListener(connect(m_newEmail, &EmailCompletionState::submitted, this,
                        [this] { emit focusRequested(QStringLiteral("repeat")); }));
    addListener(connect(m_repeatEmail, &EmailCompletionState::submitted, this,
                        [this] { emit focusRequested(QStringLiteral("password")); }));
}

EmailEditSection::~EmailEditSection()
{
    // Called here because this class's overrides can still be reached; from the base destructor a
    // virtual call would no longer arrive at them.
    dispose();
}

QString EmailEditSection::title() const
{
    return firstPageText(pageKeys({"email_address", "email"}), false);
}

QString EmailEditSection::currentValue() const
{
    // A missing model and an empty address end in the same placeholder text.
    const UserModel* model = userModel();
    const QString email = model ? model->email() : QString();
    return email.isEmpty() ? pageText("not_applicable") : email;
}

QString EmailEditSection::description() const
{
    return pageText("email_edit_desc");
}

QVariantMap EmailEditSection::texts() const
{
    QVariantMap all = AccountEditSection::texts();
    all.insert(QStringLiteral("newEmailHint"), firstPageText(pageKeys({"placeholder_email_new", "placeholder_email"}), true));
    all.insert(QStringLiteral("repeatEmailHint"),
               firstPageText(pageKeys({"placeholder_email_new_confirm", "placeholder_email_confirm"}), true));
    return all;
}

QString EmailEditSection::newEmailError() const
{
    if (m_checkNewEmail && !isEmailAddress(m_newEmail->text()))
        return pageText("email_invalid");
    return QString();
}

// Depends on both fields: once the repeat was edited, changing only the new address can raise or
// clear the mismatch. With "anna" against "ann" the text shows; before the first edit of the
// repeat it stays empty.
QString EmailEditSection::repeatEmailError() const
{
    // Compared as typed: the request compares the trimmed texts.
    if (m_checkRepeatEmail && m_repeatEmail->text() != m_newEmail->text())
        return pageText("email_mismatch");
    return QString();
}

QString EmailEditSection::contact() const
{
    return m_newEmail->text().trimmed();
}

std::optional<QString> EmailEditSection::repeatedContact() const
{
    return m_repeatEmail->text().trimmed();
}

QStringList EmailEditSection::codeSendFailedKeys() const
{
    // Runs from the most specific key to the most general; keep that order when adding one.
    return pageKeys({"edit_email_code_send_failed", "edit_code_send_failed", "email_code_send_failed", "code_send_failed"});
}

QStringList EmailEditSection::updateFailedKeys() const
{
    return pageKeys({"email_update_failed_title", "update_failed_title"});
}

QStringList EmailEditSection::successTitleKeys() const
{
    return pageKeys({"email_update_success_title", "update_success_title"});
}

QStringList EmailEditSection::successMessageKeys() const
{
    return pageKeys({"email_update_success_msg", "update_success_msg"});
}

void EmailEditSection::clearOwnFields()
{
    m_newEmail->setText(QString());
    m_repeatEmail->setText(QString());
    // With both flags down the error getters return the empty text whatever the fields hold.
    m_checkNewEmail = false;
    m_checkRepeatEmail = false;
}

} // namespace velmor::app
