/*
 * Builds the session value from three JSON shapes, a sign-in reply, a guest reply and the stored
 * record, and writes it back as the record kept in the secure store. The builders share small
 * readers that give null for an absent value and throw ReadFailure for one of the wrong kind. Each
 * builder catches that failure and returns what it has read so far, so the order of the
 * assignments decides which fields survive a malformed input. The keys in toJson and fromStored
 * have to match, since saveUserRecord stores what toJson gives.
 */
#include "app/account/model/user.h"

#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/log_redaction.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <stdexcept>

namespace velmor::app {
namespace {

// A value of an unexpected kind met while reading a map: the builder stops reading there.
struct ReadFailure {};

// The member `key` of `map`; null when `map` is null or has no such member. Reading a
// member of anything that is not a map (a text, a list, a number) is a read failure.
const Json* member(const Json* map, const char* key)
{
    if (!map || map->is_null())
        return nullptr;
    if (!map->is_object())
        throw ReadFailure{};
    const auto it = map->find(key);
    // A member that is present but null counts as absent, which lets toJson write null for unset
    // values.
    if (it == map->end() || it->is_null())
        return nullptr;
    // The pointer refers into the map itself and is valid only as long as that map lives
    // unchanged.
    return &*it;
}

// Walks down one key at a time and stops with null at the first absent level. The last value may
// be of any kind, but each level above it must be a map: for the keys user and uid, a null "user"
// gives null, while a "user" that is a text throws.
const Json* path(const Json& root, std::initializer_list<const char*> keys)
{
    const Json* at = &root;
    for (const char* key : keys) {
        at = member(at, key);
        if (!at)
            return nullptr;
    }
    return at;
}

// Numbers and flags are read through this too and parsed from their text afterwards, so a field
// does not depend on the JSON kind the service chose for it.
std::optional<QString> textAt(const Json& root, std::initializer_list<const char*> keys)
{
    return optionalTextForm(path(root, keys));
}

QStringList rolesOf(const Json* value)
{
    if (!value)
        return {};
    return rolesFromText(textForm(*value));
}

// All or nothing: one element that is not an object throws, and the caller's list keeps its former
// value. An absent list is simply empty.
std::vector<Json> mapsOf(const Json* value)
{
    if (!value)
        return {};
    if (!value->is_array())
        throw ReadFailure{};
    std::vector<Json> maps;
    for (const Json& element : *value) {
        if (!element.is_object())
            throw ReadFailure{};
        maps.push_back(element);
    }
    return maps;
}

// An absent text and one that is not a number both count as 0.
double realOrZero(const std::optional<QString>& text)
{
    if (!text)
        return 0.0;
    return parseReal(*text).value_or(0.0);
}

// A text that is not a time gives an unset time, not a read failure, so the fields after it are
// still read.
std::optional<DateTime> storedTime(const Json* value)
{
    const std::optional<QString> text = optionalTextForm(value);
    if (!text)
        return std::nullopt;
    const std::optional<DateTime> parsed = tryParseDateTime(*text);
    if (!parsed)
        return std::nullopt;
    // toJson writes times in UTC, so they are turned back to local time here; a time not marked as
    // UTC is kept as it is.
    return parsed->isUtc() ? parsed->toLocal() : *parsed;
}

Json optionalInteger(const std::optional<qint64>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json optionalTime(const std::optional<DateTime>& value)
{
    return value ? Json(toUtf8String(utcIsoText(*value))) : Json(nullptr);
}

} // namespace

// Lower-cases, trims and drops repeats while keeping the first order: "Admin, user,ADMIN" gives
// "admin" and "user". Empty pieces are not skipped, so "a,,b" gives three entries, the middle one
// empty.
QStringList rolesFromText(const QString& text)
{
    QStringList roles;
    for (const QString& piece : text.toLower().split(QLatin1Char(','))) {
        const QString role = piece.trimmed();
        if (!roles.contains(role))
            roles.append(role);
    }
    return roles;
}

User User::fromResponse(const Json& data)
{
    User user;
    // Stored before any reading, so status and reason can be answered even when the reading stops
    // at the first field.
    user.data = data;
    try {
        // The outer "token" is a map that holds the token text. If it is a plain text instead, the
        // reading fails here and all later fields keep their defaults.
        user.token = textAt(data, {"token", "token"}).value_or(QString());
        user.app = textAt(data, {"user", "app"});
        user.uid = textAt(data, {"user", "uid"});
        user.oid = textAt(data, {"user", "oid"});
        user.name = textAt(data, {"user", "name"});
        user.email = textAt(data, {"user", "email"});
        user.phone = textAt(data, {"user", "phone"});
        user.type = textAt(data, {"user", "access", "type"}).value_or(QStringLiteral("free"));
        user.roles = rolesOf(path(data, {"user", "roles"}));

        // Points are kept in tenths by the service.
        const QString score = textAt(data, {"user", "score"}).value_or(QString()).trimmed();
        // A score of "125" is 12.5 points and is cut to 12. An empty or unreadable score gives 0.
        const double tenths = parseReal(score).value_or(0.0) / 10.0;
        user.point = truncateToInteger(tenths).value_or(0);

        user.endTime = parseServerTime(textAt(data, {"user", "endtime"}));
        // An unset flow stands for unlimited traffic, so a missing amount must not leave it unset:
        // without the flag, an absent or unreadable "allflow" becomes 0.
        if (textAt(data, {"user", "flow_infinite"}) == QStringLiteral("true"))
            user.flow = std::nullopt;
        else
            user.flow = realOrZero(textAt(data, {"user", "allflow"}));
        user.init = parseServerTime(textAt(data, {"user", "initime"}));
        user.tokens = mapsOf(path(data, {"tokens"}));
        // With an absent or empty list the count stays unset instead of becoming 0.
        if (!user.tokens.empty())
            user.deviceCount = static_cast<qint64>(user.tokens.size());
    } catch (const ReadFailure&) {
    }
    return user;
}

// Same scheme as fromResponse for a reply that keeps everything under "guest", split between its
// "token" and "access" parts. Name, email, phone, points and the device list are not read and keep
// their defaults.
User User::fromGuestResponse(const Json& data)
{
    User user;
    user.data = data;
    try {
        user.token = textAt(data, {"guest", "token", "token"}).value_or(QString());
        user.app = textAt(data, {"guest", "token", "app"});
        user.uid = textAt(data, {"guest", "token", "uid"});
        user.oid = textAt(data, {"guest", "access", "oid"});
        user.type = textAt(data, {"guest", "access", "type"}).value_or(QStringLiteral("free"));
        user.endTime = parseServerTime(textAt(data, {"guest", "access", "end"}));
        // A guest plan always has a traffic limit.
        user.flow = realOrZero(textAt(data, {"guest", "access", "flow"}));
        user.init = parseServerTime(textAt(data, {"guest", "token", "created"}));
        user.roles = rolesOf(path(data, {"guest", "token", "roles"}));
    } catch (const ReadFailure&) {
    }
    return user;
}

// Reads the record written by toJson. The data and the token come first and must be of the right
// kind; if either is not, nothing after it is read and the user comes back mostly at its defaults.
User User::fromStored(const Json& map)
{
    User user;
    try {
        const Json* data = member(&map, "data");
        if (data && !data->is_object())
            throw ReadFailure{};
        user.data = data ? *data : Json::object();

        const Json* token = member(&map, "token");
        // Only a JSON text is accepted here; a number is not converted as it would be for the
        // fields read with textAt. An absent token gives an empty one.
        if (token && !token->is_string())
            throw ReadFailure{};
        user.token = token ? toQString(token->get<std::string>()) : QString();

        user.app = textAt(map, {"app"});
        user.uid = textAt(map, {"uid"});
        user.oid = textAt(map, {"oid"});
        user.name = textAt(map, {"name"});
        user.email = textAt(map, {"email"});
        user.phone = textAt(map, {"phone"});
        user.type = textAt(map, {"type"}).value_or(QStringLiteral("free"));

        const std::optional<QString> point = textAt(map, {"point"});
        user.point = point ? parseInteger(*point).value_or(0) : 0;

        user.endTime = storedTime(member(&map, "endTime"));
        user.init = storedTime(member(&map, "init"));

        // Null is how the record writes unlimited traffic. A value that does not read as a
        // number is no proof of an unlimited plan, so it counts as no data left.
        const std::optional<QString> flow = textAt(map, {"flow"});
        // A null gives unlimited, 1024 gives 1024 bytes, and a text such as "abc" gives 0.
        user.flow = flow ? std::optional<double>(parseReal(*flow).value_or(0.0)) : std::nullopt;

        // Older records kept the roles as one text.
        const Json* roles = member(&map, "roles");
        QStringList convertedRoles;
        const bool rolesAsText = roles && roles->is_string();
        if (rolesAsText)
            convertedRoles = rolesFromText(toQString(roles->get<std::string>()));

        user.tokens = mapsOf(member(&map, "tokens"));

        const std::optional<QString> deviceCount = textAt(map, {"deviceCount"});
        // Taken from the record alone and not worked out from the token list; an unreadable count
        // is left unset.
        user.deviceCount = deviceCount ? parseInteger(*deviceCount) : std::nullopt;

        // The roles are assigned after the device list has been read, so a record with a malformed
        // list keeps the default roles even when its own roles were fine.
        if (rolesAsText) {
            user.roles = convertedRoles;
        } else if (roles) {
            if (!roles->is_array())
                throw ReadFailure{};
            QStringList list;
            for (const Json& role : *roles) {
                if (!role.is_string())
                    throw ReadFailure{};
                // Roles from a list are taken as written, without lower-casing or trimming; only
                // exact repeats are dropped.
                const QString name = toQString(role.get<std::string>());
                if (!list.contains(name))
                    list.append(name);
            }
            user.roles = list;
        }
    } catch (const ReadFailure&) {
    }
    return user;
}

// Writes each key every time, with null for an unset optional, so a reader can rely on the same
// set of keys. For "flow" the null has a meaning of its own: unlimited traffic. The token is
// written in full, unlike in toString.
Json User::toJson() const
{
    Json map = Json::object();
    map["data"] = data;
    map["token"] = toUtf8String(token);
    map["tokens"] = Json::array();
    for (const Json& device : tokens)
        map["tokens"].push_back(device);
    map["app"] = optionalText(app);
    map["uid"] = optionalText(uid);
    map["oid"] = optionalText(oid);
    map["name"] = optionalText(name);
    map["email"] = optionalText(email);
    map["phone"] = optionalText(phone);
    map["type"] = toUtf8String(type);
    map["roles"] = Json::array();
    for (const QString& role : roles)
        map["roles"].push_back(toUtf8String(role));
    map["point"] = point;
    map["endTime"] = optionalTime(endTime);
    map["flow"] = flow ? Json(*flow) : Json(nullptr);
    map["init"] = optionalTime(init);
    map["deviceCount"] = optionalInteger(deviceCount);
    map["checkedInCount"] = optionalInteger(checkedInCount);
    map["checkInLimit"] = optionalInteger(checkInLimit);
    return map;
}

// Redacts twice: redactJson works on the structure of the data, then redactText is given this
// session's token to remove from the resulting text.
QString User::toString() const
{
    return QStringLiteral("User { data: ") + redactText(textForm(redactJson(data)), {token}) + QStringLiteral("}");
}

// Read from the raw reply, not from a parsed field, so it works for a user whose reading stopped
// early.
std::optional<QString> User::status() const
{
    return textOfKey(data, "status");
}

std::optional<QString> User::reason() const
{
    return textOfKey(data, "reason");
}

// The id lies beside the token text in the reply's "token" map. This runs outside the builders, so
// it catches the read failure itself and gives an empty id when "token" is not a map.
QString User::deviceTokenId() const
{
    try {
        return textAt(data, {"token", "id"}).value_or(QString());
    } catch (const ReadFailure&) {
        return QString();
    }
}

// The session and the store are taken by value, so both stay alive in the coroutine while the
// write is pending. A missing store or a session that cannot be written as JSON gives false with
// nothing stored.
QCoro::Task<bool> saveUserRecord(User session, std::shared_ptr<SecureStore> store)
{
    if (!store)
        co_return false;
    std::string text;
    try {
        text = writeCompactJson(session.toJson());
    } catch (const JsonWriteError&) {
        co_return false;
    }
    const bool stored = co_await store->write(QString::fromLatin1(User::kStoreKey), toQString(text));
    co_return stored;
}

// Uses the store from the service locator. When getIfReady gives null, the other overload answers
// false, so the caller has to look at the result to know whether the record was kept.
QCoro::Task<bool> saveUserRecord(User session)
{
    std::shared_ptr<SecureStore> store = serviceLocator().getIfReady<SecureStore>();
    const bool stored = co_await saveUserRecord(std::move(session), std::move(store));
    co_return stored;
}

// True for exactly these two reasons. The comparison is case-sensitive and on the whole text, so
// "invalid link" gives false, and so does an absent reason.
bool keepsSessionValid(const std::optional<QString>& reason)
{
    return reason == QLatin1String("not time") || reason == QLatin1String("not flow");
}

} // namespace velmor::app
