#pragma once
// The user's session with the service: the signed-in account or the guest identity, its
// token, the devices signed in to it, the current plan and its limits.
//
// A plain value. It is built from the data map of a service reply (sign-in, user status,
// token deletion and plan switch share one layout; the guest reply has its own) or from its
// stored form, the JSON kept in the secure store under "user". Building never fails: a map
// of an unexpected shape leaves what could not be read at its default.
#include "app/store/records/access.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class SecureStore;

struct User {
    // The secure-store key of the stored record.
    static constexpr const char* kStoreKey = "user";

    // The raw reply: "status" ("ok" on success), "reason", "token"."id" and the rest.
    Json data = defaultData();
    // The session token; empty when there is none.
    QString token;
    // The device tokens of the account, one map per device, as the service sent them.
    std::vector<Json> tokens;
    // The app identity the service bound the token to.
    std::optional<QString> app;
    // The account id; "0" or empty means no account.
    std::optional<QString> uid;
    // The id of the current order.
    std::optional<QString> oid;
    // The account's username.
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    // The access type of the current plan ("free", "vip" ...).
    QString type = QStringLiteral("free");
    // Role names ("admin" ...), each once, in the order first seen.
    QStringList roles;
    qint64 point = 0;
    // When the current access ends, local time.
    std::optional<DateTime> endTime;
    // When the account (for a guest: the token) was created, local time.
    std::optional<DateTime> init;
    // Remaining traffic in bytes; none means unlimited.
    std::optional<double> flow = 0.0;
    // How many devices are signed in; none when the reply listed none.
    std::optional<qint64> deviceCount;
    // Attached by the account model; never read from a reply, never stored.
    std::optional<Access> currentAccess;
    // Set by the check-in status; stored but not read back.
    std::optional<qint64> checkedInCount;
    std::optional<qint64> checkInLimit;

    // {"status": "fail", "reason": "no data", "timestamp": 0}. Inline, so that rooms that
    // only pass sessions around need no more than this header.
    [[nodiscard]] static Json defaultData()
    {
        Json data = Json::object();
        data["status"] = "fail";
        data["reason"] = "no data";
        data["timestamp"] = 0;
        return data;
    }

    // From the data map of a sign-in, user-status, token-deletion or plan-switch reply.
    [[nodiscard]] static User fromResponse(const Json& data);
    // From the data map of the guest reply.
    [[nodiscard]] static User fromGuestResponse(const Json& data);
    // From the stored record (the toJson form).
    [[nodiscard]] static User fromStored(const Json& map);

    // The stored record: 18 entries in a fixed order; currentAccess is not written.
    [[nodiscard]] Json toJson() const;

    // "User { data: " and the text form of data "}", with every secret (the token above
    // all) replaced, so that a session can be logged as it is.
    [[nodiscard]] QString toString() const;

    // The text of data."status" and data."reason"; none when absent or not readable.
    [[nodiscard]] std::optional<QString> status() const;
    [[nodiscard]] std::optional<QString> reason() const;
    // data."token"."id" as its text; empty when absent.
    [[nodiscard]] QString deviceTokenId() const;
    [[nodiscard]] bool hasRole(const QString& role) const { return roles.contains(role); }
};

// The roles of a text: lower-cased, split at ",", each piece trimmed, each kept once. An
// empty text gives one empty role.
[[nodiscard]] QStringList rolesFromText(const QString& text);

// "not time" and "not flow": the plan ran out, but the session stays valid.
[[nodiscard]] bool keepsSessionValid(const std::optional<QString>& reason);

// Writes the JSON text of session.toJson() under "user". Completes with whether it was
// stored (a failed write leaves the earlier record in place).
QCoro::Task<bool> saveUserRecord(User session, std::shared_ptr<SecureStore> store);
// The same with the process's registered secure store; false while there is none.
QCoro::Task<bool> saveUserRecord(User session);

} // namespace velmor::app
