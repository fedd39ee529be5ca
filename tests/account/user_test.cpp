// The session record: its three builders (reply, guest reply, stored form), partial and
// malformed input, the stored form's fixed layout and round trip, and what a dump shows.
#include "app/account/model/user.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/iso8601.h"

#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::app {
namespace {

// Builds user records from JSON written inline and checks the resulting fields one by one. Account
// and guest replies go through fromResponse and fromGuestResponse, stored records go out through
// toJson and back through fromStored, and damaged variants show how far each reader gets. The
// tests share two helpers but no state, so they can run in any order. Only the last test goes
// beyond conversion: it runs the save and the read-back as tasks on a SecureStore over a fake
// plugin.
qint64 utcMicros(const char* text)
{
    // The parse result is dereferenced unchecked, so the text must be a valid date. Microseconds
    // since the epoch make the comparison one of instants, whatever zone form the record holds.
    return tryParseDateTime(QString::fromLatin1(text))->microsecondsSinceEpoch();
}

// Parses the text anew on each call and returns it by value, so a test can erase or replace parts
// of its copy without affecting another test.
Json fullReply()
{
    return Json::parse(R"({
        "status": "ok",
        "token": {"token": "tok-123", "id": 77},
        "user": {"app": "brello", "uid": 1001, "oid": "ord-9", "name": "alice",
                 "email": "a@example.com", "phone": "+8613800000000",
                 "access": {"type": "vip"}, "roles": " Admin , Tester,admin",
                 "score": "57", "endtime": "2024-06-01 08:00:00", "initime": "2023-01-02 03:04:05",
                 "allflow": "1048576.5", "flow_infinite": "false"},
        "tokens": [{"id": 1, "device": "d1"}, {"id": 2, "device": "d2"}, {"id": 3, "device": "d3"}]
    })");
}

TEST(UserFromResponse, ReadsEveryFieldOfAFullReply)
{
    const Json data = fullReply();
    const User user = User::fromResponse(data);
    EXPECT_EQ(user.data, data);
    EXPECT_EQ(user.token, "tok-123");
    EXPECT_EQ(user.app, "brello");
    EXPECT_EQ(user.uid, "1001"); // numbers are taken as their text
    EXPECT_EQ(user.oid, "ord-9");
    EXPECT_EQ(user.name, "alice");
    EXPECT_EQ(user.email, "a@example.com");
    EXPECT_EQ(user.phone, "+8613800000000");
    EXPECT_EQ(user.type, "vip");
    // " Admin , Tester,admin" is split at the commas, trimmed and lower-cased, which makes the
    // third entry equal to the first, so two roles remain.
    EXPECT_EQ(user.roles, (QStringList{"admin", "tester"}));
    EXPECT_EQ(user.point, 5);
    ASSERT_TRUE(user.endTime);
    // The reply's date carries no zone. It is read as UTC, 08:00 being 08:00Z, but the value is
    // held in a form that is not marked UTC; the next check pins the instant itself.
    EXPECT_FALSE(user.endTime->isUtc());
    EXPECT_EQ(user.endTime->microsecondsSinceEpoch(), utcMicros("2024-06-01T08:00:00Z"));
    ASSERT_TRUE(user.init);
    EXPECT_EQ(user.init->microsecondsSinceEpoch(), utcMicros("2023-01-02T03:04:05Z"));
    EXPECT_EQ(user.flow, 1048576.5);
    ASSERT_EQ(user.tokens.size(), 3u);
    EXPECT_EQ(user.tokens[1]["device"], "d2");
    // The reply has no count of its own: the 3 comes from the length of the device list.
    EXPECT_EQ(user.deviceCount, 3);
    // The reply's "access" part supplies only the type here. The current access and the check-in
    // count stay unset until something else fills them in.
    EXPECT_FALSE(user.currentAccess);
    EXPECT_FALSE(user.checkedInCount);
    EXPECT_EQ(user.deviceTokenId(), "77");
}

