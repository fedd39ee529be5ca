/*
 * Turns an account reply into its data map or into a failure that can be shown. accountReplyData
 * opens the envelope first; when the caller finds that the data does not say "ok", throwRefusal
 * looks up the reason in the table of that call. The matching row gives key patterns, which are
 * filled in and handed to the shell's translation hook. Each table is built at its first use and
 * then shared by reference, and its keys run from the preferred text to the last fallback.
 */
#include "app/account/model/account_reasons.h"

#include "app/account/model/account_error.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/shell/router/shell_seams.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::app {

QStringList reasonKeys(const std::vector<const char*>& patterns, const QString& kind, const QString& mode)
{
    QStringList keys;
    for (const char* pattern : patterns) {
        QString key = QString::fromLatin1(pattern);
        // With kind "email", "KIND_not_found" becomes "email_not_found"; a pattern without a
        // placeholder passes unchanged. An empty mode turns "MODE_account_exist" into
        // "_account_exist", so a table that uses MODE needs a caller that passes one.
        key.replace(QLatin1String("KIND"), kind);
        key.replace(QLatin1String("MODE"), mode);
        keys.append(key);
    }
    return keys;
}

QStringList reasonKeys(std::initializer_list<const char*> patterns, const QString& kind, const QString& mode)
{
    // The explicit vector selects the other overload; handing on the initializer list itself would
    // call this function again without end.
    return reasonKeys(std::vector<const char*>(patterns), kind, mode);
}

QString firstTranslation(const QStringList& keys)
{
    return shellSeams().translateFirst(keys);
}

QString reasonMessage(const QString& reason, const ReasonTable& table, const QString& kind, const QString& mode)
{
    for (const ReasonRow& row : table) {
        // The compare is case-sensitive and the first row that names the reason wins, so a reason
        // repeated in a later row has no effect there.
        const bool named = std::any_of(row.reasons.begin(), row.reasons.end(),
                                       [&reason](const char* r) { return reason == QLatin1String(r); });
        if (named)
            return firstTranslation(reasonKeys(row.keys, kind, mode));
    }
    return reason;
}

void throwRefusal(const Json& data, const ReasonTable& table, const QString& kind, const QString& mode)
{
    const std::optional<QString> reason = textOfKey(data, "reason");
    // A plain error instead of an AccountError, so errorMessageOf finds no text in it.
    if (!reason)
        throw std::runtime_error("refused without a reason");
    throw AccountError(reasonMessage(*reason, table, kind, mode));
}

Json accountReplyData(const Json& reply)
{
    if (reply.is_object()) {
        // The error is tested first, so it outranks data when a reply has both; an "error" of null
        // counts as none.
        if (const auto error = reply.find("error"); error != reply.end() && !error->is_null())
            throw ApiException::fromErrorMap(*error);
        if (const auto data = reply.find("data"); data != reply.end() && data->is_object())
            return *data;
    }
    throw std::runtime_error("reply without a data map");
}

const ReasonTable& signInReasons()
{
    // A missing account and a wrong password share one row, so the message does not tell which it
    // was. Inactive and suspicious accounts try their own texts first and fall back to the same
    // credential keys.
    static const ReasonTable table{
        {{"suspicious activity"},
         {"login_account_suspicious_activity", "KIND_suspicious_activity", "account_suspicious_activity",
          "user_account_login_credential_invalid", "KIND_login_credential_invalid", "login_credential_invalid"}},
        {{"not active user"},
         {"login_account_inactive", "KIND_inactive", "account_inactive", "user_account_login_credential_invalid",
          "KIND_login_credential_invalid", "login_credential_invalid"}},
        {{"not found", "not found email", "not found phone", "not found username", "invalid user or password"},
         {"user_account_login_credential_invalid", "KIND_login_credential_invalid", "login_credential_invalid"}},
        {{"invalid link"}, {"device_limit_reached"}},
    };
    return table;
}

