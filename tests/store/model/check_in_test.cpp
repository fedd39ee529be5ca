// The daily check-in's calls on virtual time against a scripted service: what the request
// yields or raises, how a reply's counters reach the session, the silent refresh's guards,
// and the account model's check-in with its callbacks in order.
#include "app/account/model/account_error.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/store/model/check_in.h"
#include "tests/account/account_harness.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

const QString kCheckIn = QString::fromLatin1(kCheckInPath);

Json counters(Json counts, const char* status = "ok")
{
    // Overwrites a status already present in the map, so the argument decides what the reply says.
    counts["status"] = status;
    return counts;
}

ReplyEnvelope dataEnvelope(Json data)
{
    return Json{{"data", std::move(data)}};
}

class CheckInTest : public AccountTest {
protected:
    CheckInTest()
    {
        h.start();
        // The refetch time lives outside the fixture and the account, so it would carry over from
        // one test to the next. It is reset here and again in the destructor, for tests that run
        // before or after this class.
        resetCheckInRefetchTimeForTesting();
    }
    ~CheckInTest() override { resetCheckInRefetchTimeForTesting(); }

    // A signed-in session with the given counters.
    void signInWith(std::optional<qint64> count, std::optional<qint64> limit)
    {
        User session = AccountReply{}.session();
        // Written straight into the session, without a reply, so a test can start from known
        // counters or, with std::nullopt, from none.
        session.checkedInCount = count;
        session.checkInLimit = limit;
        h.model().setSession(session);
        // Lets work started by the session change finish. With the hooks installed, this includes
        // the status refresh.
        h.drain();
    }

    [[nodiscard]] std::pair<std::optional<qint64>, std::optional<qint64>> sessionCounters()
    {
        const std::optional<User>& session = h.model().session();
        if (!session)
            return {};
        return {session->checkedInCount, session->checkInLimit};
    }

    // Hands the raised exception back as a pointer so that a test can look into it; a null result
    // means that the request succeeded. It uses its own token "tok", apart from the session's.
    std::exception_ptr requestFailure(const ReplyEnvelope& reply, bool skip)
    {
        h.m_service.reply(kCheckIn, reply);
        try {
            (void)h.run(checkInRequest(h.model().requestRoutine(), QStringLiteral("tok"), skip));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Status requests and real check-ins go to the same path and differ only in skip_checkin, so
    // this counts both.
    int statusRequests() const { return static_cast<int>(h.m_service.requestsTo(kCheckIn).size()); }
};

TEST_F(CheckInTest, TheRequestYieldsTheDataOfAnAcceptedOrStatusReplyAndRaisesTheRefusalWithItsData)
{
    // Carries more than a status and a reason, so the comparisons below show that the whole map is
    // passed on, counters included.
    const Json refusal{{"status", "fail"},
                       {"reason", "already checkin"},
                       {"error_key", "daily"},
                       {"current_user_checkin_count", 2},
                       {"current_device_checkin_count", 2},
                       {"total_checkin_limit", 5}};
    // A status request takes the data whatever it says.
    h.m_service.reply(kCheckIn, dataEnvelope(refusal));
    EXPECT_EQ(h.run(checkInRequest(h.model().requestRoutine(), QStringLiteral("tok"), true)), refusal);
    h.m_service.reply(kCheckIn, dataEnvelope(counters(Json{{"total_checkin_limit", 5}})));
    EXPECT_EQ(h.run(checkInRequest(h.model().requestRoutine(), QStringLiteral("tok"))).value("total_checkin_limit", 0), 5);
    const auto sent = h.m_service.requestsTo(kCheckIn);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, (Json{{"token", "tok"}, {"skip_checkin", true}}));
    // The third argument was left out in the second call, so a plain request is a real check-in
    // and not a status query.
    EXPECT_EQ(sent[1].body, (Json{{"token", "tok"}, {"skip_checkin", false}}));

    // A refused check-in raises the data map, its reason as the message.
    const std::exception_ptr refused = requestFailure(dataEnvelope(refusal), false);
    ASSERT_TRUE(refused);
    try {
        std::rethrow_exception(refused);
    } catch (const ApiException& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("already checkin"));
        EXPECT_EQ(error.message(), QStringLiteral("already checkin"));
        ASSERT_TRUE(error.error());
        // The refused reply's data travels with the exception, so a caller can still read the
        // counters from it.
        EXPECT_EQ(*error.error(), refusal);
    }
    // So an ended session reaches the account's invalid-session handling by its message.
    const std::exception_ptr ended =
        requestFailure(dataEnvelope(Json{{"status", "fail"}, {"reason", "invalid token"}}), false);
    // The message comes from the data's reason here, as this reply has no error map.
    EXPECT_EQ(errorMessageOf(ended), QStringLiteral("invalid token"));
    // An error envelope raises its error map, also for a status request.
    const std::exception_ptr failed =
        requestFailure(Json{{"error", {{"message", "busy"}, {"reason", "test"}}}}, true);
    EXPECT_EQ(errorMessageOf(failed), QStringLiteral("busy"));
}

