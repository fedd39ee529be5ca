// Sign-up: the request that creates an account and signs in with it, the account model's
// wrapper that installs the new account as a new, never-purchased user, and the
// attribution hook of a sign-up.
#include "app/account/model/account_call_steps.h"
#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/account/model/account_seams.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/placeholders.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_paths.h"

namespace velmor::app {
namespace {

// Counted in UTF-16 units of the QString, before the conversion to UTF-8. A source of 250 letters
// is sent as its first 200, and 200 letters of two bytes each still make 400 bytes.
constexpr qsizetype kIdentityTextLimit = 200;

QString cut(const QString& text)
{
    return text.left(kIdentityTextLimit);
}

// An unset hook gives an empty text; calling an empty std::function would throw
// std::bad_function_call instead.
QString hookText(const std::function<QString()>& hook)
{
    return hook ? hook() : QString();
}

// Returns quietly on a physical device and throws otherwise, so the caller needs no result to
// test.
void refuseUnlessPhysicalDevice()
{
    if (AppContext::isPhysicalDevice())
        return;
    const QString typeCode = AppContext::virtualMachineType();
    QStringList keys;
    // The type code "0" leaves only the general message. Any other code, such as "3", puts the
    // message for device types ahead of it, with the general one as the fallback.
    if (typeCode != QLatin1String("0"))
        keys.append(QStringLiteral("invalid_registration_device_type"));
    keys.append(QStringLiteral("invalid_registration_device"));
    // The code is passed for the type_code placeholder in either message.
    throw AccountError(fillPlaceholders(firstTranslation(keys), {}, {{QStringLiteral("type_code"), typeCode}}));
}

} // namespace

// Creates the account and then signs in to it through signInAs, whose reply gives the returned
// session. Both requests use the kind given by the caller, which is not derived from the name
// here. If the sign-in throws, the account already exists, and repeating the whole call would ask
// for it a second time.
QCoro::Task<User> signUpRequest(RequestRoutine request, QString kind, std::optional<QString> channel, QString code,
                                QString invitationCode, bool newsletter, QString password, QString name)
{
    if (name.isEmpty() || code.isEmpty() || password.isEmpty())
        throw AccountError(firstTranslation(reasonKeys({"KIND_register_required_fields", "register_required_fields"}, kind)));
    // The invitation code is optional, so it is missing from the test for required fields, but its
    // characters are checked like the others.
    if (containsInvalidCharacters(name) || containsInvalidCharacters(password) || containsInvalidCharacters(code)
        || containsInvalidCharacters(invitationCode))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));
    if (!hasAccountTextLength(name))
        throw AccountError(firstTranslation(
            reasonKeys({"register_account_invalid_length", "KIND_invalid_length", "account_invalid_length"}, kind)));
    if (!hasAccountTextLength(password))
        throw AccountError(firstTranslation({QStringLiteral("pass_invalid_length")}));
    // Only tests that the code reads as an integer; the typed text is what gets sent.
    if (!parseInteger(code))
        throw AccountError(firstTranslation({QStringLiteral("verification_code_invalid")}));
    // Comes after the input checks, so mistakes in the form are reported first, and before the
    // request, so a refused device sends nothing.
    refuseUnlessPhysicalDevice();

    const AccountSeams& seams = accountSeams();
    Json body = Json::object();
    body["name"] = toUtf8String(name);
    body["password"] = toUtf8String(password);
    // The key is present only when a code was entered, so no empty invitation code is sent.
    if (!invitationCode.isEmpty())
        body["invitation_code"] = toUtf8String(invitationCode);
    body["src"] = toUtf8String(cut(AppContext::source()));
    body["code"] = toUtf8String(code);
    body["type"] = toUtf8String(kind);
    // A given channel wins even when it is empty; the channel of AppContext is used only when the
    // optional holds nothing. Either one is cut to the limit.
    body["signupChannel"] = toUtf8String(cut(channel ? *channel : AppContext::channel()));
    // The country and the address come from hooks set elsewhere; with a hook unset the key is
    // still sent, with an empty text.
    body["country_code"] = toUtf8String(hookText(seams.detectedCountry));
    body["ip"] = toUtf8String(hookText(seams.effectivePublicIp));
    body["device_model"] = toUtf8String(AppContext::deviceModel());
    body["device_name"] = toUtf8String(AppContext::deviceName());
    body["device_os_version"] = toUtf8String(AppContext::osVersion());
    // Declining is expressed by leaving the key out, not by sending 0.
    if (newsletter)
        body["newsletter"] = 1;
    RequestOptions options;
    options.body = std::move(body);
    const QString path =
        chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=signup_verify"), QStringLiteral("/api/v3/user/signup"));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    if (!saysOk(data))
        throwRefusal(data, signUpReasons(), kind);
    // The routine and the password were not moved from above, because this second request needs
    // them.
    auto signingIn = signInAs(request, password, AccountKindAndName{kind, name, std::nullopt});
    User session = co_await std::move(signingIn);
    co_return session;
}

// Wraps signUpRequest for installThrough, so a sign-up is turned away with NotRun while another
// install is running. In that case no account is created and no callback runs.
QCoro::Task<CallOutcome> UserModel::signUp(QString kind, std::optional<QString> channel, QString code,
                                           QString invitationCode, bool newsletter, QString password, QString name,
                                           SessionCallback onSuccess, ErrorCallback onError)
{
    StatusRefreshOptions options;
    // Set only by this wrapper; the sign-in and password wrappers leave it at its default.
    options.markNew = true;
    options.onSuccess = std::move(onSuccess);
    options.onError = std::move(onError);
    const RequestRoutine request = requestRoutine();
    // Every argument of the request is copied into the closure, which installThrough owns while
    // the step runs.
    auto running = installThrough(
        [=] {
            return sessionToken(signUpRequest(request, kind, channel, code, invitationCode, newsletter, password, name));
        },
        std::move(options));
    const CallOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<void> logAttributionEvent(Json /*params*/)
{
    co_return;
}

} // namespace velmor::app
