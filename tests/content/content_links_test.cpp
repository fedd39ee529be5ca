// Relative links inside remote content made absolute on the web domain or the content
// proxy, with the bases of the moment.
#include "app/content/model/web/content_links.h"
#include "tests/foundation/config/config_test_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

const QString kApi = QStringLiteral("https://api.example.net:8443");
const QString kWeb = QStringLiteral("https://www.example.com:9443/");

struct LinkCase {
    const char* link;
    bool preferWebDomain;
    const char* expected;
};

void expectRewrites(const ContentLinkBases& bases, bool html, std::initializer_list<LinkCase> cases)
{
    for (const LinkCase& c : cases) {
        EXPECT_EQ(rewriteContentLinks(QString::fromUtf8(c.link), html, c.preferWebDomain, bases),
                  QString::fromUtf8(c.expected))
            << c.link << (c.preferWebDomain ? "" : " (media)");
    }
}

TEST(ContentLinks, PlainLinksGoToTheWebDomainOrThroughTheProxy)
{
    expectRewrites({kApi, kWeb, QStringLiteral("zh-hans")}, false,
                   {
                       {"/faq/1", true, "https://www.example.com:9443/faq/1"},
                       {"/faq/1", false, "https://api.example.net:8443/proxy/web-content/faq/1"},
                       {"internal:faq/1", true, "https://www.example.com:9443/faq/1"},
                       {"internal:faq/1", false, "https://api.example.net:8443/proxy/web-content/zh-hans/faq/1"},
                       {"/a?x=1&amp;y=2", true, "https://www.example.com:9443/a?x=1&y=2"},
                       {"https://elsewhere.example/x", true, "https://elsewhere.example/x"},
                       {"faq/1", true, "faq/1"},
                       {"", true, ""},
                   });
    // Only a web domain: it serves every link, media too.
    expectRewrites({std::nullopt, kWeb, QStringLiteral("en")}, false,
                   {
                       {"/m.png", false, "https://www.example.com:9443/m.png"},
                       {"internal:p", false, "https://www.example.com:9443/p"},
                   });
    // Only an API host: everything through its proxy.
    expectRewrites({kApi, std::nullopt, QStringLiteral("en")}, false,
                   {
                       {"/p", true, "https://api.example.net:8443/proxy/web-content/p"},
                       {"internal:p", true, "https://api.example.net:8443/proxy/web-content/en/p"},
                   });
    // Nowhere to point at: links stay as they are.
    expectRewrites({std::nullopt, std::nullopt, QStringLiteral("en")}, false,
                   {
                       {"/p", true, "/p"},
                       {"internal:p", false, "internal:p"},
                   });
}