const ReasonTable& verificationReasons()
{
    // For "already exists" with mode "register" and kind "email" the keys tried are
    // "register_account_exist", "email_exist" and "account_exist". The spelling "exsited" is
    // matched as it stands; correcting it would show that reason untranslated.
    static const ReasonTable table{
        {{"already exsited", "already existed", "already exists"}, {"MODE_account_exist", "KIND_exist", "account_exist"}},
        {{"not found", "not found email", "not found phone", "not found username"},
         {"MODE_account_not_found", "KIND_not_found", "account_not_found"}},
        {{"not found contact"},
         {"MODE_account_contact_not_found", "KIND_contact_not_found", "account_contact_not_found"}},
        {{"suspicious activity"},
         {"MODE_account_suspicious_activity", "KIND_suspicious_activity", "account_suspicious_activity",
          "MODE_account_not_accepted", "KIND_not_accepted", "account_not_accepted"}},
        {{"not active user"},
         {"MODE_account_inactive", "KIND_inactive", "account_inactive", "MODE_account_not_accepted",
          "KIND_not_accepted", "account_not_accepted"}},
        {{"invalid email", "invalid phone", "invalid username"},
         {"MODE_account_not_accepted", "KIND_not_accepted", "account_not_accepted"}},
        {{"email server timeout", "phone server timeout", "sms server timeout", "server timeout", "timeout"},
         {"MODE_verification_server_timeout", "KIND_verification_server_timeout", "verification_server_timeout"}},
    };
    return table;
}

const ReasonTable& signUpReasons()
{
    // The keys spell out "register" instead of MODE, so no mode has to be passed. "suspicious
    // activity" falls back in threes: its own texts, then the inactive ones, then those of an
    // existing account.
    static const ReasonTable table{
        {{"not found source"}, {"referral_code_invalid"}},
        {{"invalid code"}, {"verification_code_invalid"}},
        {{"already exsited", "already existed", "already exists"},
         {"register_account_exist", "KIND_exist", "account_exist"}},
        {{"not active user"},
         {"register_account_inactive", "KIND_inactive", "account_inactive", "register_account_exist", "KIND_exist",
          "account_exist"}},
        {{"suspicious activity"},
         {"register_account_suspicious_activity", "KIND_suspicious_activity", "account_suspicious_activity",
          "register_account_inactive", "KIND_inactive", "account_inactive", "register_account_exist", "KIND_exist",
          "account_exist"}},
        {{"expired code"}, {"verification_code_expired"}},
        {{"over limit users"}, {"device_registration_limit_reached"}},
    };
    return table;
}

const ReasonTable& passwordSetReasons()
{
    // Suspicious and inactive accounts fall back to the not-found texts here, unlike at sign-up,
    // where the last resort is the existing-account text.
    static const ReasonTable table{
        {{"invalid code"}, {"verification_code_invalid"}},
        {{"suspicious activity"},
         {"pass_set_account_suspicious_activity", "KIND_suspicious_activity", "account_suspicious_activity",
          "pass_set_account_not_found", "KIND_not_found", "account_not_found"}},
        {{"not active user"},
         {"pass_set_account_inactive", "KIND_inactive", "account_inactive", "pass_set_account_not_found",
          "KIND_not_found", "account_not_found"}},
        {{"not found", "not found email", "not found phone", "not found username"},
         {"pass_set_account_not_found", "KIND_not_found", "account_not_found"}},
    };
    return table;
}

const ReasonTable& passwordChangeReasons()
{
    // No key has a placeholder, so the kind does not affect the message.
    static const ReasonTable table{
        {{"invalid password"}, {"password_invalid"}},
        {{"already exsited", "already existed", "already exists"}, {"pass_new_same_msg"}},
    };
    return table;
}

namespace {

// Rows shared by the two contact tables, which copy them at their first call; that call must come
// after this file's constants are initialised, so not from another file's static initialiser.
const ReasonRow kContactExists{{"already exsited", "already existed", "already exists"}, {"KIND_exist", "account_exist"}};
const ReasonRow kContactNotFound{{"not found", "not found email", "not found phone", "not found username"},
                                 {"KIND_not_found", "account_not_found"}};
const ReasonRow kContactNotAccepted{{"invalid email", "invalid phone", "invalid username"},
                                    {"KIND_not_accepted", "account_not_accepted"}};
const ReasonRow kInvalidPassword{{"invalid password"}, {"password_invalid"}};

} // namespace

const ReasonTable& contactCodeReasons()
{
    static const ReasonTable table{
        kContactExists,
        kContactNotFound,
        kContactNotAccepted,
        kInvalidPassword,
        {{"email server timeout", "phone server timeout", "sms server timeout", "server timeout", "timeout"},
         {"KIND_verification_server_timeout", "verification_server_timeout"}},
    };
    return table;
}

const ReasonTable& contactConfirmReasons()
{
    // Differs from the code request's table in two rows: the invalid code is added and the server
    // timeouts are left out.
    static const ReasonTable table{
        {{"invalid code"}, {"verification_code_invalid"}},
        kContactExists,
        kContactNotFound,
        kContactNotAccepted,
        kInvalidPassword,
    };
    return table;
}

} // namespace velmor::app
