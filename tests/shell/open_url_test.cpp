/*
 * Checks how a link is opened: its placeholders are filled, the launcher is asked whether it can
 * take the result, and a link that is started is also logged under the caller's event name. Text
 * that cannot be launched is tried as a route name instead. The OpenUrl fixture runs the task to
 * its result and then settles, since navigation may still be pending when the task returns. Tests
 * compare the launcher's whole lists, so they clear them between links where earlier entries would
 * get in the way.
 */
#include "app/foundation/async/no_work.h"
#include "app/shell/router/open_url.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using Names = std::vector<QString>;

class OpenUrl : public AppRouterTest {
protected:
    OpenUrl()
    {
        openGate();
        router().go(QStringLiteral("/"));
        // Fills from fixed values, so the expected links can be written out: uid is 42, token is
        // secret and lang is en. The arguments of the call are passed on beside them.
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
            return fillPlaceholders(text, PlaceholderValues{{"uid", "42"}, {"token", "secret"}, {"lang", "en"}}, args);
        };
        // Events logged during setup are dropped here, so tests can count from zero.
        m_analytics->events.clear();
    }

    // Returns openUrl's own result, which tells whether a link was started, not whether a page was
    // opened.
    bool open(const QString& link, OpenUrlOptions options = {})
    {
        const bool opened = runTask(m_clock, openUrl(link, std::move(options)));
        settle();
        return opened;
    }

    [[nodiscard]] FakeUrlLauncher& launcher() { return *m_platform.launcher; }

    LauncherEnvironment m_platform;
};

TEST_F(OpenUrl, FillsPlaceholdersBeforeTheTestAndReportsTheLinkWithoutQuery)
{
    // The known names are filled before the launcher is asked. Nothing fills {{nobody}}, so it
    // stays in the link with its braces percent-encoded.
    EXPECT_TRUE(open(QStringLiteral("https://help.example/u/{{uid}}?lang={{lang}}&k={{nobody}}")));
    EXPECT_EQ(launcher().asked, QStringList{"https://help.example/u/42?lang=en&k=%7B%7Bnobody%7D%7D"});
    EXPECT_EQ(launcher().launched, launcher().asked);
    ASSERT_EQ(m_analytics->events.size(), 1u);
    EXPECT_EQ(m_analytics->events[0].name, "launch_url");
    EXPECT_EQ(m_analytics->events[0].text("url"), "https://help.example/u/42");

    launcher().launched.clear();
    // With raw set, even the known {{uid}} is left alone and reaches the launcher encoded.
    EXPECT_TRUE(open(QStringLiteral("https://help.example/{{uid}}"), {.raw = true}));
    EXPECT_EQ(launcher().launched, QStringList{"https://help.example/%7B%7Buid%7D%7D"});
}

TEST_F(OpenUrl, ReportedLinkKeepsOnlyUnusualPorts)
{
    // Query and fragment are cut off, and a port is kept only if it is not the scheme's default:
    // 8443 stays, while 80 for http and 443 for https go. A mailto link has no "//" of its own but
    // is reported with one.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"https://a.example:8443/pay?oid=1#x", "https://a.example:8443/pay"},
        {"http://a.example:80/p", "http://a.example/p"},
        {"https://a.example:443/p", "https://a.example/p"},
        {"https://a.example", "https://a.example"},
        {"mailto:help@example.com?subject=hi", "mailto://help@example.com"},
    };
    for (const auto& [link, reported] : cases)
        EXPECT_EQ(reportedLink(QString::fromLatin1(link)), QString::fromLatin1(reported)) << link;
}

TEST_F(OpenUrl, EventNameAndParametersComeFromTheCaller)
{
    const std::vector<const char*> names{"launch_url_route", "launch_url_home_notice", "launch_url_payment_link",
                                         "launch_url_ad", "launch_url_update", "launch_url_top_site_more"};
    for (const char* name : names) {
        m_analytics->events.clear();
        EXPECT_TRUE(open(QStringLiteral("https://a.example/x"), {.type = QString::fromLatin1(name)}));
        ASSERT_EQ(m_analytics->events.size(), 1u);
        EXPECT_EQ(m_analytics->events[0].name, name);
    }

    // A "url" given by the caller takes precedence over the one derived from the link, and other
    // parameters are passed along.
    m_analytics->events.clear();
    EXPECT_TRUE(open(QStringLiteral("https://a.example/x"),
                     {.params = Json{{"placement", "home"}, {"url", "given"}}, .type = QStringLiteral("launch_url_ad")}));
    ASSERT_EQ(m_analytics->events.size(), 1u);
    EXPECT_EQ(m_analytics->events[0].text("url"), "given");
    EXPECT_EQ(m_analytics->events[0].text("placement"), "home");

    m_analytics->events.clear();
    launcher().launched.clear();
    // An empty event name turns the logging off but not the launch.
    EXPECT_TRUE(open(QStringLiteral("https://a.example/x"), {.type = QString()}));
    EXPECT_EQ(launcher().launched.size(), 1);
    EXPECT_TRUE(m_analytics->events.empty()) << "the empty name opens without an event";
}

