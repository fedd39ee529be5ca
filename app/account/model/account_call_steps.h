#pragma once
// Steps the account calls share: the body fields of a typed account, the "ok" test of a
// reply's data map, and the token of a sign-in's session.
#include "app/account/model/input_rules.h"
#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/text_form.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

// {name, password, type, original_username when the prefix changed the typed text}.
[[nodiscard]] inline Json accountBody(const AccountKindAndName& account, const QString& password)
{
    Json body = Json::object();
    body["name"] = toUtf8String(account.name);
    body["password"] = toUtf8String(password);
    body["type"] = toUtf8String(account.kind);
    if (account.originalUsername)
        body["original_username"] = toUtf8String(*account.originalUsername);
    return body;
}

[[nodiscard]] inline bool saysOk(const Json& data)
{
    return textOfKey(data, "status") == QLatin1String("ok");
}

// Posts to `path` with no body of its own: the texts of the reply's list `key` (none when
// it has none). A refusal carries its reason as the message.
QCoro::Task<QStringList> postForNames(RequestRoutine request, QString path, const char* key);

// The token of the session a sign-in gives.
inline QCoro::Task<std::optional<QString>> sessionToken(QCoro::Task<User> signingIn)
{
    const User session = co_await std::move(signingIn);
    co_return session.token;
}

} // namespace velmor::app
