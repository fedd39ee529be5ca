// The stand-in service's default bookmarks: read from its configuration, their logos drawn by
// its logo endpoint over HTTPS, and the list stored with them once they have arrived.
#include "tests/content/bookmarks/bookmarks_fixture.h"

#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "standins/service/web_logo_endpoints.h"
#include "tests/support/service/standin_harness.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class BookmarksStandinTest : public BookmarksTest {
protected:
    BookmarksStandinTest()
    {
        RemoteConfig::resetForTesting();
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts({m_base});
        ApiHosts::setCurrent(m_base);
        ApiHosts::setHostAnswered(true);
        auto client = std::make_shared<ApiClient>();
        client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        serviceLocator().registerInstance<ApiClient>(client);
        RemoteConfig::setConfigMap(m_harness.service().fixture("configuration.json"));
    }
    ~BookmarksStandinTest() override
    {
        m_section.reset();
        settle();
        ApiHosts::resetForTesting();
        RemoteConfig::resetForTesting();
    }

    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        options.timestampWindow = std::chrono::hours(24 * 365 * 10);
        return options;
    }

    test::StandinHarness m_harness{serviceOptions()};
    QString m_base = m_harness.baseUrl(m_harness.listen());
};

TEST_F(BookmarksStandinTest, TheDefaultBookmarksGetTheirLogosAndAreStored)
{
    BookmarksSectionState::Dependencies deps;
    deps.preferences = m_preferences;
    deps.locale = [this] { return &m_locale; };
    m_section = std::make_unique<BookmarksSectionState>(std::move(deps));
    const std::vector<Json> defaults = m_section->bookmarks();
    ASSERT_EQ(defaults.size(), 3u) << "the stand-in's configuration has three";
    EXPECT_EQ(m_section->busyIndexes().size(), 3u);

    // The answers come over the loopback; the 3-second bound is on the virtual clock.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_section->busyIndexes().empty(); }, 20000));
    settle();
    const std::vector<Json> stored = storedEntries();
    ASSERT_EQ(stored.size(), defaults.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::string link = toUtf8String(bookmarkText(defaults[i], "link"));
        EXPECT_EQ(bookmarkText(stored[i], "title"), bookmarkText(defaults[i], "title"));
        EXPECT_EQ(toUtf8String(bookmarkText(stored[i], "logo")),
                  standins::WebLogoEndpoints::logoOf(standins::WebLogoEndpoints::hostOf(link)))
            << link;
        EXPECT_EQ(tile(static_cast<int>(i)).value(QStringLiteral("logo")).toString(), bookmarkText(stored[i], "logo"));
    }
}

} // namespace
} // namespace velmor::app::testing
