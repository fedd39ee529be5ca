// For tests that run inside tests/runner/run_with_notification_daemon.sh: which notification
// server the private session has, and dunstctl to click and read back what dunst shows.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace velmor::test {

// Which server the session has: "none", "dunst", or not set outside the wrapper.
inline QByteArray notificationSession()
{
    return qgetenv("VELMOR_NOTIFICATION_TEST");
}

#define REQUIRE_NOTIFICATION_SESSION(kind)                                                                            \
    if (::velmor::test::notificationSession() != kind)                                                                \
        GTEST_SKIP() << "runs in run_with_notification_daemon.sh (" kind ")";

inline QByteArray dunstctl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("dunstctl"), arguments);
    EXPECT_TRUE(process.waitForFinished(5000)) << arguments.join(' ').toStdString();
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString();
    return process.readAllStandardOutput().trimmed();
}

inline int displayedCount()
{
    return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt();
}

// (summary, body) of each notification in the daemon's history, newest first.
inline std::vector<std::pair<std::string, std::string>> dunstHistory()
{
    using Json = nlohmann::ordered_json;
    const Json parsed = Json::parse(dunstctl({QStringLiteral("history")}).toStdString(), nullptr, false);
    std::vector<std::pair<std::string, std::string>> entries;
    if (!parsed.is_object() || !parsed["data"].is_array() || parsed["data"].empty())
        return entries;
    for (const Json& entry : parsed["data"][0])
        entries.emplace_back(entry["summary"]["data"].get<std::string>(), entry["body"]["data"].get<std::string>());
    return entries;
}

} // namespace velmor::test
