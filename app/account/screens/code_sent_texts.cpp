/*
 * Chooses the translated texts that surround a verification code request. The title and message
 * builders expand key patterns for the account kind and mode, ordered from the most specific to
 * the plainest, and take the first that has a text. The message builder also reads the service's
 * reply and falls back on the input rules when the reply names no contact type. Nothing is stored
 * and no dialog is opened here; the callers show what they get.
 */
#include "app/account/screens/code_sent_texts.h"

#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/account/screens/page_texts.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {
namespace {

// The list arrives by value, so the request page's extra key goes in front of a private copy; for
// the completion page the list passes through unchanged.
QStringList withCodeKey(CodeTextKeys keys, QStringList list, const QString& first)
{
    if (keys == CodeTextKeys::CodeRequestPage)
        list.prepend(first);
    return list;
}

} // namespace

// l10n-keys: code_send_failed code_send_success code_send_success_msg
// l10n-keys: code_send_email_label code_send_phone_label username_register_code_send_success_msg
QString contactKindOf(const QString& contact, const QString& fallback)
{
    if (contact.isEmpty())
        return fallback;
    if (isPhoneNumber(contact))
        return QString::fromLatin1(kMethodPhone);
    if (isEmailAddress(contact))
        return QString::fromLatin1(kMethodEmail);
    return QString::fromLatin1(kMethodUsername);
}

QString codeSentTitle(CodeTextKeys keys, const QString& kind, const QString& mode)
{
    return firstPageText(withCodeKey(
        keys,
        reasonKeys({"KIND_MODE_code_send_success", "MODE_code_send_success", "KIND_code_send_success", "code_send_success"},
                   kind, mode),
        reasonKeys({"code_KIND_MODE_code_send_success"}, kind, mode).first()));
}

QString codeSentMessage(CodeTextKeys keys, const Json& reply, const QString& kind, const QString& mode)
{
    const QString contact = textOfKey(reply, "contact").value_or(QString());
    QString contactKind = textOfKey(reply, "contact_type").value_or(QString());
    // An absent and an empty contact_type are treated alike. If the contact is missing too,
    // contactKindOf returns the page's own kind.
    if (contactKind.isEmpty())
        contactKind = contactKindOf(contact, kind);
    const QString text = firstPageText(withCodeKey(
        keys,
        reasonKeys({"KIND_MODE_code_send_success_msg", "MODE_code_send_success_msg", "KIND_code_send_success_msg",
                    "code_send_success_msg"},
                   kind, mode),
        reasonKeys({"code_KIND_MODE_code_send_success_msg"}, kind, mode).first()));
    // The completion page's resendFlow takes an empty text as the sign to show no dialog, so it is
    // returned before any filling.
    if (text.isEmpty())
        return text;
    // For a phone the keys tried are code_send_phone_label, phone_number and phone; for an e-mail
    // they are code_send_email_label and email.
    QStringList typeKeys{QStringLiteral("code_send_") + contactKind + QStringLiteral("_label")};
    if (contactKind == QLatin1String(kMethodPhone))
        typeKeys.append(QStringLiteral("phone_number"));
    typeKeys.append(contactKind);
    const PlaceholderValues values{{QStringLiteral("contact"), contact},
                                   {QStringLiteral("contact_type"), firstPageText(typeKeys)}};
    return shellSeams().fillPlaceholders(text, values);
}

MessageDialogOptions codeSendFailureDialog(const QString& kind, const QString& mode, const QString& message)
{
    MessageDialogOptions options;
    options.title = firstTranslation(reasonKeys(
        {"MODE_KIND_code_send_failed", "MODE_code_send_failed", "KIND_code_send_failed", "code_send_failed"}, kind, mode));
    options.message = message;
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(0xFFF44336u);
    return options;
}

} // namespace velmor::app
