// Contact change of the signed-in account (a code to the new e-mail address or phone
// number, then its confirmation, after which the status refresh installs the changed
// session) and the lookup of the usernames the service knows for this device.
#include "app/account/model/account_call_steps.h"
#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {
namespace {

// The checks both steps make after their required fields and characters: an e-mail
// contact must be an address, a contact has 6 to 32 characters and is not the current one.
void checkContact(const QString& contact, const std::optional<QString>& repeatedContact,
                  const std::optional<QString>& currentContact, const QString& kind, bool repeated)
{
    // A phone contact skips this block, so its repeated entry is not compared.
    if (kind == QLatin1String(kMethodEmail)) {
        if (!isEmailAddress(contact))
            throw AccountError(firstTranslation(reasonKeys({"KIND_invalid"}, kind)));
        // A missing repeat counts as empty text. The contact is known to be non-empty by now, so
        // leaving the repeat out is reported as a mismatch.
        if (repeated && contact != repeatedContact.value_or(QString()))
            throw AccountError(firstTranslation({QStringLiteral("email_mismatch")}));
    }
    // Applies to addresses too: a well-formed but overlong one is refused here.
    if (!hasAccountTextLength(contact))
        throw AccountError(firstTranslation(reasonKeys({"KIND_invalid_length", "account_invalid_length"}, kind)));
    // Skipped when there is no current contact. The compare is exact, so an address that differs
    // only in letter case counts as new.
    if (currentContact && contact == *currentContact)
        throw AccountError(firstTranslation(reasonKeys({"KIND_new_same_msg"}, kind)));
}

// The table is held by reference across the suspension, so it must outlive the request; the
// callers pass function-local statics, and a temporary table would dangle. The other arguments are
// copies owned by the coroutine.
QCoro::Task<void> postContactStep(RequestRoutine request, QString path, Json body, const ReasonTable& table,
                                  QString kind)
{
    RequestOptions options;
    options.protocol = QStringLiteral("post");
    options.body = std::move(body);
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    // An error reply throws here, before the status is looked at; a refusal inside a good envelope
    // goes through the reason table below.
    const Json data = accountReplyData(reply);
    if (!saysOk(data))
        throwRefusal(data, table, kind);
}

Json contactBody(const QString& kind, const QString& contact, const QString& password, const QString& token)
{
    return Json{{"type", toUtf8String(kind)},
                {"contact", toUtf8String(contact)},
                {"password", toUtf8String(password)},
                {"token", toUtf8String(token)}};
}

// Gives a confirmation the result type of sessionToken, with none because it brings no new token.
// A failed confirmation throws at the co_await, so the empty result is reached only after success.
QCoro::Task<std::optional<QString>> keepSessionToken(QCoro::Task<void> confirming)
{
    co_await std::move(confirming);
    co_return std::nullopt;
}

} // namespace

// Being a coroutine, it reports refused input when the task is awaited, not at the call. The
// checks run from missing fields to characters to the contact itself, and the first failure
// decides the message.
QCoro::Task<void> sendContactCode(RequestRoutine request, QString contact, std::optional<QString> repeatedContact,
                                  std::optional<QString> currentContact, QString kind, QString password, QString token)
{
    if (contact.isEmpty() || password.isEmpty())
        throw AccountError(firstTranslation(reasonKeys({"KIND_update_code_required_fields", "update_code_required_fields",
                                                        "KIND_update_required_fields", "update_required_fields"},
                                                       kind)));
    if (containsInvalidCharacters(contact) || containsInvalidCharacters(password))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));
    checkContact(contact, repeatedContact, currentContact, kind, /*repeated=*/true);

    auto posting = postContactStep(std::move(request), QStringLiteral("/api/v3/users/contact/verify/send"),
                                   contactBody(kind, contact, password, token), contactCodeReasons(), kind);
    co_await std::move(posting);
}