TEST(UserFromResponse, TurnsTheScoreIntoWholePoints)
{
    struct Case {
        Json score;
        qint64 points;
    };
    // Points are the score divided by ten and cut towards zero: 57 gives 5, 9.99 gives 0, and -57
    // gives -5 where rounding down would give -6. "1e3" reads as 1000 and gives 100. Text that is
    // no number, empty text and null count as 0.
    const std::vector<Case> cases = {
        {"57", 5}, {57, 5}, {9.99, 0}, {"-57", -5}, {" 57 ", 5}, {"57.9", 5},
        {"lots", 0}, {"", 0}, {nullptr, 0}, {"1e3", 100},
    };
    for (const Case& c : cases) {
        Json data = {{"user", {{"score", c.score}}}};
        EXPECT_EQ(User::fromResponse(data).point, c.points) << c.score.dump();
    }
    EXPECT_EQ(User::fromResponse(Json::object()).point, 0);
}

TEST(UserFromResponse, UnlimitedTrafficOnlyWhenTheServiceSaysTrue)
{
    struct Case {
        Json infinite;
        Json allflow;
        std::optional<double> flow;
    };
    // An unset flow means unlimited traffic. The text "true" and the boolean both give it, but the
    // comparison is case-sensitive, so "True" falls back to the allowance of 100. A missing or
    // unreadable allowance gives 0.0, never unlimited.
    const std::vector<Case> cases = {
        {"true", "100", std::nullopt},
        {true, "100", std::nullopt},
        {"True", "100", 100.0},
        {"TRUE", nullptr, 0.0},
        {"false", "2048", 2048.0},
        {nullptr, "2048.25", 2048.25},
        {nullptr, "plenty", 0.0},
        {nullptr, nullptr, 0.0},
    };
    for (const Case& c : cases) {
        Json user = Json::object();
        // A null in the table means the key is left out of the reply, not sent as a JSON null.
        if (!c.infinite.is_null())
            user["flow_infinite"] = c.infinite;
        if (!c.allflow.is_null())
            user["allflow"] = c.allflow;
        EXPECT_EQ(User::fromResponse({{"user", user}}).flow, c.flow) << user.dump();
    }
}

TEST(UserFromResponse, RolesFromTextAreLowerCasedTrimmedAndKeptOnce)
{
    EXPECT_EQ(User::fromResponse({{"user", {{"roles", "ADMIN, Tester ,admin"}}}}).roles,
              (QStringList{"admin", "tester"}));
    // An empty text is one empty role, not none.
    EXPECT_EQ(User::fromResponse({{"user", {{"roles", ""}}}}).roles, QStringList{QString()});
    // A missing "roles" key gives an empty list, unlike the empty text above, so callers can't
    // treat the two alike.
    EXPECT_TRUE(User::fromResponse({{"user", Json::object()}}).roles.isEmpty());
}

TEST(UserFromResponse, DeviceCountOnlyWhenDevicesAreListed)
{
    const User none = User::fromResponse({{"status", "ok"}});
    EXPECT_TRUE(none.tokens.empty());
    EXPECT_FALSE(none.deviceCount);
    // An empty list leaves the count unset rather than 0, the same as no list at all.
    const User empty = User::fromResponse({{"tokens", Json::array()}});
    EXPECT_FALSE(empty.deviceCount);
}

TEST(UserFromResponse, StopsReadingAtAValueOfTheWrongKind)
{
    // "user" is a text: the token before it is read, everything after keeps its default.
    const Json data = {{"token", {{"token", "t1"}}}, {"user", "oops"}, {"tokens", Json::array({{{"id", 1}}})}};
    const User user = User::fromResponse(data);
    // The raw reply is kept whole even though reading stopped partway through it.
    EXPECT_EQ(user.data, data);
    EXPECT_EQ(user.token, "t1");
    EXPECT_FALSE(user.uid);
    EXPECT_EQ(user.type, "free");
    // The default is 0.0, not unset, so a reply that breaks off here can't pass for unlimited
    // traffic.
    EXPECT_EQ(user.flow, 0.0);
    EXPECT_TRUE(user.tokens.empty());
    EXPECT_FALSE(user.deviceCount);

    // A device list that is a map: the account fields are read, the devices are not.
    Json badDevices = fullReply();
    // A single pair whose first part is a text becomes a JSON map, {"id": 1}, not a list of one;
    // that makes it the wrong kind for "tokens".
    badDevices["tokens"] = {{"id", 1}};
    const User partial = User::fromResponse(badDevices);
    EXPECT_EQ(partial.name, "alice");
    EXPECT_EQ(partial.point, 5);
    EXPECT_TRUE(partial.tokens.empty());
    EXPECT_FALSE(partial.deviceCount);

    // A token that is a list: nothing is read.
    const User nothing = User::fromResponse({{"token", Json::array({"t"})}, {"user", {{"uid", "5"}}}});
    EXPECT_TRUE(nothing.token.isEmpty());
    // The "user" part is well formed, yet its uid is not read, because the token comes first and
    // ends the reading.
    EXPECT_FALSE(nothing.uid);

    // Not a map at all: the defaults, with the value kept as data.
    const User scalar = User::fromResponse(Json("text"));
    EXPECT_EQ(scalar.data, Json("text"));
    EXPECT_EQ(scalar.type, "free");
}

