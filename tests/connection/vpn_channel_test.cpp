// The one wrapper of the VPN channel, against the fake runner through a real engine.
#include "app/connection/model/vpn_channel.h"
#include "app/foundation/telemetry/analytics_service.h"

#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using Answer = FakeRunner::Answer;

class VpnChannelTest : public VirtualTimeTest {
protected:
    engine::Engine m_engine;
    // Built from the engine's messenger, so it must stay declared after the engine. The app side
    // uses this messenger, while the fake runner attaches to the host side of the same engine.
    engine::MethodChannel m_channel{m_engine.appMessenger(), kVpnChannelName};
};

// A call ends in a value, an error or neither. Neither means that the failure was dropped, and
// expectedPrint then shows whether it was logged on the way.
struct WrapperCase {
    const char* name;
    std::string method;
    Answer answer;
    std::optional<EncodableValue> expectedValue;
    std::optional<VpnChannelError::Kind> expectedError;
    std::vector<std::string> expectedPrint;
};

TEST_F(VpnChannelTest, AnswersErrorsAndLogLinesByMethod)
{
    // Only get_status hands its errors to the caller, and it logs none. For the other methods a
    // runner error becomes a line "method: code: message", or "method: code" without a message,
    // and the caller sees no answer. A method the runner does not serve leaves no line at all.
    const std::vector<WrapperCase> cases = {
        {"text answer", "on", Answer::value("0"), EncodableValue("0"), std::nullopt, {}},
        {"boolean answer", "get_status", Answer::value(true), EncodableValue(true), std::nullopt, {}},
        {"null is no answer", "tunnel_property", Answer::nothing(), std::nullopt, std::nullopt, {}},
        {"runner error is logged and dropped", "off", Answer::error("xpc_connection_error", "helper gone"),
         std::nullopt, std::nullopt, {"off: xpc_connection_error: helper gone"}},
        {"error without message", "init", Answer::error("timeout"), std::nullopt, std::nullopt, {"init: timeout"}},
        {"unserved method is silent", "set_rules", Answer::notImplemented(), std::nullopt, std::nullopt, {}},
        {"status error is passed on, not logged", "get_status", Answer::error("timeout", "late"), std::nullopt,
         VpnChannelError::Kind::Platform, {}},
        {"unserved status is passed on", "get_status", Answer::notImplemented(), std::nullopt,
         VpnChannelError::Kind::NotImplemented, {}},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new runner for each case, so lines printed in an earlier case do not show up in this
        // one.
        FakeRunner runner(m_engine.hostMessenger(), FakeRunner::Mode::PacketTunnel);
        runner.queueAnswer(c.method, c.answer);
        const VpnCallResult result = runTask(m_clock, invokeVpnChannel(m_channel, c.method));
        EXPECT_EQ(result.value, c.expectedValue);
        // Presence is compared first, so a missing or unexpected error fails here and the kinds
        // are read only when both exist.
        EXPECT_EQ(result.error.has_value(), c.expectedError.has_value());
        if (result.error && c.expectedError) {
            EXPECT_EQ(result.error->kind, *c.expectedError);
        }
        // The log line is a channel call of its own, so pending events must run before the
        // runner's list is complete.
        processPendingEvents();
        EXPECT_EQ(runner.printed(), c.expectedPrint);
    }
}