QCoro::Task<void> confirmContactCode(RequestRoutine request, QString code, QString contact,
                                     std::optional<QString> currentContact, QString kind, QString password,
                                     QString token)
{
    // Unlike the code request, this also needs the code, and its message uses only the general
    // update keys.
    if (contact.isEmpty() || code.isEmpty() || password.isEmpty())
        throw AccountError(
            firstTranslation(reasonKeys({"KIND_update_required_fields", "update_required_fields"}, kind)));
    if (containsInvalidCharacters(contact) || containsInvalidCharacters(password) || containsInvalidCharacters(code))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));
    checkContact(contact, std::nullopt, currentContact, kind, /*repeated=*/false);
    // The parsed number serves only as a test. The body below takes the code as typed, so leading
    // zeros are not lost. As this check comes last, a bad contact is reported before a bad code.
    if (!parseInteger(code))
        throw AccountError(firstTranslation({QStringLiteral("verification_code_invalid")}));

    Json body = contactBody(kind, contact, password, token);
    body["code"] = toUtf8String(code);
    auto posting = postContactStep(std::move(request), QStringLiteral("/api/v3/users/contact/verify/confirm"),
                                   std::move(body), contactConfirmReasons(), kind);
    co_await std::move(posting);
}

QCoro::Task<QStringList> recoverUsernames(RequestRoutine request)
{
    auto asking = postForNames(std::move(request), QStringLiteral("/api/v3/users/contact/get"), "usernames");
    QStringList names = co_await std::move(asking);
    co_return names;
}

std::optional<QString> UserModel::currentContact(const QString& kind) const
{
    // Without a session there is nothing to compare with, so checkContact leaves out its
    // same-contact test.
    if (!m_session)
        return std::nullopt;
    // Any kind other than the phone one reads the e-mail address.
    return kind == QLatin1String(kMethodPhone) ? m_session->phone : m_session->email;
}

QCoro::Task<void> UserModel::requestContactCode(QString contact, QString kind, QString password,
                                                std::optional<QString> repeatedContact, DoneCallback onDone,
                                                DoneCallback onSuccess, ErrorCallback onError)
{
    const QString token = m_session ? m_session->token : QString();
    // The kind is copied, not moved, because currentContact(kind) reads it in the same argument
    // list, whose evaluation order is not fixed.
    auto finishing = finishWithDone(sendContactCode(requestRoutine(), std::move(contact), std::move(repeatedContact),
                                                    currentContact(kind), kind, std::move(password), token),
                                    std::move(onDone), std::move(onSuccess), std::move(onError));
    co_await std::move(finishing);
}

QCoro::Task<CallOutcome> UserModel::changeContact(QString code, QString contact, QString kind, QString password,
                                                  DoneCallback onDone, SessionCallback onSuccess, ErrorCallback onError)
{
    StatusRefreshOptions options;
    options.onDone = std::move(onDone);
    options.onSuccess = std::move(onSuccess);
    options.onError = std::move(onError);
    const RequestRoutine request = requestRoutine();
    // The token and the current contact are taken when the confirmation starts, after the
    // in-flight test.
    auto running = installThrough(
        [this, request, code, contact, kind, password] {
            // The captured copies keep the input until installThrough calls this, but `this` is a
            // bare pointer, so the model must still exist then. The lambda is no coroutine itself:
            // it passes the values into the confirmation's own parameters, so its captures are not
            // needed after it returns.
            const QString token = m_session ? m_session->token : QString();
            return keepSessionToken(confirmContactCode(request, code, contact, currentContact(kind), kind, password, token));
        },
        std::move(options));
    const CallOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<void> UserModel::recoverUsernames(SuggestionsCallback onSuccess, ErrorCallback onError)
{
    // The app:: prefix is needed: inside the class the plain name finds this member and hides the
    // free function that makes the request.
    auto delivering = deliverNames(app::recoverUsernames(requestRoutine()), std::move(onSuccess), std::move(onError));
    co_await std::move(delivering);
}

} // namespace velmor::app