TEST(ContentLinks, HtmlRewritesOnlyTheFourExactOpenings)
{
    expectRewrites(
        {kApi, kWeb, QStringLiteral("en")}, true,
        {
            {R"(<a href="/a">x</a><img src="/i.png">)", true,
             R"(<a href="https://www.example.com:9443/a">x</a><img src="https://api.example.net:8443/proxy/web-content/i.png">)"},
            {R"(<a href="internal:p"><img src="internal:i.png">)", true,
             R"(<a href="https://www.example.com:9443/p"><img src="https://api.example.net:8443/proxy/web-content/en/i.png">)"},
            {R"(<a href="/a">)", false, R"(<a href="https://api.example.net:8443/proxy/web-content/a">)"},
            {R"(<a href='/a'><a HREF="/a"><a href = "/a"><img SRC="/i">)", true,
             R"(<a href='/a'><a HREF="/a"><a href = "/a"><img SRC="/i">)"},
            {R"(<a href="/a?x&amp;y">)", true, R"(<a href="https://www.example.com:9443/a?x&amp;y">)"},
        });
}

TEST(ContentLinks, TheWebBaseIsSchemeHostAndPortOfTheConfiguredDomain)
{
    struct Case {
        const char* domain;
        std::optional<QString> base;
    } cases[] = {
        {"https://www.example.com:8443", QStringLiteral("https://www.example.com:8443/")},
        {"http://www.example.com/some/path?q=1", QStringLiteral("http://www.example.com/")},
        {"//www.example.com", QStringLiteral("https://www.example.com/")},
        {"https://user:secret@www.example.com", QStringLiteral("https://www.example.com/")},
        {"http://[::1]:8080", QStringLiteral("http://[::1]:8080/")},
        {"", std::nullopt},
        {"www.example.com", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentWebBase(QString::fromUtf8(c.domain)), c.base) << c.domain;
}

class CurrentContentLinks : public ConfigTest {
protected:
    void configureWebDomain(const char* domain)
    {
        RemoteConfig::apply(Json{{"config", {{"official_web_domain", domain}}}}, "en");
    }
};

TEST_F(CurrentContentLinks, AMessageTransportHostLinksThroughTheFastestHttpHost)
{
    const QString messageHost = QStringLiteral("tcp://127.0.0.1:9");
    const QString slow = QStringLiteral("https://slow.example:8443");
    const QString fast = QStringLiteral("https://fast.example:8443");
    ApiHosts::setWorkingHosts({messageHost, slow, fast});
    ApiHosts::setCurrent(messageHost);
    ApiHosts::recordProbe(ProbeRecord{slow, 0, 90, ProbeRecord::Status::Answered, QStringLiteral("http"), 1});
    ApiHosts::recordProbe(ProbeRecord{fast, 0, 20, ProbeRecord::Status::Answered, QStringLiteral("http"), 2});
    configSeams().language = [] { return QStringLiteral("zh_hans"); };
    configureWebDomain("https://www.example.com");

    const ContentLinkBases bases = currentContentLinkBases();
    EXPECT_EQ(bases.hostBase, fast);
    EXPECT_EQ(bases.webBase, QStringLiteral("https://www.example.com/"));
    EXPECT_EQ(bases.languageTag, QStringLiteral("zh-hans"));
    EXPECT_EQ(rewriteContentLinks(Json("internal:i.png"), false, false),
              QStringLiteral("https://fast.example:8443/proxy/web-content/zh-hans/i.png"));
}

TEST_F(CurrentContentLinks, AnEmptyWebDomainLeavesLinksToTheProxyOfTheCurrentHost)
{
    ApiHosts::setWorkingHosts({kApi});
    ApiHosts::setCurrent(kApi);
    configureWebDomain("");
    EXPECT_EQ(currentContentLinkBases().webBase, std::nullopt);
    EXPECT_EQ(rewriteContentLinks(Json("/faq")), QStringLiteral("https://api.example.net:8443/proxy/web-content/faq"));
    EXPECT_EQ(rewriteContentLinks(Json(5)), QStringLiteral("5")) << "a value that is no text goes in its text form";
    EXPECT_EQ(rewriteContentLinks(Json(nullptr)), std::nullopt);

    configureWebDomain("https://www.example.com:9443");
    EXPECT_EQ(rewriteContentLinks(Json("/faq")), QStringLiteral("https://www.example.com:9443/faq"))
        << "the bases are read on every call";
}

// A site address with "{{lang}}" in it is read once the tag is in place, so the site
// keeps its web base (the strict reader refuses the braces).
TEST_F(CurrentContentLinks, ALanguagePlaceholderInTheWebDomainIsReplacedBeforeItIsRead)
{
    ApiHosts::setWorkingHosts({kApi});
    ApiHosts::setCurrent(kApi);
    configSeams().language = [] { return QStringLiteral("zh_hans"); };
    const struct {
        const char* domain;
        const char* base;
    } cases[] = {
        {"https://www.example.com/{{lang}}/", "https://www.example.com/"},
        {"https://{{lang}}.example.com:9443", "https://zh-hans.example.com:9443/"},
    };
    for (const auto& c : cases) {
        configureWebDomain(c.domain);
        EXPECT_EQ(currentContentLinkBases().webBase, QString::fromUtf8(c.base)) << c.domain;
        EXPECT_EQ(rewriteContentLinks(Json("internal:faq")), QString::fromUtf8(c.base) + QStringLiteral("faq")) << c.domain;
    }
}

// Texts of the configuration keep every character they hold, a leading U+FEFF too.
TEST_F(CurrentContentLinks, ConfigurationTextsKeepALeadingByteOrderMark)
{
    RemoteConfig::apply(Json{{"config", {{"greeting", "\xEF\xBB\xBFhello"}, {"inner", "a\xEF\xBB\xBF"}}}}, "en");
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("greeting")), QStringLiteral("\uFEFFhello"));
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("inner")), QStringLiteral("a\uFEFF"));
    EXPECT_EQ(toQString("\xEF\xBB\xBF"), QString(QChar(0xFEFF)));
    EXPECT_EQ(toUtf8String(toQString("\xEF\xBB\xBFx")), "\xEF\xBB\xBFx");
}

} // namespace
} // namespace velmor::app
