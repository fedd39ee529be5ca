// Verification codes for sign-up and for a forgotten password, and the username
// suggestions of a sign-up with a plain username; with the account model's wrappers.
#include "app/account/model/account_call_steps.h"
#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_paths.h"

#include <QPointer>

#include <stdexcept>

namespace velmor::app {

QCoro::Task<Json> sendVerificationCode(RequestRoutine request, std::optional<QString> kind, std::optional<bool> resend,
                                       QString mode, QString name)
{
    // Every mode other than kModePassSet is treated as a registration.
    const bool passSet = mode == QLatin1String(kModePassSet);
    const QString sentMode = QString::fromLatin1(passSet ? kModePassSet : kModeRegister);
    const bool phone = isPhoneNumber(name);
    // The prefix is added only to a phone number in a password reset; at sign-up the number goes
    // out as it was typed.
    const QString sent = passSet && phone ? withPhonePrefix(name) : name;
    QString sentKind;
    // A kind given by the caller wins. Otherwise it is derived from the name: phone first, then
    // email, and username for whatever is left.
    if (kind && !kind->isEmpty())
        sentKind = *kind;
    else if (phone)
        sentKind = QString::fromLatin1(kMethodPhone);
    else
        sentKind = QString::fromLatin1(isEmailAddress(sent) ? kMethodEmail : kMethodUsername);

    // The checks run before the request, so bad input costs no call to the service. The email form
    // is tested only for the email kind, so a caller who passes that kind with "bob" is turned
    // down here. The keys are listed from the most specific text to the most general.
    if (sent.isEmpty() || (sentKind == QLatin1String(kMethodEmail) && !isEmailAddress(sent)))
        throw AccountError(firstTranslation(reasonKeys({"MODE_account_invalid", "KIND_invalid", "account_invalid"},
                                                       sentKind, sentMode)));
    if (containsInvalidCharacters(sent))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));
    if (!hasAccountTextLength(sent))
        throw AccountError(firstTranslation(reasonKeys(
            {"MODE_account_invalid_length", "KIND_invalid_length", "account_invalid_length"}, sentKind, sentMode)));

    Json body = Json::object();
    body["name"] = toUtf8String(sent);
    body["type"] = toUtf8String(sentKind);
    body["resend"] = resend.value_or(false);
    // Sent only when the prefix changed the name, so the service also gets the form the user
    // typed.
    if (sent != name)
        body["original_username"] = toUtf8String(name);
    RequestOptions options;
    options.body = std::move(body);
    // A password reset gives "/light/email/verifywithappchange/v2" or
    // "/api/v3/send_verification/password_reset"; a registration gives
    // "/light/email/verifywithapp/v2" or "/api/v3/send_verification/signup".
    const QString path = chooseApiPath(
        QStringLiteral("/light/email/verifywithapp%1/v2").arg(passSet ? QStringLiteral("change") : QString()),
        QStringLiteral("/api/v3/send_verification/%1").arg(passSet ? QStringLiteral("password_reset")
                                                                    : QStringLiteral("signup")));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    if (textOfKey(data, "status") != QLatin1String("ok"))
        throwRefusal(data, verificationReasons(), sentKind, sentMode);
    co_return data;
}

// Posts without a body and reads the list of names found under the given key of the reply's data.
QCoro::Task<QStringList> postForNames(RequestRoutine request, QString path, const char* key)
{
    RequestOptions options;
    options.protocol = QStringLiteral("post");
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    if (textOfKey(data, "status") != QLatin1String("ok"))
        throwRefusal(data, {}, QString());
    QStringList names;
    // A missing key or a value that is not a list gives an empty result, not an error. Entries go
    // through textForm, so one that is not a string does not fail the whole list.
    if (const auto list = data.find(key); list != data.end() && list->is_array()) {
        for (const Json& entry : *list)
            names.append(textForm(entry));
    }
    co_return names;
}

QCoro::Task<QStringList> usernameSuggestions(RequestRoutine request)
{
    // One path for every host kind.
    auto asking = postForNames(std::move(request), QStringLiteral("/api/v3/username/suggestion"), "username_suggestions");
    QStringList names = co_await std::move(asking);
    co_return names;
}

QCoro::Task<void> UserModel::sendVerificationCode(std::optional<QString> kind, QString mode, QString name,
                                                  std::optional<bool> resend, CodeCallback onSuccess,
                                                  ErrorCallback onError)
{
    QPointer<UserModel> self(this);
    std::exception_ptr failure;
    try {
        // The app:: prefix is required: inside the class the bare name finds this method, not the
        // free function. The name is copied, not moved, because it is needed again after the
        // await.
        auto sending = app::sendVerificationCode(requestRoutine(), std::move(kind), resend, std::move(mode), name);
        const Json data = co_await std::move(sending);
        if (!self)
            co_return;
        // The image is filed under the name as the caller gave it, not the prefixed form that was
        // sent, so it has to be looked up by that same text.
        const QString image = textOfKey(data, "base64_verification_image").value_or(QString());
        if (!image.isEmpty() && !name.isEmpty())
            m_verificationImages.insert(name, image);
        if (onSuccess)
            onSuccess(data);
    } catch (...) {
        failure = std::current_exception();
    }
    // Listeners are not notified about a failed code request; the caller hears of it through
    // onError, unless the message means an invalid session and the dialog flow takes over.
    if (failure && self)
        handleUserError(failure, std::move(onError), {}, /*useMessage=*/true, /*notify=*/false);
}

QCoro::Task<void> UserModel::fetchUsernameSuggestions(SuggestionsCallback onSuccess, ErrorCallback onError)
{
    auto delivering = deliverNames(usernameSuggestions(requestRoutine()), std::move(onSuccess), std::move(onError));
    co_await std::move(delivering);
}

// Takes the running call by value, so the task lives in this frame until it is done. An exception
// from the request comes out at the co_await inside the try and ends in handleUserError.
QCoro::Task<void> UserModel::deliverNames(QCoro::Task<QStringList> call, SuggestionsCallback onSuccess,
                                          ErrorCallback onError)
{
    QPointer<UserModel> self(this);
    std::exception_ptr failure;
    try {
        const QStringList names = co_await std::move(call);
        // If the model is gone, the names are dropped and neither callback runs.
        if (!self)
            co_return;
        if (onSuccess)
            onSuccess(names);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        handleUserError(failure, std::move(onError), {}, /*useMessage=*/true, /*notify=*/false);
}

} // namespace velmor::app
