// The stand-in service's account endpoints over the users fixture, and the account model
// reading what they answer: each kind of user ends up in its class.
#include "standins/service/account_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/test_paths.h"

#include "app/account/model/account_error.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using standins::AccountEndpoints;

Json usersFixture()
{
    return test::readFixtureFile(velmor::test::paths::usersFixture());
}

// The request routine answered in process by the endpoints, as the service would.
QCoro::Task<ReplyEnvelope> answerFrom(AccountEndpoints* endpoints, QString path, RequestOptions options)
{
    // A request without a body is answered as one with an empty object. The endpoints are passed
    // by pointer, so what one request changes is there for the next.
    return test::answerInProcess(endpoints, std::move(path), options.body.value_or(Json::object()));
}

TEST(AccountEndpoints, NamesBothPathFamilies)
{
    EXPECT_TRUE(AccountEndpoints::handlesPath("/api/v3/user/get", ""));
    // On the dispatch path the second argument tells the calls apart: "status" and "signin" belong
    // to the account endpoints, "const" does not.
    EXPECT_TRUE(AccountEndpoints::handlesPath("/light/dispatch/v2", "status"));
    EXPECT_TRUE(AccountEndpoints::handlesPath("/api/v3/user/token/delete", ""));
    EXPECT_TRUE(AccountEndpoints::handlesPath("/api/app/user/token/delete", ""));
    EXPECT_TRUE(AccountEndpoints::handlesPath("/light/dispatch/v2", "signin"));
    EXPECT_FALSE(AccountEndpoints::handlesPath("/light/dispatch/v2", "const"));
    EXPECT_TRUE(AccountEndpoints::handlesPath("/api/v3/user/delete", ""));
    EXPECT_TRUE(AccountEndpoints::handlesPath("/api/app/user/delete", ""));
    // A near miss under the same prefix, so that matching on "/api/v3/user/" alone would fail the
    // test.
    EXPECT_FALSE(AccountEndpoints::handlesPath("/api/v3/user/remove", ""));
}

TEST(AccountEndpoints, DeletionNeedsTheTokenAndTheUidOfOneAccount)
{
    for (const char* path : {"/api/v3/user/delete", "/api/app/user/delete"}) {
        SCOPED_TRACE(path);
        // Each path gets a store of its own, since the first round deletes the account the second
        // one needs.
        AccountEndpoints endpoints(test::readFixtureFile(velmor::test::paths::usersFixture()));
        using J = AccountEndpoints::Json;
        // The token is valid here and only the uid is wrong; the next call turns that round. Both
        // refusals come before the real deletion, so the check after them can show that they left
        // the account alone.
        EXPECT_EQ(endpoints.answer(path, "", J{{"token", "standin-free-token"}, {"uid", "5002"}}),
                  (J{{"status", "fail"}, {"reason", "uid mismatch"}}))
            << "another account's uid";
        EXPECT_EQ(endpoints.answer(path, "", J{{"token", "no-such-token"}, {"uid", "5001"}}).value("reason", ""),
                  "invalid token");
        EXPECT_FALSE(endpoints.user("standin-free-token").is_null());
        EXPECT_EQ(endpoints.answer(path, "", J{{"token", "standin-free-token"}, {"uid", "5001"}}), (J{{"status", "ok"}}));
        EXPECT_TRUE(endpoints.user("standin-free-token").is_null()) << "its sessions ended";
        // The reason matters: "not found" says that the account itself is gone, not merely its
        // sessions.
        EXPECT_EQ(endpoints.answer("/api/v3/user/signin", "", J{{"name", "free_user"}, {"password", "free-pass-1"},
                                                               {"type", "username"}})
                      .value("reason", ""),
                  "not found")
            << "nobody signs in to it again";
        EXPECT_FALSE(endpoints.user("standin-regular-token").is_null()) << "other accounts stay";
    }
}

TEST(AccountEndpoints, ReadsFieldsFromTheBodyOrTheQuery)
{
    // A JSON body keeps its types, so "devices" stays a boolean; fields from the query arrive as
    // texts.
    EXPECT_EQ(AccountEndpoints::requestFields("POST", R"({"token":"t","devices":true})", {}),
              Json({{"token", "t"}, {"devices", true}}));
    EXPECT_EQ(AccountEndpoints::requestFields("GET", "", {{"token", "q"}}), Json({{"token", "q"}}));
    // A body that does not parse is passed over, and the query's fields stand in for it.
    EXPECT_EQ(AccountEndpoints::requestFields("POST", "not json", {{"token", "q"}}), Json({{"token", "q"}}));
}