TEST_F(VpnChannelTest, StatusErrorKeepsTheRunnerCode)
{
    FakeRunner runner(m_engine.hostMessenger(), FakeRunner::Mode::PacketTunnel);
    // Code and message must arrive unchanged, because the caller has only these to tell one status
    // failure from another.
    runner.queueAnswer("get_status", Answer::error("timeout", "no answer in time"));
    const VpnCallResult result = runTask(m_clock, invokeVpnChannel(m_channel, "get_status"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "timeout");
    EXPECT_EQ(result.error->message, "no answer in time");
}

TEST_F(VpnChannelTest, WithoutARunnerEveryCallIsNoAnswerAndStatusFails)
{
    // With nobody on the host side, a call behaves like an unserved method: neither value nor
    // error, except for the status.
    const VpnCallResult setToken = runTask(m_clock, invokeVpnChannel(m_channel, "set_token", Json::object()));
    EXPECT_FALSE(setToken.value);
    EXPECT_FALSE(setToken.error);
    const VpnCallResult status = runTask(m_clock, invokeVpnChannel(m_channel, "get_status"));
    ASSERT_TRUE(status.error);
    EXPECT_EQ(status.error->kind, VpnChannelError::Kind::NotImplemented);
}

TEST_F(VpnChannelTest, AFailingPrintIsNotLoggedAgain)
{
    FakeRunner runner(m_engine.hostMessenger(), FakeRunner::Mode::Helper);
    runner.setAnswer("off", Answer::error("xpc_connection_error"));
    // The log call fails too. If that failure were logged in turn, it would call print again and
    // never end.
    runner.setAnswer("print", Answer::error("xpc_connection_error"));
    runTask(m_clock, invokeVpnChannel(m_channel, "off"));
    // Several rounds of events give a repeated print the chance to appear before the count is
    // checked.
    for (int turn = 0; turn < 5; ++turn)
        processPendingEvents();
    EXPECT_EQ(runner.countOf("print"), 1);
    EXPECT_EQ(runner.printed(), std::vector<std::string>{"off: xpc_connection_error"});
}

TEST_F(VpnChannelTest, ArgumentsTravelAsOrderedTextMapsAndNoneAsNull)
{
    FakeRunner runner(m_engine.hostMessenger(), FakeRunner::Mode::PacketTunnel);
    Json arguments = Json::object();
    // The keys are deliberately not in alphabetical order, so a container that sorts them would be
    // noticed.
    arguments["tlsMode"] = "1";
    arguments["dnsMode"] = "hide";
    arguments["useProxy"] = "1";
    runTask(m_clock, invokeVpnChannel(m_channel, "on", arguments));
    runTask(m_clock, invokeVpnChannel(m_channel, "off"));
    runTask(m_clock, logToNative(m_channel, "hello"));
    // ASSERT, because the checks below index into the three calls.
    ASSERT_EQ(runner.calls().size(), 3U);
    EXPECT_EQ(runner.calls()[0].arguments,
              EncodableValue(EncodableMap{{"tlsMode", "1"}, {"dnsMode", "hide"}, {"useProxy", "1"}}));
    // Order is part of the map: the same entries in another order are a different map.
    EXPECT_NE(runner.calls()[0].arguments,
              EncodableValue(EncodableMap{{"dnsMode", "hide"}, {"tlsMode", "1"}, {"useProxy", "1"}}));
    // A call without arguments sends null, not an empty map.
    EXPECT_TRUE(runner.calls()[1].arguments.isNull());
    EXPECT_EQ(runner.calls()[2].arguments, EncodableValue(EncodableMap{{"message", "hello"}}));
}

TEST(AnswerText, TextFormsOfAnswers)
{
    struct Case {
        std::optional<EncodableValue> answer;
        std::optional<QString> text;
    };
    // A missing answer and a null value both give no text. Numbers of either width, booleans and
    // fractions become plain text, so callers can treat answers alike.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {EncodableValue(), std::nullopt},
        {EncodableValue("2000"), QStringLiteral("2000")},
        {EncodableValue(""), QString()},
        {EncodableValue(std::int32_t{0}), QStringLiteral("0")},
        {EncodableValue(std::int64_t{3000}), QStringLiteral("3000")},
        {EncodableValue(true), QStringLiteral("true")},
        {EncodableValue(2.5), QStringLiteral("2.5")},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text = answerText(c.answer);
        EXPECT_EQ(text.has_value(), c.text.has_value());
        if (text && c.text) {
            EXPECT_EQ(*text, *c.text);
        }
    }
    // An empty text is an answer, not a missing one.
    EXPECT_TRUE(answerText(EncodableValue("")).has_value());
}

TEST(EncodableConversion, MapsKeepTheirOrderBothWays)
{
    // Sorted keys would read a, m, z, so the order z, a, m shows that nothing was sorted. The
    // nested object and the list check that conversion goes below the top level.
    const Json map = Json::parse(R"({"z":"1","a":{"y":2,"b":[true,null,2.5]},"m":-7})");
    const EncodableValue encoded = toEncodable(map);
    const auto* top = encoded.getIf<EncodableMap>();
    ASSERT_TRUE(top);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *top)
        keys.push_back(*key.getIf<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
    // Comparing the dumped text also covers the order of the nested keys and the form of the
    // numbers, such as -7 and 2.5.
    EXPECT_EQ(fromEncodable(encoded).dump(), map.dump());
}

} // namespace
} // namespace velmor::app
