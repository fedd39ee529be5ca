// The stand-in's daily check-in over HTTPS: the regular user checks in once a day and is
// refused the second time with the next day, until the plan's limit, which names no next
// time; a plan without check-in is refused; a status request answers the counters whatever
// the state; the account and the device count apart.
#include "app/store/model/check_in.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/checkin_endpoints.h"
#include "tests/store/model/store_model_fixture.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class CheckInEndpointsTest : public StoreModelTest {
protected:
    CheckInEndpointsTest()
    {
        endpoints().setClock([this] { return m_day; });
    }

    [[nodiscard]] standins::CheckInEndpoints& endpoints() const
    {
        return *m_harness.service().endpointModule<standins::CheckInEndpoints>();
    }

    // The reply's data map, or the refusal's data map.
    Json send(const char* token, bool skip = false)
    {
        const std::shared_ptr<ApiClient> api = m_api;
        RequestRoutine routine = [api](QString path, RequestOptions options) {
            return api->request(std::move(path), std::move(options));
        };
        try {
            return runTask(checkInRequest(routine, QString::fromLatin1(token), skip), 15s);
        } catch (const ApiException& error) {
            return error.error().value_or(Json());
        }
    }

    static std::vector<long long> countsOf(const Json& reply)
    {
        return {reply.value("current_user_checkin_count", -1LL), reply.value("current_device_checkin_count", -1LL),
                reply.value("total_checkin_limit", -1LL)};
    }

    // Noon of 2 March 2026, UTC, and each next day.
    std::chrono::system_clock::time_point m_day = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 12h;
};

TEST_F(CheckInEndpointsTest, TheRegularUserChecksInOnceADayUntilItsLimit)
{
    const Json status = send(kRegularToken, true);
    EXPECT_EQ(status.value("status", ""), "ok");
    EXPECT_EQ(countsOf(status), (std::vector<long long>{0, 0, 5}));
    EXPECT_EQ(status.value("status_refetch_time", ""), "2026-03-03T00:00:00Z");

    const Json first = send(kRegularToken);
    EXPECT_EQ(first.value("status", ""), "ok");
    EXPECT_EQ(countsOf(first), (std::vector<long long>{1, 1, 5}));
    const Json again = send(kRegularToken);
    EXPECT_EQ(again.value("reason", ""), "already checkin");
    EXPECT_EQ(again.value("error_key", ""), "daily");
    EXPECT_EQ(again.value("next_available_checkin_time", ""), "2026-03-03T00:00:00Z");
    EXPECT_TRUE(checkInDate(again["next_available_checkin_time"]).has_value());
    EXPECT_EQ(countsOf(again), (std::vector<long long>{1, 1, 5}));
    // The check-in earned the reward, the refusal nothing.
    EXPECT_EQ(m_harness.service().endpointModule<standins::AccountEndpoints>()->user(kRegularToken)["user"]["score"],
              "67");

    for (int day = 1; day < 5; ++day) {
        m_day += 24h;
        EXPECT_EQ(send(kRegularToken).value("status", ""), "ok") << day;
    }
    m_day += 24h;
    const Json full = send(kRegularToken);
    EXPECT_EQ(full.value("reason", ""), "already checkin");
    EXPECT_EQ(full.value("error_key", ""), "limit");
    EXPECT_FALSE(checkInDate(full["next_available_checkin_time"]).has_value()) << "the zero date";
    EXPECT_EQ(countsOf(full), (std::vector<long long>{5, 5, 5}));

    // The legacy family answers the same counters.
    useApiKind(QStringLiteral("1"));
    EXPECT_EQ(countsOf(send(kRegularToken, true)), (std::vector<long long>{5, 5, 5}));
    EXPECT_EQ(requestsTo("/light/dispatch/v2").size(), 1u);
}

TEST_F(CheckInEndpointsTest, APlanWithoutCheckInIsRefusedAndTheDeviceCountsForEveryAccount)
{
    const Json free = send("standin-free-token");
    EXPECT_EQ(free.value("reason", ""), "not access");
    const Json freeStatus = send("standin-free-token", true);
    EXPECT_EQ(freeStatus.value("status", ""), "fail");
    EXPECT_EQ(countsOf(freeStatus), (std::vector<long long>{0, 0, 0}));

    // Another account on the same device after the regular user checked in today: its own
    // count is 0, the device's 1, and the device has checked in today.
    EXPECT_EQ(send(kRegularToken).value("status", ""), "ok");
    const Json vip = send("standin-vip-token");
    EXPECT_EQ(vip.value("error_key", ""), "daily");
    EXPECT_EQ(countsOf(vip), (std::vector<long long>{0, 1, 7}));
    EXPECT_EQ(send("no-such-token", true).value("reason", ""), "invalid token");
}

} // namespace
} // namespace velmor::app::testing
