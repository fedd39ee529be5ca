#include "app/foundation/telemetry/analytics_service.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace velmor::app;
using velmor::engine::EncodableMap;
using velmor::engine::EncodableValue;
using fakes::RecordingAnalyticsBackend;

TEST(NormaliseAnalyticsParams, LeavesOnlyNumbersAndShortTexts)
{
    const QString longText = QString(150, QLatin1Char('n'));
    Json parameters = Json::object();
    parameters["flag"] = true;
    parameters["off"] = false;
    parameters["count"] = 3;
    parameters["ratio"] = 2.5;
    parameters["note"] = toUtf8String(longText);
    parameters["extra"] = Json::parse(R"(["a", 1])");
    parameters["map"] = Json::parse(R"({"k": "v"})");
    parameters["missing"] = nullptr;
    parameters["exact"] = std::string(100, 'e');

    const std::optional<Json> result = normaliseAnalyticsParams(&parameters);
    ASSERT_TRUE(result);
    const Json expected = {{"flag", 1},
                           {"off", 0},
                           {"count", 3},
                           {"ratio", 2.5},
                           {"note", std::string(100, 'n')},
                           {"extra", "[a, 1]"},
                           {"map", "{k: v}"},
                           {"missing", "null"},
                           {"exact", std::string(100, 'e')}};
    EXPECT_EQ(*result, expected);
    // Changed in place too.
    EXPECT_EQ(parameters, expected);
}

TEST(NormaliseAnalyticsParams, CountsTextInUtf16UnitsAndKeepsPairsWhole)
{
    Json parameters = Json::object();
    // 99 units then a character outside the basic plane (two units).
    parameters["emoji"] = toUtf8String(QString(99, QLatin1Char('a')) + QStringLiteral("😀tail"));
    parameters["wide"] = toUtf8String(QString(120, QChar(0x4E2D)));
    normaliseAnalyticsParams(&parameters);
    EXPECT_EQ(toQString(parameters["emoji"].get<std::string>()), QString(99, QLatin1Char('a')));
    EXPECT_EQ(toQString(parameters["wide"].get<std::string>()), QString(100, QChar(0x4E2D)));
}

TEST(NormaliseAnalyticsParams, InPlaceOnlyTurnsBoolsAndCutsTextsButKeepsOtherValues)
{
    Json parameters = Json::parse(R"({"vip": true, "regions": ["eu", "us"], "none": null})");
    parameters["long"] = std::string(101, 'l');
    EXPECT_EQ(normaliseAnalyticsParams(&parameters, /*inPlaceOnly=*/true), std::nullopt);
    EXPECT_EQ(parameters["vip"], 1);
    EXPECT_EQ(parameters["regions"], Json::parse(R"(["eu", "us"])"));
    EXPECT_TRUE(parameters["none"].is_null());
    EXPECT_EQ(parameters["long"], std::string(100, 'l'));
    EXPECT_EQ(normaliseAnalyticsParams(nullptr), std::nullopt);
    Json null;
    EXPECT_EQ(normaliseAnalyticsParams(&null), std::nullopt);
}

TEST(AnalyticsService, SendsEventsWithNormalisedParameters)
{
    auto backend = std::make_shared<RecordingAnalyticsBackend>();
    AnalyticsService service(backend);
    runTask(service.logEvent(QStringLiteral("vpn_connect"),
                             Json::parse(R"({"flag": true, "count": 3, "extra": [1, 2], "mode": "split"})")));
    ASSERT_EQ(backend->calls().size(), 1u);
    const auto& call = backend->calls().front();
    EXPECT_EQ(call.kind, "event");
    EXPECT_EQ(call.name, "vpn_connect");
    const EncodableMap expected{{"flag", EncodableValue(std::int64_t(1))},
                                {"count", EncodableValue(std::int64_t(3))},
                                {"extra", "[1, 2]"},
                                {"mode", "split"}};
    EXPECT_EQ(call.parameters, expected);
}

TEST(AnalyticsService, KeepsDefaultParametersAndUserProperties)
{
    auto backend = std::make_shared<RecordingAnalyticsBackend>();
    AnalyticsService service(backend);
    runTask(service.setDefaultParameters(Json::parse(R"({"lang_code": "en", "vip": true, "hosts": ["a", "b"]})")));
    runTask(service.setDefaultParameters(Json::parse(R"({"lang_code": "zh_hans"})")));
    EXPECT_EQ(service.defaultParameters(), Json::parse(R"({"lang_code": "zh_hans", "vip": 1, "hosts": ["a", "b"]})"));
    ASSERT_EQ(backend->calls().size(), 2u);
    const EncodableMap firstSent{{"lang_code", "en"},
                                 {"vip", EncodableValue(std::int64_t(1))},
                                 {"hosts", EncodableValue(velmor::engine::EncodableList{"a", "b"})}};
    EXPECT_EQ(backend->calls()[0].parameters, firstSent);

    runTask(service.setUserProperty(QStringLiteral("type"), std::nullopt));
    runTask(service.setUserProperty(QStringLiteral("user_type"), QStringLiteral("vip")));
    runTask(service.setUserId(QStringLiteral("42")));
    EXPECT_EQ(service.userProperties(), Json::parse(R"({"type": null, "user_type": "vip", "uid": "42"})"));
    EXPECT_EQ(backend->calls()[2].kind, "user_property");
    EXPECT_EQ(backend->calls()[2].value, std::nullopt);
    EXPECT_EQ(backend->calls()[4].kind, "user_id");
    EXPECT_EQ(backend->calls()[4].value, "42");
}