// A phone account is known by its whole international number, however it is written; a
// number put behind a second calling code, or its national part alone, names no account.
TEST(AccountEndpoints, APhoneAccountIsFoundByItsInternationalNumber)
{
    using J = AccountEndpoints::Json;
    AccountEndpoints endpoints(usersFixture());
    // Signing up needs a verification code, so one is requested first. These steps use ASSERT
    // because the cases below mean nothing without the account.
    ASSERT_EQ(endpoints.answer("/api/v3/send_verification/signup", "", J{{"name", "85291234567"}, {"type", "phone"}})
                  .value("status", ""),
              "ok");
    // The code is read straight from the store. If none was kept, the empty text goes into the
    // signup, whose own check then stops the test.
    const std::string code = endpoints.lastCode("85291234567", "signup").value_or("");
    ASSERT_EQ(endpoints.answer("/api/v3/user/signup", "",
                               J{{"name", "85291234567"}, {"password", "abroad-pass-1"}, {"code", code},
                                 {"type", "phone"}, {"device", "d-1"}})
                  .value("status", ""),
              "ok");
    // The account is 852 followed by 91234567. The first three rows write that whole number in
    // different ways; the fourth puts 86 in front of it, and the last leaves 852 out.
    const struct {
        const char* name;
        const char* status;
    } cases[] = {
        {"85291234567", "ok"},
        {"+852 9123 4567", "ok"},
        {"+85291234567", "ok"},
        {"8685291234567", "fail"},
        {"91234567", "fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Used as a probe for the lookup: the password is the one from the signup in every row, so
        // only the way the number is written can decide between "ok" and "fail".
        EXPECT_EQ(endpoints.answer("/api/v3/user/check-device-limit", "",
                                   J{{"name", c.name}, {"password", "abroad-pass-1"}, {"type", "phone"}})
                      .value("status", ""),
                  c.status);
    }
    // The fixture's number, written with blanks, is found by its digits too.
    EXPECT_EQ(endpoints.answer("/api/v3/user/check-device-limit", "",
                               J{{"name", "8613900000008"}, {"password", "phone-pass-1"}, {"type", "phone"}})
                  .value("status", ""),
              "ok");
}

TEST(AccountEndpoints, AnswersStatusAndDeletionsFromTheFixture)
{
    // One store serves the whole test, and the deletions build on each other, so the order of the
    // calls matters.
    AccountEndpoints endpoints(usersFixture());
    const Json vip = endpoints.answer("/api/v3/user/get", "", {{"token", "standin-vip-token"}});
    EXPECT_EQ(vip["status"], "ok");
    EXPECT_EQ(vip["user"]["name"], "vip_user");
    // The token list comes only when "devices" is asked for, as in the next call.
    EXPECT_FALSE(vip.contains("tokens"));
    const Json withDevices =
        endpoints.answer("/light/dispatch/v2", "status", {{"token", "standin-vip-token"}, {"devices", true}});
    EXPECT_EQ(withDevices["tokens"].size(), 3u);

    // An expired account is told apart from an unknown token: the reason is "not time" here and
    // "invalid token" below.
    const Json expired = endpoints.answer("/api/v3/user/get", "", {{"token", "standin-expired-token"}});
    EXPECT_EQ(expired["status"], "fail");
    EXPECT_EQ(expired["reason"], "not time");
    EXPECT_EQ(endpoints.answer("/api/v3/user/get", "", {{"token", "nobody"}})["reason"], "invalid token");

    // Another device's token goes; the session stays.
    const Json fewer =
        endpoints.answer("/api/v3/user/token/delete", "", {{"token", "standin-vip-token"}, {"tid", 5302}});
    EXPECT_EQ(fewer["status"], "ok");
    // Three tokens less the deleted 5302 leave two.
    EXPECT_EQ(fewer["tokens"].size(), 2u);
    // The same tid again, through the other path family: it is already gone, which shows that both
    // families work on one store. The tid is a text this time and was a number before.
    EXPECT_EQ(endpoints.answer("/api/app/user/token/delete", "", {{"token", "standin-vip-token"}, {"tid", "5302"}})["reason"],
              "token not found");
    // This device's own token ends the session.
    EXPECT_EQ(endpoints.answer("/api/v3/user/token/delete", "", {{"token", "standin-vip-token"}, {"tid", "5301"}})["status"],
              "ok");
    EXPECT_EQ(endpoints.answer("/api/v3/user/get", "", {{"token", "standin-vip-token"}})["reason"], "invalid token");
    // Looks into the store itself, besides the answer the service gives.
    EXPECT_TRUE(endpoints.user("standin-vip-token").is_null());
}

class StandinUsers : public AccountTest {
protected:
    // Lives as long as the test, so a token deleted by one request stays deleted for those that
    // follow.
    AccountEndpoints m_endpoints{usersFixture()};

    // Called in the test body, not on construction, and may be called again: the class test does
    // so for every case, with the endpoints carried over.
    void startWithEndpoints()
    {
        h.start();
        // Replace the scripted routine by the endpoints.
        h.useRoutine([this](QString path, RequestOptions options) {
            return answerFrom(&m_endpoints, std::move(path), std::move(options));
        });
    }
};

TEST_F(StandinUsers, EachKindOfUserGetsItsClass)
{
    struct Case {
        const char* token;
        const char* userClass;
        bool loggedIn;
        // Empty when the session is to have no device count, which is not the same as a count of
        // 0.
        std::optional<qint64> devices;
    };
    // The expired token is expected to end in a logged-in free_purchased session with onSuccess
    // called, although the endpoints answer its status with "fail" and "not time". The
    // administrator has to stay last, because the checks after the loop read the session the last
    // case leaves.
    const std::vector<Case> cases = {
        {"standin-free-token", "free_purchased", true, 1},
        {"standin-regular-token", "regular", true, 2},
        {"standin-vip-token", "vip", true, 3},
        {"standin-guest-token", "guest", false, std::nullopt},
        {"standin-expired-token", "free_purchased", true, 1},
        {"standin-no-flow-token", "free_purchased", true, std::nullopt},
        {"standin-admin-token", "vip", true, 2},
    };
    for (const Case& c : cases) {
        startWithEndpoints();
        StatusRefreshOptions options;
        options.token = QString::fromLatin1(c.token);
        // Without this the token list is not asked for, and the device counts below rest on it.
        options.devices = true;
        bool succeeded = false;
        // Holds a reference to a local of this round, which works because h.run finishes the
        // refresh within the round.
        options.onSuccess = [&succeeded](const User&) { succeeded = true; };
        h.run(h.model().refreshUserStatus(options));
        EXPECT_TRUE(succeeded) << c.token;
        EXPECT_EQ(h.model().userClass().toStdString(), c.userClass) << c.token;
        EXPECT_EQ(h.model().isLoggedIn(), c.loggedIn) << c.token;
        // The session is dereferenced for the guest too: not being logged in still leaves a
        // session in place.
        EXPECT_EQ(h.model().session()->deviceCount, c.devices) << c.token;
    }
    // The administrator's roles and the unlimited plan come through.
    EXPECT_TRUE(h.model().hasRole(QStringLiteral("admin")));
    EXPECT_TRUE(h.model().hasRole(QStringLiteral("tester")));
    // An unlimited plan shows as a session without flow figures.
    EXPECT_FALSE(h.model().session()->flow);
}

TEST_F(StandinUsers, LogoutDeletesThisDevicesTokenOnTheService)
{
    startWithEndpoints();
    StatusRefreshOptions options;
    options.token = QStringLiteral("standin-regular-token");
    h.run(h.model().refreshUserStatus(options));
    // Has to hold before the logout, or the missing session afterwards would prove nothing.
    ASSERT_TRUE(h.model().isLoggedIn());
    h.run(h.model().logout());
    h.drain();
    EXPECT_FALSE(h.model().session());

    // The token no longer opens a session.
    std::optional<QString> message;
    // The options still carry the same token, so the second refresh repeats the first one and
    // differs only in catching the error.
    options.onError = [&message](std::exception_ptr e) { message = errorMessageOf(e); };
    h.run(h.model().refreshUserStatus(options));
    // This is the service's own reason for a token it does not know. It shows that the logout
    // reached the store and did not just drop the local session.
    EXPECT_EQ(message, "invalid token");
    // A refused refresh must not bring the session back.
    EXPECT_FALSE(h.model().session());
}

} // namespace
} // namespace velmor::app::testing
