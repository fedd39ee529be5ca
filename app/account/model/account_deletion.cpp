// Account deletion: the service call and, once the service has deleted the account, the
// end of everything this device keeps for it.
#include "app/account/model/account_call_steps.h"
#include "app/account/model/account_calls.h"
#include "app/account/model/account_reply.h"
#include "app/account/model/account_seams.h"
#include "app/account/model/account_tunnel.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"

#include <QPointer>

#include <vector>

namespace velmor::app {
namespace {

// The keys of the session and of the remembered credentials and order.
constexpr const char* kDeletedAccountKeys[] = {"user", "username", "password", "lastOid"};

QCoro::Task<void> eraseDeletedAccountKey(std::shared_ptr<SecureStore> store, QString key)
{
    auto removing = store->write(std::move(key), std::nullopt);
    (void)co_await std::move(removing);
}

QCoro::Task<void> clearSelectionOfDeletedAccount()
{
    if (const auto& clear = accountSeams().clearSelectedNode) {
        auto clearing = clear();
        co_await std::move(clearing);
    }
}

} // namespace

QCoro::Task<void> deleteUserRequest(RequestRoutine request, QString token, QString uid)
{
    const QString path = chooseApiPath(QStringLiteral("/api/app/user/delete"), QStringLiteral("/api/v3/user/delete"));
    Json body = Json::object();
    body["uid"] = toUtf8String(uid);
    body["token"] = toUtf8String(token);
    RequestOptions options;
    options.body = std::move(body);
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    if (const Json* error = replyErrorOf(reply))
        throw ApiException::fromErrorMap(*error);
    const Json data = replyDataOf(reply);
    // Only a reply that says the account is gone lets the app forget it: a refusal, or a
    // reply that says nothing, leaves the account and everything stored for it in place.
    if (!saysOk(data)) {
        if (const std::optional<QString> reason = textOfKey(data, "reason"))
            throw ApiException(*reason, reason, data);
        throw ApiException::fromErrorMap(data);
    }
}

QCoro::Task<void> UserModel::deleteAccount(ErrorCallback onError, std::function<void(bool)> onSuccess)
{
    QPointer<UserModel> self(this);
    const QString token = m_session ? m_session->token : QString();
    const QString uid = m_session && m_session->uid ? *m_session->uid : QString();
    try {
        auto deleting = deleteUserRequest(requestRoutine(), token, uid);
        co_await std::move(deleting);
    } catch (...) {
        if (self)
            handleUserError(std::current_exception(), std::move(onError));
        co_return;
    }
    if (onSuccess)
        onSuccess(true);
    if (!self)
        co_return;

    setSession(std::nullopt);
    notifyListeners();

    const std::shared_ptr<SecureStore> store = m_secureStore;
    const std::shared_ptr<AccountTunnel> connection = m_connection;
    std::vector<QCoro::Task<void>> steps;
    if (store) {
        for (const char* key : kDeletedAccountKeys)
            steps.push_back(eraseDeletedAccountKey(store, QString::fromLatin1(key)));
    }
    steps.push_back(clearSelectionOfDeletedAccount());
    if (connection && connection->tunneled())
        steps.push_back(connection->disconnectAndWait());
    if (const auto& reset = accountSeams().resetStoreModels)
        reset();
    try {
        auto cleaning = whenAll(std::move(steps));
        co_await std::move(cleaning);
    } catch (...) {
        // The account is gone on the service; a failed local step is logged by its owner.
    }
}

} // namespace velmor::app