TEST(UserFromGuestResponse, ReadsTheGuestLayout)
{
    // The guest layout spreads the fields over two maps: app, uid, roles and the creation date sit
    // beside the token text, while order, type, end date and flow sit under "access". The "user"
    // and "tokens" parts are there to be passed over.
    const Json data = Json::parse(R"({
        "status": "ok",
        "guest": {"token": {"token": "g-tok", "app": "brello", "uid": "g-7", "created": "2024-01-01 00:00:00",
                            "roles": "Guest"},
                  "access": {"oid": "g-ord", "type": "free", "end": "2024-01-02 00:00:00", "flow": "5000"}},
        "user": {"name": "ignored", "score": 99},
        "tokens": [{"id": 1}]
    })");
    const User user = User::fromGuestResponse(data);
    EXPECT_EQ(user.data, data);
    EXPECT_EQ(user.token, "g-tok");
    EXPECT_EQ(user.app, "brello");
    EXPECT_EQ(user.uid, "g-7");
    EXPECT_EQ(user.oid, "g-ord");
    EXPECT_EQ(user.type, "free");
    EXPECT_EQ(user.roles, QStringList{"guest"});
    ASSERT_TRUE(user.endTime);
    EXPECT_EQ(user.endTime->microsecondsSinceEpoch(), utcMicros("2024-01-02T00:00:00Z"));
    EXPECT_EQ(user.init->microsecondsSinceEpoch(), utcMicros("2024-01-01T00:00:00Z"));
    EXPECT_EQ(user.flow, 5000.0);
    // What only an account has stays at its default.
    EXPECT_FALSE(user.name);
    // The score of 99 in the "user" part would give 9 points if it were read.
    EXPECT_EQ(user.point, 0);
    EXPECT_TRUE(user.tokens.empty());
    EXPECT_FALSE(user.deviceCount);
}

TEST(UserFromGuestResponse, WithoutAGuestPartGivesTheDefaults)
{
    const Json data = {{"status", "fail"}, {"reason", "limit"}};
    const User user = User::fromGuestResponse(data);
    EXPECT_TRUE(user.token.isEmpty());
    EXPECT_EQ(user.type, "free");
    EXPECT_EQ(user.flow, 0.0);
    EXPECT_EQ(user.data, data);

    // A guest plan never has unlimited traffic.
    const User unreadable = User::fromGuestResponse({{"guest", {{"access", {{"flow", "unlimited"}}}}}});
    // "unlimited" is just text that doesn't read as a number, so it gives 0.0 and not the unset
    // value that stands for unlimited.
    EXPECT_EQ(unreadable.flow, 0.0);
}

TEST(UserStoredForm, HasTheEighteenEntriesInOrder)
{
    User user = User::fromResponse(fullReply());
    user.checkedInCount = 2;
    // Set so that the key list below also proves its absence: the current access is not part of
    // the stored form, even when present.
    user.currentAccess = Access::fromJson(Json{{"oid", "ord-9"}});
    const Json json = user.toJson();
    std::vector<std::string> keys;
    for (const auto& entry : json.items())
        keys.push_back(entry.key());
    // Comparing whole vectors checks the names, their number and their order at once. A new,
    // renamed or moved entry in toJson must be matched here.
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "token", "tokens", "app", "uid", "oid", "name", "email",
                                              "phone", "type", "roles", "point", "endTime", "flow", "init",
                                              "deviceCount", "checkedInCount", "checkInLimit"}));
    EXPECT_EQ(json["roles"], Json::array({"admin", "tester"}));
    EXPECT_EQ(json["point"], 5);
    EXPECT_EQ(json["checkedInCount"], 2);
    // Unset values are written as null and keep their key, so the layout stays the same whatever
    // the record holds.
    EXPECT_TRUE(json["checkInLimit"].is_null());

    const Json empty = User().toJson();
    EXPECT_TRUE(empty["app"].is_null());
    EXPECT_TRUE(empty["endTime"].is_null());
    EXPECT_EQ(empty["flow"], 0.0);
    EXPECT_EQ(empty["type"], "free");
    EXPECT_EQ(empty["data"], User::defaultData());
}