TEST(AnalyticsService, DoesNothingWithoutABackEnd)
{
    AnalyticsService service(nullptr);
    EXPECT_FALSE(service.hasClient());
    runTask(service.logEvent(QStringLiteral("e"), Json::parse(R"({"a": 1})")));
    runTask(service.setDefaultParameters(Json::parse(R"({"a": 1})")));
    runTask(service.setUserProperty(QStringLiteral("type"), QStringLiteral("x")));
    runTask(service.setUserId(QStringLiteral("42")));
    runTask(service.applySessionTimeout(Json::parse(R"({"session_timeout_duration": 30})")));
    runTask(service.logPurchase(std::nullopt, {}, 9.9));
    EXPECT_EQ(service.defaultParameters(), Json::object());
    EXPECT_EQ(service.userProperties(), Json::object());
}

TEST(AnalyticsService, SwallowsEveryFailureOfTheBackEnd)
{
    auto backend = std::make_shared<RecordingAnalyticsBackend>();
    backend->setThrowing(true);
    AnalyticsService service(backend);
    EXPECT_NO_THROW(runTask(service.logEvent(QStringLiteral("e"))));
    EXPECT_NO_THROW(runTask(service.setDefaultParameters(Json::parse(R"({"a": 1})"))));
    EXPECT_NO_THROW(runTask(service.setUserProperty(QStringLiteral("p"), std::nullopt)));
    EXPECT_NO_THROW(runTask(service.setUserId(std::nullopt)));
    EXPECT_NO_THROW(runTask(service.applySessionTimeout(Json::parse(R"({"session_timeout_duration": "5"})"))));
    EXPECT_NO_THROW(runTask(service.logPurchase(QStringLiteral("c"), {}, 1.0)));
    EXPECT_EQ(backend->calls().size(), 6u);
}

TEST(AnalyticsService, SetsTheSessionTimeOutOnlyFromAnInteger)
{
    const struct {
        const char* config;
        std::optional<std::int64_t> minutes;
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"session_timeout_duration": 30})", 30},
        {R"({"session_timeout_duration": "45"})", 45},
        {R"({"session_timeout_duration": "-1"})", -1},
        {R"({"session_timeout_duration": "abc"})", std::nullopt},
        {R"({"session_timeout_duration": " 5"})", std::nullopt},
        {R"({"session_timeout_duration": 2.5})", std::nullopt},
        {R"({"session_timeout_duration": null})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        auto backend = std::make_shared<RecordingAnalyticsBackend>();
        AnalyticsService service(backend);
        runTask(service.applySessionTimeout(Json::parse(c.config)));
        if (c.minutes) {
            ASSERT_EQ(backend->calls().size(), 1u);
            EXPECT_EQ(backend->calls()[0].minutes, *c.minutes);
        } else {
            EXPECT_TRUE(backend->calls().empty());
        }
    }
}

TEST(AnalyticsService, LogsACheckoutInYuan)
{
    auto backend = std::make_shared<RecordingAnalyticsBackend>();
    AnalyticsService service(backend);
    AnalyticsItem item;
    item.id = "plan-1";
    item.name = "VIP";
    item.price = 19.9;
    runTask(service.logPurchase(QStringLiteral("SPRING"), {item}, 19.9));
    ASSERT_EQ(backend->calls().size(), 1u);
    const auto& call = backend->calls()[0];
    EXPECT_EQ(call.kind, "begin_checkout");
    EXPECT_EQ(call.currency, "CNY");
    EXPECT_EQ(call.value, "SPRING");
    EXPECT_DOUBLE_EQ(call.amount, 19.9);
    ASSERT_EQ(call.items.size(), 1u);
    EXPECT_EQ(call.items[0].id, "plan-1");
}

// Events reach the back end in call order, even when callers do not wait.
TEST(AnalyticsService, KeepsTheOrderOfCalls)
{
    auto backend = std::make_shared<RecordingAnalyticsBackend>();
    AnalyticsService service(backend);
    for (int i = 0; i < 5; ++i)
        service.logEvent(QStringLiteral("e%1").arg(i));
    ASSERT_EQ(backend->calls().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(backend->calls()[static_cast<std::size_t>(i)].name, "e" + std::to_string(i));
}
