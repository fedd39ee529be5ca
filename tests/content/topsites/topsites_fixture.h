#pragma once
// The top sites over the ads' fixture (a language model, preferences in memory, recorded
// analytics, a recording image cache, the router at "/" on virtual time) and the stand-in
// service on a loopback port as the current API host, its "top-sites" records replaced per
// test. The app is "brello" on the channel "seo" unless a test says otherwise.
#include "app/content/model/topsites/top_site_records.h"
#include "app/content/model/topsites/top_sites_loader.h"
#include "app/foundation/transport/api_hosts.h"
#include "standins/service/web_content_endpoints.h"
#include "tests/content/ads_fixture.h"
#include "tests/support/service/standin_harness.h"

#include <QSignalSpy>

namespace velmor::app::testing {

class TopSitesTest : public AdsTest {
protected:
    TopSitesTest()
    {
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts({m_base});
        ApiHosts::setCurrent(m_base);
        ApiHosts::setHostAnswered(true);
        setIdentity(QStringLiteral("brello"), QStringLiteral("seo"));
        auto client = std::make_shared<ApiClient>();
        client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        serviceLocator().registerInstance<ApiClient>(client);
        m_client = client;
    }
    ~TopSitesTest() override
    {
        configSeams().identity = {};
        ApiHosts::resetForTesting();
    }

    static void setIdentity(const QString& appId, const QString& channel)
    {
        configSeams().identity = [appId, channel] {
            AppIdentityView identity;
            identity.appId = appId;
            identity.channel = channel;
            return identity;
        };
    }

    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        options.timestampWindow = std::chrono::hours(24 * 365 * 10);
        return options;
    }

    standins::WebContentEndpoints& endpoints() const
    {
        return *m_harness.service().endpointModule<standins::WebContentEndpoints>();
    }
    void serve(Json items, const char* language = "en") const
    {
        endpoints().setRecords("top-sites", language, std::move(items));
    }
    [[nodiscard]] int topSitesRequests() const
    {
        int count = 0;
        for (const auto& request : m_harness.service().requests(m_port)) {
            if (request.path == standins::WebContentEndpoints::kPath
                && request.body.find("top-sites") != std::string::npos)
                ++count;
        }
        return count;
    }

    void load(bool force = false) { runTask(loadTopSites(QPointer<LocaleModel>(m_locale.get()), force), std::chrono::seconds(15)); }

    [[nodiscard]] const TopSiteMap& sites() const { return m_locale->topSites(); }
    // The titles listed under a category, in order.
    [[nodiscard]] QStringList titles(const QString& category) const
    {
        QStringList names;
        for (const TopSitePtr& site : sites().sites(category))
            names << toQString((*site)["title"].get<std::string>());
        return names;
    }

    test::StandinHarness m_harness{serviceOptions()};
    int m_port = m_harness.listen();
    QString m_base = m_harness.baseUrl(m_port);
    std::shared_ptr<ApiClient> m_client;
};

} // namespace velmor::app::testing