TEST_F(CheckInTest, CountersOfAReplyReachTheSessionOnlyWhenAllThreeAreIntegers)
{
    // The larger of the two counts is taken, so user 3 and device 5 give 5, and user 3 and device
    // 1 give 3. One missing or non-integer value, such as a limit of 5.5, rejects all three: the
    // session keeps its 1 and 4, and the good values aren't applied on their own.
    const struct {
        const char* name;
        Json data;
        std::optional<qint64> count;
        std::optional<qint64> limit;
    } cases[] = {
        {"device above user",
         {{"current_user_checkin_count", 3}, {"current_device_checkin_count", 5}, {"total_checkin_limit", 7}}, 5, 7},
        {"user above device",
         {{"current_user_checkin_count", 3}, {"current_device_checkin_count", 1}, {"total_checkin_limit", 5}}, 3, 5},
        {"a count missing", {{"current_user_checkin_count", 3}, {"total_checkin_limit", 5}}, 1, 4},
        {"a count as text",
         {{"current_user_checkin_count", "3"}, {"current_device_checkin_count", 1}, {"total_checkin_limit", 5}}, 1, 4},
        {"a fraction",
         {{"current_user_checkin_count", 3}, {"current_device_checkin_count", 1}, {"total_checkin_limit", 5.5}}, 1, 4},
        {"a null limit",
         {{"current_user_checkin_count", 3}, {"current_device_checkin_count", 1}, {"total_checkin_limit", nullptr}}, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts again from count 1 and limit 4, values that no row's data would produce,
        // so an unchanged session is easy to tell from an updated one.
        signInWith(1, 4);
        const int before = h.m_notifications;
        applyCheckInLimits(h.model(), c.data);
        EXPECT_EQ(sessionCounters(), std::make_pair(c.count, c.limit));
        EXPECT_EQ(h.m_notifications, before) << "the caller notifies";
    }
    // Without a session nothing is set, and no map changes nothing.
    h.model().setSession(std::nullopt);
    applyCheckInLimits(h.model(), Json{{"current_user_checkin_count", 1}, {"current_device_checkin_count", 1},
                                       {"total_checkin_limit", 1}});
    // The counters must not bring a session into being when nobody is signed in.
    EXPECT_FALSE(h.model().session());
    signInWith(2, 5);
    applyCheckInLimits(h.model(), std::nullopt);
    EXPECT_EQ(sessionCounters(), std::make_pair(std::optional<qint64>(2), std::optional<qint64>(5)));
}

TEST_F(CheckInTest, TheRefetchTimeKeepsTheLastUsableDate)
{
    const std::optional<DateTime> first = parseServerTime(QStringView(u"2024-01-02T00:00:00Z"));
    // The rows build on each other. The first stores a date, and the next four are unusable and
    // must leave it standing: two dates in year 1, a text that is no date, and a number. The last
    // replaces it, and its time without a zone is read as UTC.
    const struct {
        const char* name;
        Json refetch;
        std::optional<DateTime> expected;
    } cases[] = {
        {"a date", "2024-01-02T00:00:00Z", first},
        {"the zero date", "0001-01-01T00:00:00Z", first},
        {"year 1 without a zone", "0001-06-01 12:00:00", first},
        {"no date", "soon", first},
        {"not a text", 20240103, first},
        {"a later date", "2024-01-03 00:00:00", parseServerTime(QStringView(u"2024-01-03T00:00:00Z"))},
    };
    signInWith(std::nullopt, std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The data holds no counters at all, so the refetch time is taken even when the counters
        // can't be.
        applyCheckInLimits(h.model(), Json{{"status_refetch_time", c.refetch}});
        EXPECT_EQ(checkInRefetchTime(), c.expected);
    }
    // Due once the clock passed it (the virtual clock starts at 2024-01-01 00:00 UTC).
    EXPECT_FALSE(checkInRefetchDue());
    // The stored date is 2024-01-03 00:00 UTC. From the clock's start, 48 hours reach exactly that
    // moment, and the extra second puts the clock past it.
    m_clock.advance(std::chrono::hours(48) + 1s);
    EXPECT_TRUE(checkInRefetchDue());
}

TEST_F(CheckInTest, TheStatusRefreshAppliesTheCountersOfAnyReplyAndNotifies)
{
    signInWith(std::nullopt, std::nullopt);
    // The reply is a refusal, but a status refresh takes its counters all the same: user 2 and
    // device 0 give a count of 2.
    h.m_service.reply(kCheckIn, dataEnvelope(counters(Json{{"current_user_checkin_count", 2},
                                                           {"current_device_checkin_count", 0},
                                                           {"total_checkin_limit", 5},
                                                           {"reason", "not access"}},
                                                      "fail")));
    const int before = h.m_notifications;
    h.run(checkInStatus(&h.model()));
    EXPECT_EQ(sessionCounters(), std::make_pair(std::optional<qint64>(2), std::optional<qint64>(5)));
    // applyCheckInLimits doesn't notify by itself, so the one notification comes from the refresh
    // around it.
    EXPECT_EQ(h.m_notifications, before + 1);
    ASSERT_EQ(statusRequests(), 1);
    EXPECT_EQ(h.m_service.requestsTo(kCheckIn)[0].body, (Json{{"token", "tok-alice"}, {"skip_checkin", true}}));
}

TEST_F(CheckInTest, TheStatusRefreshRunsOnlyWithAHostASignedInUserAndOnceASecond)
{
    const Json reply = counters(Json{{"current_user_checkin_count", 1}, {"current_device_checkin_count", 1},
                                     {"total_checkin_limit", 5}});
    // Nobody signed in, or no host answered yet: nothing is sent.
    h.run(checkInStatus(&h.model()));
    signInWith(std::nullopt, std::nullopt);
    // This switch is static and shared by the whole process, so it is set back to true right after
    // the call; otherwise the refreshes below would send nothing.
    ApiHosts::setHostAnswered(false);
    h.run(checkInStatus(&h.model()));
    ApiHosts::setHostAnswered(true);
    EXPECT_EQ(statusRequests(), 0);

    h.m_service.reply(kCheckIn, dataEnvelope(reply));
    h.run(checkInStatus(&h.model()));
    EXPECT_EQ(statusRequests(), 1);
    // After 900 ms the last refresh is still too young. Another 200 ms make it 1.1 s old, and the
    // next call sends again.
    m_clock.advance(900ms);
    h.run(checkInStatus(&h.model()));
    EXPECT_EQ(statusRequests(), 1) << "younger than a second";
    m_clock.advance(200ms);
    h.m_service.reply(kCheckIn, dataEnvelope(reply));
    h.run(checkInStatus(&h.model()));
    EXPECT_EQ(statusRequests(), 2);

    // Never two at once: a second call while the first waits for its reply sends nothing.
    m_clock.advance(2s);
    // Two seconds have passed since the last refresh, so its age no longer holds a call back. Of
    // the two calls only one may send, which takes the total from 2 to 3.
    h.m_service.reply(kCheckIn, dataEnvelope(reply), 3s);
    auto first = checkInStatus(&h.model());
    auto second = checkInStatus(&h.model());
    h.run(std::move(second));
    h.run(std::move(first));
    EXPECT_EQ(statusRequests(), 3);
}

TEST_F(CheckInTest, AFailedRefreshIsSilentAndTheNextSessionChangeAsksAgain)
{
    // Installed before the sign-in, so that the session change itself starts the refresh; the
    // other tests leave the hooks out and call the refresh directly.
    installCheckInHooks();
    // The reply must be scripted before signInWith, because the request goes out while that call
    // drains.
    h.m_service.reply(kCheckIn, Json{{"error", {{"message", "busy"}, {"reason", "test"}}}});
    signInWith(2, 5);
    EXPECT_EQ(statusRequests(), 1) << "the session change asked";
    EXPECT_EQ(sessionCounters(), std::make_pair(std::optional<qint64>(2), std::optional<qint64>(5)));

    // Not marked fetched: another account's session asks at once, and gets its counters.
    h.m_service.reply(kCheckIn, dataEnvelope(counters(Json{{"current_user_checkin_count", 4},
                                                           {"current_device_checkin_count", 0},
                                                           {"total_checkin_limit", 5}})));
    // The test doesn't move the clock before this second session. Had the failed refresh counted
    // as a fetch, the one-second limit would have held this request back.
    User other = AccountReply{}.session();
    other.uid = QStringLiteral("1002");
    h.model().setSession(other);
    h.drain();
    EXPECT_EQ(statusRequests(), 2);
    EXPECT_EQ(sessionCounters(), std::make_pair(std::optional<qint64>(4), std::optional<qint64>(5)));
}

TEST_F(CheckInTest, TheAccountsCheckInRefreshesTheStatusAndEndsWithItsCallbacksInOrder)
{
    signInWith(0, 5);
    const Json accepted = counters(Json{{"current_user_checkin_count", 1}, {"current_device_checkin_count", 1},
                                        {"total_checkin_limit", 5}});
    h.m_service.reply(kCheckIn, dataEnvelope(accepted));
    // An accepted check-in is followed by a status request, so a second reply has to be ready.
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    QStringList calls;
    // Makes a new set of callbacks for each check-in, all writing to the same list, so the list
    // shows the order in which they ran.
    auto callbacks = [&calls] {
        return std::make_tuple(
            ErrorCallback([&calls](std::exception_ptr error) {
                calls << QStringLiteral("error ") + errorMessageOf(error).value_or(QStringLiteral("-"));
            }),
            DoneCallback([&calls] { calls << QStringLiteral("finally"); }),
            std::function<void(const Json&)>([&calls](const Json& reply) {
                calls << QStringLiteral("success ") + QString::fromStdString(reply.value("status", ""));
            }));
    };
    auto [onError, onFinally, onSuccess] = callbacks();
    h.run(checkIn(h.model(), onError, onFinally, onSuccess));
    // The finishing callback runs before the success callback, so whatever it clears is already
    // cleared when the success is handled.
    EXPECT_EQ(calls, (QStringList{"finally", "success ok"}));
    const auto sent = h.m_service.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, kCheckIn);
    EXPECT_EQ(sent[0].body, (Json{{"token", "tok-alice"}, {"skip_checkin", false}}));
    EXPECT_EQ(sent[1].path, kStatusPath);
    EXPECT_EQ(sessionCounters(), std::make_pair(std::optional<qint64>(0), std::optional<qint64>(5)))
        << "the status refresh keeps the counters; the card applies the reply's";

    // A refusal: finally, then the error with the refusal's data; no status refresh.
    calls.clear();
    h.m_service.clear();
    h.m_service.reply(kCheckIn, dataEnvelope(Json{{"status", "fail"}, {"reason", "not access"}}));
    auto [onError2, onFinally2, onSuccess2] = callbacks();
    h.run(checkIn(h.model(), onError2, onFinally2, onSuccess2));
    EXPECT_EQ(calls, (QStringList{"finally", "error not access"}));
    // Only the refused check-in itself was sent, which confirms that the status request depends on
    // acceptance.
    EXPECT_EQ(h.m_service.requests().size(), 1u);
}

} // namespace
} // namespace velmor::app::testing
