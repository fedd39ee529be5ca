// The image cache against hosts that stop answering: each load is given up at its bound on
// the virtual clock, and a load whose interest went ends at once; either way the host's
// connections are free again for its next picture.
#include "app/foundation/async/spawn.h"
#include "platform/disk_image_cache.h"
#include "standins/service/content_proxy_endpoints.h"
#include "tests/foundation/desktop/image_cache_fixture.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmor {
namespace {

using standins::ContentProxyEndpoints;

struct PendingLoad {
    bool done = false;
    std::shared_ptr<const QImage> image;
};

QCoro::Task<void> loadInto(platform::DiskImageCache* cache, QString url, QPointer<QObject> interest,
                           std::shared_ptr<PendingLoad> into)
{
    auto loading = cache->load(std::move(url), {}, std::move(interest));
    into->image = co_await std::move(loading);
    into->done = true;
}

class ImageCacheBounds : public ImageCacheTest {
protected:
    std::shared_ptr<PendingLoad> start(const QString& address, QObject* interest = nullptr)
    {
        auto pending = std::make_shared<PendingLoad>();
        app::spawn(loadInto(&m_cache, address, QPointer<QObject>(interest), pending));
        return pending;
    }
    [[nodiscard]] std::size_t requestsTo(int listener) const { return harness.service().requests(listener).size(); }

    app::VirtualClock m_clock;
    app::ScopedClockOverride m_installed{m_clock};
    platform::DiskImageCache m_cache{folder()};
};

TEST_F(ImageCacheBounds, AHostThatStopsAnsweringIsGivenUpAtItsBound)
{
    using Cache = platform::DiskImageCache;
    const test::BlackholeListener blackhole;
    standins::Scenario hanging;
    hanging.fault = standins::Scenario::Fault::Hang;
    const int hangingPort = harness.listen(hanging);
    const struct {
        const char* what;
        QString address;
        std::chrono::milliseconds bound;
        std::function<bool(const PendingLoad&)> reached;
    } cases[] = {
        {"the connection never completes",
         QStringLiteral("https://127.0.0.1:%1/proxy/web-content/plain/never-8x8.png").arg(blackhole.port()),
         Cache::kAnswerBound, [](const PendingLoad&) { return true; }},
        {"the request is never answered",
         harness.baseUrl(hangingPort) + QString::fromStdString(ContentProxyEndpoints::pathOf("plain", "unanswered", 8, 8)),
         Cache::kAnswerBound, [this, hangingPort](const PendingLoad&) { return requestsTo(hangingPort) == 1; }},
        {"the answer stops after its headers", url("stalled", "stopped"), Cache::kStallBound,
         [this](const PendingLoad&) { return requestsSent() == 1; }},
    };
    for (const auto& c : cases) {
        const auto load = start(c.address);
        // Reached, and the answer's bound runs (the only timer sooner than the whole bound).
        const auto armed = [this] {
            const auto next = m_clock.timeUntilNextTimer();
            return next && *next < platform::DiskImageCache::kTransferBound;
        };
        ASSERT_TRUE(app::processEventsUntil([&] { return c.reached(*load) && armed(); }, std::chrono::seconds(10)))
            << c.what;
        m_clock.advance(c.bound - std::chrono::seconds(1));
        app::processPendingEvents();
        EXPECT_FALSE(load->done) << c.what << ": still waiting within the bound";
        m_clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(app::processEventsUntil([&] { return load->done; }, std::chrono::seconds(10))) << c.what;
        EXPECT_EQ(load->image, nullptr) << c.what;
        EXPECT_FALSE(m_cache.isCached(c.address)) << c.what;
    }
    // However long a picture takes as a whole, it loads while its pieces keep coming.
    const auto slow = start(url("slow", "steady", 64, 64));
    ASSERT_TRUE(app::processEventsUntil([&] { return slow->done; }, std::chrono::seconds(10)));
    EXPECT_NE(slow->image, nullptr);
}

TEST_F(ImageCacheBounds, HungLoadsFreeTheHostsConnectionsOnceBoundedOrUnwanted)
{
    // Six loads take every connection the network layer opens to one host.
    for (const bool byInterest : {false, true}) {
        const std::size_t before = requestsSent();
        std::vector<std::unique_ptr<QObject>> interests;
        std::vector<std::shared_ptr<PendingLoad>> hung;
        const std::size_t timersBefore = m_clock.activeTimerCount();
        for (int i = 0; i < 6; ++i) {
            interests.push_back(std::make_unique<QObject>());
            hung.push_back(start(url("stalled", "hung" + std::to_string(i) + (byInterest ? "_unwanted" : "_bounded")),
                                 interests.back().get()));
        }
        // The service has every request, and the client knows each is out: its bound for the
        // answer runs beside its whole bound (the service can see a request before the client
        // has heard it went, and a bound armed after the clock moved would not fire).
        ASSERT_TRUE(app::processEventsUntil(
            [&] { return requestsSent() == before + 6 && m_clock.activeTimerCount() == timersBefore + 12; },
            std::chrono::seconds(10)));
        const QString next = url("plain", byInterest ? "after_unwanted" : "after_bounded");
        const auto good = start(next);
        app::processPendingEvents();
        EXPECT_FALSE(good->done) << "it waits for a connection";
        if (byInterest)
            interests.clear();
        else
            m_clock.advance(platform::DiskImageCache::kStallBound);
        ASSERT_TRUE(app::processEventsUntil([&] { return good->done; }, std::chrono::seconds(10))) << byInterest;
        ASSERT_NE(good->image, nullptr) << byInterest;
        EXPECT_EQ(good->image->size(), QSize(24, 16));
        for (const auto& load : hung) {
            ASSERT_TRUE(app::processEventsUntil([&] { return load->done; }, std::chrono::seconds(10)));
            EXPECT_EQ(load->image, nullptr);
        }
    }
}

} // namespace
} // namespace velmor
