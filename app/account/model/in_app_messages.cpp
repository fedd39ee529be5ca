// The in-app message operations of the account model and the helpers they share with the
// message pages.
#include "app/account/model/in_app_messages.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"

#include <QPointer>

#include <stdexcept>

namespace velmor::app {
namespace {

// A task that has nothing to wait for, so that markInAppMessageRead can return one without being a
// coroutine itself.
QCoro::Task<void> nothingToStore()
{
    co_return;
}

} // namespace

QCoro::Task<Json> requestInAppMessages(RequestRoutine request, QString token)
{
    // Starts as an object so that an empty token sends {} and not null.
    Json body = Json::object();
    if (!token.isEmpty())
        body["token"] = toUtf8String(token);
    RequestOptions options;
    options.body = std::move(body);
    options.protocol = QStringLiteral("post");
    auto sending = request(QString::fromLatin1(kInAppMessagePath), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    // A missing status is refused like a wrong one; without a "reason" the AccountError carries an
    // empty text.
    if (textOfKey(data, "status") != QLatin1String("ok"))
        throw AccountError(textOfKey(data, "reason").value_or(QString()));
    Json items = Json::array();
    // A missing or null list is an empty one.
    if (const auto list = data.find("in_app_messages"); list != data.end() && !list->is_null()) {
        // A list or item of the wrong kind refuses the whole reply. An item that is an object but
        // has no usable "message" passes here and is dropped later by inAppMessagesFromItems.
        if (!list->is_array())
            throw std::invalid_argument("in_app_messages is not a list");
        for (const Json& item : *list) {
            if (!item.is_object())
                throw std::invalid_argument("an in-app message item is not an object");
            items.push_back(item);
        }
    }
    co_return items;
}

Json inAppMessagesWithReadFlags(const UserModel& model)
{
    const Json& readMeta = model.inAppMessageReadMeta();
    Json flagged = Json::array();
    for (const Json& message : model.currentInAppMessages()) {
        // The flag goes on a copy, so the model's stored messages never gain a "read" member here.
        Json copy = message;
        const std::optional<QString> id = inAppMessageIdText(message);
        // A message without an id is flagged unread, as no mark can be kept for it.
        copy["read"] = id && readMeta.is_object() && readMeta.contains(toUtf8String(*id));
        flagged.push_back(std::move(copy));
    }
    return flagged;
}

// Being a plain function and no coroutine, it has changed `readMeta` by the time it returns the
// task. The model receives its own copy, so the caller's reference is not needed while the write
// is under way.
QCoro::Task<void> markInAppMessageRead(UserModel& model, Json& readMeta, const Json& message)
{
    const std::optional<QString> id = inAppMessageIdText(message);
    if (!id)
        return nothingToStore();
    if (!readMeta.is_object())
        readMeta = Json::object();
    const std::string key = toUtf8String(*id);
    // A mark that is already there keeps its contents; the save below runs in either case.
    if (!readMeta.contains(key))
        readMeta[key] = Json::object();
    return model.saveInAppMessageReadMeta(readMeta);
}

// ---------------------------------------------------------------- the model's operations

Json UserModel::currentInAppMessages() const
{
    const auto it = m_inAppMessages.find(toUtf8String(appLanguage()));
    return it != m_inAppMessages.end() && it->is_array() ? *it : Json::array();
}

// None makes loadInAppMessageReadMeta return an empty object and saveInAppMessageReadMeta do
// nothing.
std::optional<QString> UserModel::readMarkOwner() const
{
    // Guests share devices and accounts without a name; their marks are never kept.
    if (!m_session || !m_session->uid || m_session->uid->isEmpty() || *m_session->uid == QLatin1String("0")
        || !isLoggedIn())
        return std::nullopt;
    return m_session->uid;
}

QCoro::Task<void> UserModel::fetchInAppMessages()
{
    // Taken once before the wait: the reply is stored and marked fresh under the language current
    // at the request, even if the user switches meanwhile.
    const QString language = appLanguage();
    const QString marker = QString::fromLatin1(kInAppMessageMarker);
    if (m_api && !m_api->isStale(marker, QString(), /*useServerTime=*/true, std::nullopt,
                                 /*notStaleWithoutServerTime=*/true, language))
        co_return;
    // The marks must be in place before the messages are stored, because storing counts the unread
    // ones against them.
    m_inAppMessageReadMeta = loadInAppMessageReadMeta();
    // Kept to tell after the wait whether the same account is still signed in.
    const std::optional<QString> uid = m_session ? m_session->uid : std::nullopt;
    const QString token = m_session ? m_session->token : QString();

    QPointer<UserModel> self(this);
    std::exception_ptr failure;
    try {
        auto asking = requestInAppMessages(requestRoutine(), token);
        const Json items = co_await std::move(asking);
        if (!self)
            co_return;
        // Another account signed in meanwhile: its own fetch brings its messages.
        if ((m_session ? m_session->uid : std::nullopt) != uid)
            co_return;
        // The freshness marker is set last, so a failed request or an item that throws leaves it
        // untouched.
        storeInAppMessages(language, inAppMessagesFromItems(items));
        if (m_api)
            m_api->markFetched(marker, QString(), false, language);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure that arrives after the model is gone is dropped.
    if (failure && self)
        handleUserError(failure, {}, {}, /*useMessage=*/true, /*notify=*/false);
}

void UserModel::setInAppMessages(Json list)
{
    storeInAppMessages(appLanguage(), std::move(list));
}

void UserModel::storeInAppMessages(const QString& language, Json list)
{
    // The order matters: the count reads the list back through currentInAppMessages, and listeners
    // should find both updated. If `language` is no longer the current one, the count still covers
    // the current language's messages.
    m_inAppMessages[toUtf8String(language)] = sortInAppMessagesByDate(std::move(list));
    countUnreadInAppMessages();
    notifyListeners();
}

void UserModel::countUnreadInAppMessages()
{
    int unread = 0;
    for (const Json& message : currentInAppMessages()) {
        const std::optional<QString> id = inAppMessageIdText(message);
        // Messages without an id are left out of the count, since they could never be marked read
        // and would keep it above zero.
        if (id && !(m_inAppMessageReadMeta.is_object() && m_inAppMessageReadMeta.contains(toUtf8String(*id))))
            ++unread;
    }
    m_unreadInAppMessageCount = unread;
}

Json UserModel::readInAppMessageReadState() const
{
    // No preferences, no stored text, text that does not parse and JSON that is no object all end
    // as an empty object, so callers can search the result without checks.
    const std::optional<QString> text =
        m_preferences ? m_preferences->getString(QString::fromLatin1(kReadInAppMessagesKey)) : std::nullopt;
    if (!text)
        return Json::object();
    std::optional<Json> decoded = parseJsonOrNone(toUtf8String(*text));
    return decoded && decoded->is_object() ? std::move(*decoded) : Json::object();
}

Json UserModel::loadInAppMessageReadMeta() const
{
    const std::optional<QString> uid = readMarkOwner();
    if (!uid)
        return Json::object();
    const Json state = readInAppMessageReadState();
    const auto entry = state.find(toUtf8String(*uid));
    Json meta = Json::object();
    if (entry == state.end() || !entry->is_object())
        return meta;
    // Values that are no object become empty ones, but their ids still count as read: for user
    // "42", {"42": {"7": {}, "8": true}} gives {"7": {}, "8": {}}.
    for (const auto& [id, value] : entry->items())
        meta[id] = value.is_object() ? value : Json::object();
    return meta;
}

QCoro::Task<void> UserModel::saveInAppMessageReadMeta(Json meta)
{
    const std::optional<QString> uid = readMarkOwner();
    if (!uid)
        co_return;
    // The model and its listeners are brought up to date before the write starts, so the unread
    // count does not wait for storage.
    m_inAppMessageReadMeta = meta.is_object() ? std::move(meta) : Json::object();
    countUnreadInAppMessages();
    notifyListeners();
    if (!m_preferences)
        co_return;
    // The stored state is read again and only this user's entry replaced: saving for "42" leaves
    // the marks of "51" as they were.
    Json state = readInAppMessageReadState();
    state[toUtf8String(*uid)] = m_inAppMessageReadMeta;
    // The local pointer keeps the preferences alive until the write ends, even if the model is
    // destroyed. No member is used after the wait.
    std::shared_ptr<Preferences> preferences = m_preferences;
    auto writing = preferences->setString(QString::fromLatin1(kReadInAppMessagesKey), toQString(state.dump()));
    (void)co_await std::move(writing);
}

} // namespace velmor::app