TEST(UserStoredForm, RoundTripsThroughTheStoredRecord)
{
    std::vector<User> users;
    users.push_back(User::fromResponse(fullReply()));
    // This variant covers the unset cases: no flow limit, which is stored as null, and no email.
    // Both must come back unset.
    Json unlimited = fullReply();
    unlimited["user"]["flow_infinite"] = "true";
    unlimited["user"].erase("email");
    users.push_back(User::fromResponse(unlimited));
    users.push_back(User::fromGuestResponse({{"guest", {{"token", {{"token", "g"}, {"uid", "g1"}}}}}}));
    users.push_back(User());

    // Each record is copied, then given values in the three fields that fromStored is expected not
    // to restore.
    for (User original : users) {
        original.checkedInCount = 4;
        original.checkInLimit = 7;
        original.currentAccess = Access::fromJson(Json{{"oid", "x"}});
        // Through the text the secure store keeps.
        const User back = User::fromStored(Json::parse(original.toJson().dump()));
        EXPECT_EQ(back.data, original.data);
        EXPECT_EQ(back.token, original.token);
        EXPECT_EQ(back.tokens, original.tokens);
        EXPECT_EQ(back.app, original.app);
        EXPECT_EQ(back.uid, original.uid);
        EXPECT_EQ(back.oid, original.oid);
        EXPECT_EQ(back.name, original.name);
        EXPECT_EQ(back.email, original.email);
        EXPECT_EQ(back.phone, original.phone);
        EXPECT_EQ(back.type, original.type);
        EXPECT_EQ(back.roles, original.roles);
        EXPECT_EQ(back.point, original.point);
        EXPECT_EQ(back.endTime, original.endTime);
        EXPECT_EQ(back.init, original.init);
        EXPECT_EQ(back.flow, original.flow);
        EXPECT_EQ(back.deviceCount, original.deviceCount);
        // toJson writes both check-in values, 4 and 7 here, but fromStored leaves them unset, so
        // they don't outlive the session through the store. The current access is never written in
        // the first place.
        EXPECT_FALSE(back.checkedInCount);
        EXPECT_FALSE(back.checkInLimit);
        EXPECT_FALSE(back.currentAccess);
        // The guest record and the default one carry no end date, so the zone form is checked only
        // where there is one.
        if (back.endTime) {
            EXPECT_FALSE(back.endTime->isUtc());
        }
    }
}

TEST(UserFromStored, ReadsPartialAndOlderRecords)
{
    // Roles kept as one text by older versions.
    const User older = User::fromStored({{"uid", "5"}, {"roles", "Admin, tester"}});
    EXPECT_EQ(older.roles, (QStringList{"admin", "tester"}));
    // No data at all gives an empty data map, which is how a roles-only record looks.
    EXPECT_EQ(older.data, Json::object());
    EXPECT_EQ(older.type, "free");
    EXPECT_FALSE(older.deviceCount);

    // Numbers kept as text are accepted. A text that is no date leaves just its own field unset;
    // the fields beside it are still read.
    const User texts = User::fromStored(
        {{"point", "12"}, {"deviceCount", "3"}, {"endTime", "2024-02-03 04:05:06.000"}, {"init", "nonsense"}});
    EXPECT_EQ(texts.point, 12);
    EXPECT_EQ(texts.deviceCount, 3);
    ASSERT_TRUE(texts.endTime);
    EXPECT_FALSE(texts.endTime->isUtc());
    EXPECT_FALSE(texts.init);

    const User unreadable = User::fromStored({{"point", "many"}, {"deviceCount", "a few"}});
    // The point total has no unset state and falls back to 0, while an unreadable device count
    // becomes unset.
    EXPECT_EQ(unreadable.point, 0);
    EXPECT_FALSE(unreadable.deviceCount);
}