TEST_F(OpenUrl, WhatNoHandlerTakesIsTriedAsARouteName)
{
    int logouts = 0;
    shellSeams().logout = [&logouts] {
        ++logouts;
        return noWork();
    };
    // The result is false although the page opens, because no link was started.
    EXPECT_FALSE(open(QStringLiteral("#store")));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
    // Opening the same name twice pushes a second store page instead of reusing the first.
    EXPECT_FALSE(open(QStringLiteral("store")));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store", "store"}));
    EXPECT_FALSE(open(QStringLiteral("#logout")));
    EXPECT_EQ(logouts, 1);

    // Neither an unknown name nor an empty text changes the pages or reaches the launcher.
    EXPECT_FALSE(open(QStringLiteral("somewhere-else")));
    EXPECT_FALSE(open(QString()));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store", "store"}));
    EXPECT_TRUE(launcher().launched.isEmpty());
    // rfind with position 0 tests for a prefix, so npos means that the name does not begin with
    // "launch_url".
    for (const auto& event : m_analytics->events)
        EXPECT_EQ(event.name.rfind("launch_url", 0), std::string::npos) << "a link that is not opened is not reported";
}

TEST_F(OpenUrl, OpenedMeansStartedWhateverTheLauncherAnswers)
{
    // With a launcher that answers false, openUrl still reports true, since the link was handed
    // over. openUrlLogged passes on the launcher's answer instead, and gives false for an empty
    // link.
    launcher().launchAnswer = false;
    EXPECT_TRUE(open(QStringLiteral("https://a.example/")));
    EXPECT_FALSE(runTask(m_clock, openUrlLogged(QStringLiteral("https://a.example/"))));
    launcher().launchAnswer = true;
    EXPECT_TRUE(runTask(m_clock, openUrlLogged(QStringLiteral("https://a.example/"))));
    EXPECT_FALSE(runTask(m_clock, openUrlLogged(QString())));
}

TEST_F(OpenUrl, CanOpenIsFalseForNothingMalformedLinksAndFailures)
{
    EXPECT_TRUE(runTask(m_clock, canOpenUrl(QStringLiteral("https://a.example/"))));
    EXPECT_FALSE(runTask(m_clock, canOpenUrl(QString())));
    // The space in the host makes the link malformed.
    EXPECT_FALSE(runTask(m_clock, canOpenUrl(QStringLiteral("https://exa mple.com/"))));
    EXPECT_FALSE(runTask(m_clock, canOpenUrl(QStringLiteral("tg://resolve?domain=x"))));
    // An exception from the launcher is turned into false by both functions and does not reach the
    // caller.
    launcher().throwOnCanLaunch = true;
    EXPECT_FALSE(runTask(m_clock, canOpenUrl(QStringLiteral("https://a.example/"))));
    EXPECT_FALSE(open(QStringLiteral("https://a.example/")));
    // Reset first, so that the next false is due to the empty environment and not to the
    // exception.
    launcher().throwOnCanLaunch = false;

    setServiceEnvironment(ServiceEnvironment{});
    EXPECT_FALSE(runTask(m_clock, canOpenUrl(QStringLiteral("https://a.example/"))));
}

TEST_F(OpenUrl, LinksFromOutsideNeverGetTheToken)
{
    // For an outside link the token is filled with nothing while uid is still filled, giving
    // "t=&u=42". The same placeholder in a link of the app's own gives "secret".
    EXPECT_TRUE(open(QStringLiteral("https://a.example/s?t={{token}}&u={{uid}}"), {.origin = LinkOrigin::Outside}));
    EXPECT_EQ(launcher().launched, QStringList{"https://a.example/s?t=&u=42"});
    launcher().launched.clear();
    EXPECT_TRUE(open(QStringLiteral("https://a.example/s?t={{token}}")));
    EXPECT_EQ(launcher().launched, QStringList{"https://a.example/s?t=secret"});
}

} // namespace
} // namespace velmor::app::testing
