// What a typed text means, where it opens, and the web search box over it.
#include "app/content/model/web/web_address.h"
#include "app/content/search/web_search_box.h"
#include "app/foundation/config/remote_config.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

const QString kSearch = QStringLiteral("http://127.0.0.1:47431/search");

TEST(WebAddress, TypedTextsBecomeAddressesOrSearches)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> pattern;
        QString address;
    } cases[] = {
        {"a dotted host", QStringLiteral("example.com"), std::nullopt, QStringLiteral("https://example.com")},
        {"IPv4 with port and path", QStringLiteral("192.168.1.1:8080/admin"), std::nullopt,
         QStringLiteral("https://192.168.1.1:8080/admin")},
        {"a mail link, unchanged", QStringLiteral("mailto:someone@example.com"), std::nullopt,
         QStringLiteral("mailto:someone@example.com")},
        {"two words", QStringLiteral("velmor help"), std::nullopt, kSearch + QStringLiteral("?q=velmor%20help")},
        {"a bare machine name", QStringLiteral("intranet"), std::nullopt, kSearch + QStringLiteral("?q=intranet")},
        {"a name with a port is a scheme", QStringLiteral("name:8080"), std::nullopt, QStringLiteral("name:8080")},
        {"empty text", QString(), std::nullopt, kSearch + QStringLiteral("?q=")},
        {"a host with a blank in its path", QStringLiteral("example.com/a b"), std::nullopt,
         kSearch + QStringLiteral("?q=example.com%2Fa%20b")},
        {"a one-letter last label", QStringLiteral("example.c"), std::nullopt, kSearch + QStringLiteral("?q=example.c")},
        {"an empty remote pattern", QStringLiteral("example.com"), QString(), kSearch + QStringLiteral("?q=example.com")},
        {"a remote pattern searches unanchored", QStringLiteral("see go.to/x"), QStringLiteral("go\\.to"),
         QStringLiteral("https://see go.to/x")},
        {"a remote pattern that does not match", QStringLiteral("example.com"), QStringLiteral("^www\\."),
         kSearch + QStringLiteral("?q=example.com")},
        {"an invalid remote pattern matches nothing", QStringLiteral("example.com"), QStringLiteral("(["),
         kSearch + QStringLiteral("?q=example.com")},
        {"the text is not trimmed", QStringLiteral(" example.com"), std::nullopt,
         kSearch + QStringLiteral("?q=%20example.com")},
        {"javascript stays", QStringLiteral("javascript:alert(1)"), std::nullopt, QStringLiteral("javascript:alert(1)")},
        {"non-ASCII words", QStringLiteral("加速 器"), std::nullopt, kSearch + QStringLiteral("?q=%E5%8A%A0%E9%80%9F%20%E5%99%A8")},
    };
    // A failed row doesn't stop the loop, so the row's name is what tells the failures apart.
    for (const auto& c : cases)
        EXPECT_EQ(interpretAddress(c.text, kSearch, c.pattern), c.address) << c.name;
}

TEST(WebAddress, LooksLikeAWebAddressOnlyWithTextAndPattern)
{
    EXPECT_TRUE(looksLikeWebAddress(QStringLiteral("a.example.org"), std::nullopt));
    // The pattern .* would match even an empty string, so this holds only because empty text is
    // turned down before any matching.
    EXPECT_FALSE(looksLikeWebAddress(QString(), QStringLiteral(".*")));
    // An empty regular expression matches everywhere, so an empty pattern needs its own check as
    // well.
    EXPECT_FALSE(looksLikeWebAddress(QStringLiteral("a.example.org"), QString()));
    // Case-sensitive, and the search starts at the first character but need not end there.
    EXPECT_FALSE(looksLikeWebAddress(QStringLiteral("Example"), QStringLiteral("example")));
    // The match begins at index 3, so a remote pattern that should bind to the start must carry
    // its own ^.
    EXPECT_TRUE(looksLikeWebAddress(QStringLiteral("xx example yy"), QStringLiteral("example")));
}

TEST(WebAddress, TheSchemesTheViewHandlesAreNotExternal)
{
    struct Case {
        const char* address;
        // True for whatever isn't one of the view's schemes, not just for known outside ones: "no
        // scheme here" has no scheme and still counts as external. HTTP in capitals shows that
        // case is ignored.
        bool external;
    } cases[] = {
        {"https://example.com", false}, {"HTTP://example.com", false}, {"file:///etc/hosts", false},
        {"chrome://version", false},     {"data:text/html,x", false},   {"javascript:alert(1)", false},
        {"about:blank", false},          {"mailto:a@example.com", true}, {"tel:+100", true},
        {"name:8080", true},             {"no scheme here", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isExternalScheme(QString::fromUtf8(c.address)), c.external) << c.address;
}

class WebAddressOpening : public ConfigTest {
protected:
    VirtualClock m_clock;
    // Refers to m_clock, so it must stay declared after it: members are built in this order and
    // destroyed in reverse.
    ScopedClockOverride m_installed{m_clock};
    testing::LauncherEnvironment m_environment;
};

TEST_F(WebAddressOpening, OpenAddressUsesTheConfiguredPatternAndTheDeploymentsSearchPage)
{
    EXPECT_TRUE(runTask(openAddress(QStringLiteral("example.com"))));
    EXPECT_TRUE(runTask(openAddress(QStringLiteral("mailto:someone@example.com"))));
    EXPECT_TRUE(runTask(openAddress(QStringLiteral("two words"))));
    // A configuration that holds an empty pattern makes every text without a scheme a search.
    RemoteConfig::setConfigMap(Json{{"config", {{"url_regex", ""}}}});
    EXPECT_TRUE(runTask(openAddress(QStringLiteral("example.com"))));
    // The launcher's list grows over all four calls, so order counts. The text example.com appears
    // twice, first as an address and last as a search, because the pattern changed in between.
    EXPECT_EQ(m_environment.launcher->launched,
              (QStringList{QStringLiteral("https://example.com"), QStringLiteral("mailto:someone@example.com"),
                           kSearch + QStringLiteral("?q=two%20words"), kSearch + QStringLiteral("?q=example.com")}));
}

TEST_F(WebAddressOpening, TheSearchBoxOpensItsTextAndKeepsIt)
{
    WebSearchBoxState box;
    box.setText(QStringLiteral("velmor help"));
    box.submit();
    // Nothing comes back from submit() here to wait on, so the event loop has to run before the
    // launch can be checked. Doing it before the next setText also keeps the two submissions
    // apart.
    processPendingEvents();
    box.setText(QStringLiteral("example.org"));
    box.submit();
    processPendingEvents();
    EXPECT_EQ(m_environment.launcher->launched,
              (QStringList{kSearch + QStringLiteral("?q=velmor%20help"), QStringLiteral("https://example.org")}));
    EXPECT_EQ(box.text(), QStringLiteral("example.org"));
}

} // namespace
} // namespace velmor::app