TEST(UserFromStored, FlowThatDoesNotReadAsANumberIsNoDataLeft)
{
    struct Case {
        Json stored;
        std::optional<double> flow;
    };
    const std::vector<Case> cases = {
        {nullptr, std::nullopt}, // written for unlimited traffic
        {1024.0, 1024.0},
        {"2048", 2048.0},
        {"unlimited", 0.0},
        {Json::array(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(User::fromStored({{"flow", c.stored}}).flow, c.flow) << c.stored.dump();
    // A missing flow key reads like null, as unlimited. This differs from a service reply, where a
    // missing allowance gives 0.0.
    EXPECT_EQ(User::fromStored(Json::object()).flow, std::nullopt);
}

TEST(UserFromStored, AValueOfTheWrongKindEndsTheReading)
{
    // Data that is not a map: every field at its default, the default data included.
    const User badData = User::fromStored({{"data", "x"}, {"token", "t"}, {"uid", "1"}});
    // Compare the older record above, where missing data gives an empty map: data of the wrong
    // kind leaves the default data in place.
    EXPECT_EQ(badData.data, User::defaultData());
    EXPECT_TRUE(badData.token.isEmpty());
    EXPECT_FALSE(badData.uid);

    // A token that is not a text: the data is read, the rest is not.
    const User badToken = User::fromStored({{"data", {{"status", "ok"}}}, {"token", 5}, {"uid", "1"}});
    EXPECT_EQ(badToken.data, Json({{"status", "ok"}}));
    EXPECT_TRUE(badToken.token.isEmpty());
    EXPECT_FALSE(badToken.uid);

    // A device list of texts stops before the roles.
    const User badDevices = User::fromStored({{"uid", "1"}, {"tokens", Json::array({"d"})}, {"roles", {"admin"}}});
    // The uid is read before the device list, although toJson writes "tokens" ahead of "uid". The
    // reading order, not the stored order, decides what survives a bad value.
    EXPECT_EQ(badDevices.uid, "1");
    EXPECT_TRUE(badDevices.tokens.empty());
    EXPECT_TRUE(badDevices.roles.isEmpty());
}

TEST(UserDump, ShowsTheReplyButNoToken)
{
    const User user = User::fromResponse(fullReply());
    const QString dump = user.toString();
    // "status" is the first key of the reply, and the dump lists it first as well.
    EXPECT_TRUE(dump.startsWith(QStringLiteral("User { data: {status: ok"))) << dump.toStdString();
    EXPECT_TRUE(dump.endsWith(QLatin1Char('}')));
    EXPECT_TRUE(dump.contains(QStringLiteral("alice")));
    EXPECT_FALSE(dump.contains(QStringLiteral("tok-123"))) << dump.toStdString();

    // Also when the token sits under another name somewhere in the reply.
    Json data = fullReply();
    // The token's text is repeated under an unrelated key, so leaving out only the "token" entry
    // would not pass; the value itself must not appear anywhere in the dump.
    data["echo"] = "tok-123";
    EXPECT_FALSE(User::fromResponse(data).toString().contains(QStringLiteral("tok-123")));
}

TEST(SaveUserRecord, StoresTheRecordAsJsonUnderUser)
{
    fakes::FakeSecureStorePlugin plugin;
    // The cipher takes its key as Base64 text; 32 repeated bytes serve as a fixed key for the
    // test.
    auto store = std::make_shared<SecureStore>(plugin.open(engine::plugins::SecureStoreOptions{}),
                                               AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    const User user = User::fromResponse(fullReply());
    EXPECT_TRUE(runTask(saveUserRecord(user, store)));
    const std::optional<Json> stored = runTask(store->readJson(QStringLiteral("user")));
    // Stops the test here if nothing was read back, since the next line dereferences the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, user.toJson());

    // Without a store nothing is claimed to be stored.
    EXPECT_FALSE(runTask(saveUserRecord(user, nullptr)));
    // Set only after the successful save, because from here on writes fail. The same user and
    // store then give false, which shows that a platform error is reported through the result.
    plugin.failAlways(fakes::FakeSecureStorePlugin::Operation::Write, engine::plugins::SecureStoreError::Platform);
    EXPECT_FALSE(runTask(saveUserRecord(user, store)));
}

} // namespace
} // namespace velmor::app
