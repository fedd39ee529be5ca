// The stand-in service with a state folder: what a user did (a sign-up, an order paid on
// its page, a gift code redeemed, a check-in) is there again for a service started anew
// on the same folder, over HTTPS as the client meets it; a state file that is not the
// service's own is set aside, never half restored.
#include "integration_fixture.h"

#include "standins/service/store_endpoints.h"
#include "tests/support/file_mode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEmail = "new.user@example.com";
constexpr const char* kPassword = "remember-me-1";

class StandinState : public StandinTest {
protected:
    // Starts a service on the state folder and makes it the current host.
    void start()
    {
        m_service.reset();
        standins::StandinService::Options options;
        options.stateDir = m_folder.path().toStdString();
        m_service = std::make_unique<test::StandinHarness>(std::move(options));
        useHost(m_service->baseUrl(m_service->listen()));
    }
    // Stops it as the program stops on a signal.
    void stop() { m_service.reset(); }

    standins::StandinService& service() const { return m_service->service(); }

    Json call(const char* path, Json fields)
    {
        RequestOptions options;
        options.body = std::move(fields);
        const Json envelope = request(QString::fromLatin1(path), std::move(options));
        EXPECT_TRUE(envelope.contains("data")) << path << ": " << envelope.dump().substr(0, 300);
        return envelope.value("data", Json::object());
    }

    std::string signIn()
    {
        const Json reply =
            call("/api/v3/user/signin", Json{{"name", kEmail}, {"password", kPassword}, {"type", "email"}});
        EXPECT_EQ(reply.value("status", ""), "ok") << reply.dump();
        return reply.value("token", Json::object()).value("token", "");
    }

    QString stateFile() const { return QDir(m_folder.path()).filePath(QStringLiteral("state.json")); }

    QTemporaryDir m_folder;
    std::unique_ptr<test::StandinHarness> m_service;
};

TEST_F(StandinState, ARestartedServiceKnowsTheSignUpItsOrdersGiftsAndCheckIns)
{
    start();
    ASSERT_EQ(call("/api/v3/send_verification/signup", Json{{"name", kEmail}, {"type", "email"}}).value("status", ""),
              "ok");
    const std::string code = service().accounts().lastCode(kEmail, "signup").value_or("");
    ASSERT_EQ(call("/api/v3/user/signup",
                   Json{{"name", kEmail}, {"password", kPassword}, {"code", code}, {"type", "email"}})
                  .value("status", ""),
              "ok");
    const std::string token = signIn();
    ASSERT_FALSE(token.empty());
    const Json order = call("/api/v3/pay", Json{{"token", token}, {"pid", "101"}, {"method", "creditcard"}});
    ASSERT_EQ(order.value("status", ""), "ok") << order.dump();
    const std::string oid = order.value("oid", "");
    ASSERT_EQ(call("/api/v3/store_credit/redeem", Json{{"token", token}, {"cardno", "GC5002GIFT"}}).value("status", ""),
              "ok");
    ASSERT_EQ(call("/api/v3/user/checkin", Json{{"token", token}}).value("status", ""), "ok");
    // Paid on its pay page, outside any API request: kept when the service stops.
    ASSERT_TRUE(service().endpointModule<standins::StoreEndpoints>()->setOrderState(oid, "enable"));
    stop();

    EXPECT_EQ(test::fileMode(stateFile()), 0600);
    EXPECT_EQ(test::fileMode(m_folder.path()), 0700);

    start();
    // The session the client kept still holds.
    const Json status = call("/api/v3/user/get", Json{{"token", token}});
    EXPECT_EQ(status.value("user", Json::object()).value("name", ""), kEmail) << status.dump();
    const Json accesses = call("/api/v3/user/access/get", Json{{"token", token}});
    std::vector<std::string> bought;
    for (const Json& access : accesses.value("accesses", Json::array()))
        bought.push_back(access.value("oid", Json("")).dump() + ":" + access.value("state", Json("")).dump());
    EXPECT_EQ(bought.size(), 2u) << accesses.dump();
    EXPECT_NE(accesses.dump().find(oid), std::string::npos) << accesses.dump();
    EXPECT_NE(accesses.dump().find("\"enable\""), std::string::npos) << accesses.dump();
    // The gift is used, and today's check-in is done.
    EXPECT_EQ(call("/api/v3/store_credit/redeem", Json{{"token", token}, {"cardno", "GC5002GIFT"}}).value("reason", ""),
              "card used");
    EXPECT_EQ(call("/api/v3/user/checkin", Json{{"token", token}}).value("reason", ""), "already checkin");
    // A second sign-up of the same address is refused as the first one is known.
    EXPECT_EQ(call("/api/v3/user/signup",
                   Json{{"name", kEmail}, {"password", kPassword}, {"code", code}, {"type", "email"}})
                  .value("reason", ""),
              "already exsited");
    // And the account signs in again with its password.
    EXPECT_FALSE(signIn().empty());
}

TEST_F(StandinState, AStateFileThatIsNotTheServicesOwnIsSetAside)
{
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"garbage", "\xff\xfe not json"},
        {"nested too deep", "{\"version\": 1, \"modules\": {\"accounts\": " + deep + "}}"},
        {"another version", R"({"version": 2, "modules": {}})"},
        // One module of another shape: it keeps its fixtures, the others are restored.
        {"a session naming no account",
         R"({"version": 1, "modules": {"accounts": {"accounts": [], "sessions": {"t": {"account": 9, "token_id": 1}},)"
         R"( "signups_by_device": {}, "next_uid": 1, "next_token_id": 1}}})"},
        {"text for a number",
         R"({"version": 1, "modules": {"accounts": {"accounts": [], "sessions": {}, "signups_by_device": {},)"
         R"( "next_uid": "many", "next_token_id": 1}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text.data(), static_cast<qint64>(c.text.size()));
        file.close();
        start();
        // The fixture's accounts answer as ever.
        EXPECT_EQ(call("/api/v3/user/signin", Json{{"name", "regular_user"}, {"password", "regular-pass-1"}})
                      .value("status", ""),
                  "ok");
        stop();
        // The next write replaced the file with a state of the service's own.
        QFile written(stateFile());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const Json state = Json::parse(written.readAll().toStdString(), nullptr, false);
        EXPECT_EQ(state.value("version", 0), 1);
        EXPECT_TRUE(state.value("modules", Json::object()).contains("accounts"));
    }
}

} // namespace
} // namespace velmor::app
