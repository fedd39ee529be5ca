// Local notifications from the configuration: ids, the selection, the schedule on virtual
// time, the click, the launch and the push handler.
#include "app/content/model/notifications/notification_ids.h"
#include "app/content/model/notifications/notification_selection.h"
#include "app/main/background_tasks.h"
#include "notification_test_fixture.h"
#include "platform/local_push_messaging.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// An id that is text becomes the decimal digits of its UTF-16 code units. "abc" gives 97, 98, 99
// and so 979899. Longer digit strings are reduced: the emoji's units 55357 and 56832 read as
// 5535756832, less 2 * 2147483648 is 1240789536, and the two Chinese characters read as
// 3689030693, less 2147483648 is 1541547045. These ids key the stored map, so a changed result
// would make notices already shown look new.
TEST(NotificationIds, CodeUnitDigitsSummedInChunks)
{
    struct Case {
        const char16_t* text;
        qint64 id;
    } cases[] = {
        {u"abc", 979899},
        {u"notice", 589549158},
        {u"welcome-back-offer-2024", 811353536},
        {u"\U0001F600", 1240789536}, // a surrogate pair counts as its two code units
        {u"通知", 1541547045},
        {u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notificationIdFromText(QString::fromUtf16(c.text), kNotificationIdModulus), c.id);
    // Text that is already a whole number is taken as that number, sign included, and is not run
    // through the digit rule, which would turn "12" into 4950. A configuration may therefore write
    // an id as 12 or "12" and reach the same stored entry.
    EXPECT_EQ(notificationIdOf(Json("12")), 12);
    EXPECT_EQ(notificationIdOf(Json(12)), 12);
    EXPECT_EQ(notificationIdOf(Json("-7")), -7);
    EXPECT_EQ(notificationIdOf(Json("abc")), 979899);
}

TEST(NotificationSelectionRules, WhichItemsApplyAndWhatIsStored)
{
    // This instant is 2023-11-14T22:13:20Z. The date texts below are placed around it: 22:00:00Z
    // on that day has passed, and midnight has not.
    const qint64 now = 1'700'000'000'000;
    NotificationSelectionInput input;
    input.appVersion = QStringLiteral("2.0.0");
    input.nowMs = now;
    // Only the token "free" matches this audience, so "guest" and "new" stand for groups the user
    // is not in.
    input.audienceMatches = [](const QString& token) { return token == QLatin1String("free"); };
    // In the stored map false marks an immediate item that was shown and true a delayed one. That
    // is why id 1 with false is skipped while id 2, which has a delay, is selected again over its
    // true. Version bounds are inclusive, and 2.0.0 satisfies a minimum of "2.0". One matching
    // token in a list is enough to include or exclude, and a null include sets no condition. A
    // start time that can't be read ("soon") keeps the item out.
    struct Case {
        const char* name;
        const char* list;
        const char* stored;
        std::vector<qint64> selected;
        const char* storedAfter;
    } cases[] = {
        {"disabled in any case", R"([{"id": 1, "disabled": "ON"}, {"id": 2, "disabled": true}, {"id": 3, "disabled": "1"}])",
         "{}", {}, "{}"},
        {"remove deletes the entry", R"([{"id": 4, "disabled": "ReMoVe"}])", R"({"4": false, "5": true})", {},
         R"({"5": true})"},
        {"version range", R"([{"id": 1, "min_version": "2.0.1"}, {"id": 2, "max_version": "1.9"}, {"id": 3, "min_version": "2.0", "max_version": "2.0.0"}])",
         "{}", {3}, R"({"3": false})"},
        {"immediate items once only", R"([{"id": 1}, {"id": "2", "delay_time": "3"}])", R"({"1": false, "2": true})",
         {2}, R"({"1": false, "2": true})"},
        {"include and exclude as a token and a list",
         R"([{"id": 1, "include": "free"}, {"id": 2, "include": ["guest", "new"]}, {"id": 3, "exclude": ["guest", "free"]}, {"id": 4, "exclude": "guest"}, {"id": 5, "include": null}])",
         "{}", {1, 4, 5}, R"({"1": false, "4": false, "5": false})"},
        {"start and end as milliseconds",
         R"([{"id": 1, "start_time": 1699999999000, "end_time": "1700000001000"}, {"id": 2, "start_time": 1700000001000}, {"id": 3, "end_time": 1699999999000}])",
         "{}", {1}, R"({"1": false})"},
        {"start and end as date texts",
         R"([{"id": 1, "start_time": "2023-11-14T22:00:00Z", "end_time": "2023-11-15T00:00:00Z"}, {"id": 2, "end_time": "2023-11-14T22:00:00Z"}, {"id": 3, "start_time": "soon"}])",
         "{}", {1}, R"({"1": false})"},
        {"a text id", R"([{"id": "abc", "title": "Hi"}])", "{}", {979899}, R"({"979899": false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NotificationSelection selection =
            selectNotifications(QString::fromUtf8(c.list), Json::parse(c.stored), input);
        std::vector<qint64> ids;
        for (const Json& item : selection.items)
            ids.push_back(item["notificationId"].get<qint64>());
        EXPECT_EQ(ids, c.selected);
        // The whole map is compared, so an item that was filtered out must leave no entry, and
        // entries the list doesn't mention, such as "5" in the removal case, must survive.
        EXPECT_EQ(selection.stored, Json::parse(c.storedAfter));
    }

    // A delay that is text but not a number is no error: the item stays a delayed one, with a null
    // time and the unit "days" filled in because none was given.
    const NotificationSelection delayed = selectNotifications(
        QStringLiteral(R"([{"id": 9, "title": "T", "payload": "P", "url": "faq", "delay_time": "x"}])"), Json::object(), input);
    ASSERT_EQ(delayed.items.size(), 1u);
    EXPECT_EQ(delayed.items[0], Json::parse(R"({"title": "T", "payload": "P", "notificationId": 9, "url": "faq",
                                                "delay_time": null, "delay_unit": "days"})"));

    // Wrong JSON types, unlike unreadable text, reject the whole list: an object in place of the
    // array, an item that is no object, and numbers where the title, the delay or its unit must be
    // text.
    for (const char* malformed : {R"({"id": 1})", R"([1])", R"([{"id": 1, "delay_time": 3}])",
                                  R"([{"id": 1, "title": 5}])", R"([{"id": 1, "delay_time": "3", "delay_unit": 1}])"}) {
        EXPECT_THROW((void)selectNotifications(QString::fromUtf8(malformed), Json::object(), input),
                     NotificationListError)
            << malformed;
    }
}

using NotificationSchedule = NotificationTest;

TEST_F(NotificationSchedule, ImmediateItemsFire35SecondsAfterLaunchThen5SecondsApart)
{
    configureList(R"([{"id": 1, "title": "One", "payload": "First", "url": "https://velmor.example/1"}, {"id": 2}, {"id": 3, "title": "Three"}])");
    schedule();
    // The first item waits 30 s plus one step of 5 s, and each later one a further step: 30 + 5,
    // 30 + 10, 30 + 15.
    EXPECT_EQ(scheduledInSeconds(), (std::vector<qint64>{35, 40, 45}));
    ASSERT_EQ(m_notifications->scheduled.size(), 3u);
    EXPECT_EQ(m_notifications->scheduled[0].title, QStringLiteral("One"));
    EXPECT_EQ(m_notifications->scheduled[0].body, QStringLiteral("First"));
    EXPECT_EQ(m_notifications->scheduled[0].payload, QStringLiteral("https://velmor.example/1"));
    // An item without a url is scheduled with an empty payload, which the click handler later
    // treats as having no link.
    EXPECT_EQ(m_notifications->scheduled[1].payload, QString());
    const auto shown = events("notification_show");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], Json::parse(R"({"id": 3, "title": "Three"})"));
    EXPECT_EQ(Json::parse(storedText().value_or(QString()).toStdString()), Json::parse(R"({"1": false, "2": false, "3": false})"));

    // The first batch is dropped from the fake's record so that the second pass is judged alone.
    // The false entries just stored are what keep it empty.
    m_notifications->scheduled.clear();
    runTask(m_clock, scheduleConfiguredNotifications());
    EXPECT_TRUE(m_notifications->scheduled.empty()) << "each is shown once";
}

TEST_F(NotificationSchedule, ALaunchLongerAgoThan30SecondsStartsTheOffsetAtZero)
{
    // The launch is put 120 s back, beyond the 30 s head start, so only the 5 s steps remain: 5
    // and 10.
    setPreference(kAppLaunchTimeKey, QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() - 120'000, Qt::UTC).toString(Qt::ISODateWithMs));
    configureList(R"([{"id": 1}, {"id": 2}])");
    schedule();
    EXPECT_EQ(scheduledInSeconds(), (std::vector<qint64>{5, 10}));
}

TEST_F(NotificationSchedule, DelayedItemsFireTheirTimeAfterTheLastLaunch)
{
    // The delays count from this launch a minute ago, not from the time of scheduling, so the
    // results are measured against it below.
    const qint64 launch = m_clock.nowMs() - 60'000;
    setPreference(kAppLaunchTimeKey, QDateTime::fromMSecsSinceEpoch(launch, Qt::UTC).toString(Qt::ISODateWithMs));
    configureList(R"([
        {"id": 1, "delay_time": "3", "delay_unit": "Hours"},
        {"id": 2, "delay_time": "2", "delay_unit": "day"},
        {"id": 3, "delay_time": "2", "delay_unit": "mins"},
        {"id": 4, "delay_time": "2"},
        {"id": 5, "delay_time": "many", "delay_unit": "HOUR"},
        {"id": 6, "delay_time": "90", "delay_unit": "min"},
        {"id": 7, "delay_time": "30", "delay_unit": "sec"}
    ])");
    schedule();
    std::map<qint64, qint64> after;
    for (const auto& notification : m_notifications->scheduled)
        after[notification.id] = (notification.atMs - launch) / 1000;
    // Units are read in any letter case, and singular or plural for some. A unit that isn't known
    // ("mins") or is absent falls back to days, so ids 3 and 4 both give 2 * 86400 s. A count that
    // can't be read becomes 7 of the given unit, hence 7 hours for id 5. Id 7 is missing because
    // launch + 30 s lies 30 s in the past.
    const std::map<qint64, qint64> expected{{1, 3 * 3600}, {2, 2 * 86400}, {3, 2 * 86400}, {4, 2 * 86400},
                                            {5, 7 * 3600}, {6, 90 * 60}};
    EXPECT_EQ(after, expected) << "30 s after a launch a minute ago has passed";
    EXPECT_EQ(Json::parse(storedText().value_or(QString()).toStdString())["7"], true) << "it stays selected";
    // Show events belong to immediate items; a delayed one reports none when it is scheduled.
    EXPECT_TRUE(events("notification_show").empty());
}

TEST_F(NotificationSchedule, EarlierDelayedItemsAreWithdrawnBeforeAnythingIsScheduled)
{
    // Only entries with true are withdrawn, so 6 is left alone. The key "x" is no number and is
    // cancelled as id 0.
    setPreference(kStoredNotificationsKey, QStringLiteral(R"({"5": true, "6": false, "x": true})"));
    // Giving each cancellation a duration makes the order visible: both begin before either ends,
    // so they run side by side, and scheduling waits for both. Otherwise a late cancel of 5 could
    // remove the new notice with the same id.
    m_notifications->cancelTime = 200ms;
    configureList(R"([{"id": 5, "delay_time": "1", "delay_unit": "h"}, {"id": 8}])");
    schedule();
    EXPECT_EQ(m_notifications->steps,
              (QStringList{QStringLiteral("cancel 5 begins"), QStringLiteral("cancel 0 begins"),
                           QStringLiteral("cancel 5 ends"), QStringLiteral("cancel 0 ends"),
                           QStringLiteral("schedule 5"), QStringLiteral("schedule 8")}));
}

TEST_F(NotificationSchedule, AMalformedListSchedulesNothingAndLeavesTheMapButStillWithdraws)
{
    setPreference(kStoredNotificationsKey, QStringLiteral(R"({"5": true})"));
    // The first item is valid, but the numeric delay of the second rejects the list as a whole, so
    // id 1 is neither scheduled nor stored. The withdrawal of 5 doesn't depend on the list being
    // readable.
    configureList(R"([{"id": 1}, {"id": 2, "delay_time": 3}])");
    schedule();
    EXPECT_TRUE(m_notifications->scheduled.empty());
    EXPECT_EQ(storedText(), QStringLiteral(R"({"5": true})"));
    EXPECT_EQ(m_notifications->cancelled, std::vector<std::int64_t>{5});
}

TEST_F(NotificationSchedule, NothingHappensUntilTheServiceIsSetUpAndAllowed)
{
    configureList(R"([{"id": 1}])");
    runTask(m_clock, initLocalNotifications());
    EXPECT_EQ(m_notifications->initializations, 0) << "the privacy policy is not accepted yet";
    runTask(m_clock, scheduleConfiguredNotifications());
    EXPECT_TRUE(m_notifications->scheduled.empty());
    EXPECT_EQ(storedText(), std::nullopt);

    agreeToPrivacyPolicy();
    // An unanswered set-up leaves the service uninitialized, so the next call may try again. That
    // is the first of the two attempts counted at the end.
    m_notifications->initializeAnswer = std::nullopt;
    runTask(m_clock, initLocalNotifications());
    EXPECT_FALSE(NotificationService::instance().initialized()) << "no answer counts as false";
    EXPECT_FALSE(runTask(m_clock, notificationsEnabled()));

    m_notifications->initializeAnswer = true;
    // Set-up and permission are separate conditions: here the service is ready, yet nothing may be
    // scheduled because the user's answer is no.
    m_notifications->permissionAnswer = false;
    runTask(m_clock, initLocalNotifications());
    EXPECT_TRUE(NotificationService::instance().initialized());
    EXPECT_FALSE(runTask(m_clock, notificationsEnabled()));
    runTask(m_clock, scheduleConfiguredNotifications());
    EXPECT_TRUE(m_notifications->scheduled.empty());

    // A missing permission answer counts as allowed, the opposite of a missing set-up answer,
    // which counts as failed.
    m_notifications->permissionAnswer = std::nullopt;
    EXPECT_TRUE(runTask(m_clock, notificationsEnabled()));
    runTask(m_clock, initLocalNotifications(true));
    EXPECT_EQ(m_notifications->initializations, 2) << "once set up, it is not set up again";
}

// The start-up asks the user to allow notices only when a service that was set up says
// they are off: without one (no notification server answered) there is nothing to allow.
TEST_F(NotificationSchedule, ThePermissionQuestionNeedsAServiceThatWasSetUp)
{
    agreeToPrivacyPolicy();
    m_notifications->initializeAnswer = false;
    runTask(m_clock, initLocalNotifications());
    // An empty optional means there is no service to ask about, which callers must keep apart from
    // false, where the service works but notices are off.
    EXPECT_EQ(runTask(m_clock, enabledWhenSetUp()), std::nullopt);

    m_notifications->initializeAnswer = true;
    m_notifications->permissionAnswer = false;
    runTask(m_clock, initLocalNotifications());
    EXPECT_EQ(runTask(m_clock, enabledWhenSetUp()), std::optional<bool>(false));
    m_notifications->permissionAnswer = true;
    EXPECT_EQ(runTask(m_clock, enabledWhenSetUp()), std::optional<bool>(true));
}

// A delay too large to count in milliseconds is taken as the longest one: far off, never
// wrapped round into the past.
TEST_F(NotificationSchedule, AHugeDelayIsClampedInsteadOfOverflowing)
{
    const qint64 launch = m_clock.nowMs();
    setPreference(kAppLaunchTimeKey, QDateTime::fromMSecsSinceEpoch(launch, Qt::UTC).toString(Qt::ISODateWithMs));
    // Each of these overflows a signed 64-bit count of milliseconds, whose limit is about 9.22e18.
    // For id 2 the product is 2e11 * 86,400,000 = 1.728e19.
    configureList(R"([
        {"id": 1, "delay_time": "9223372036854775807", "delay_unit": "days"},
        {"id": 2, "delay_time": "200000000000", "delay_unit": "d"},
        {"id": 3, "delay_time": "3000000000000000", "delay_unit": "h"}
    ])");
    schedule();
    ASSERT_EQ(m_notifications->scheduled.size(), 3u);
    // Leap days are left out, so this bound is a little under 99 calendar years and the clamped
    // time need not match it exactly.
    constexpr qint64 ninetyNineYearsMs = 99LL * 365 * 86'400'000;
    for (const auto& notification : m_notifications->scheduled) {
        EXPECT_GT(notification.atMs, launch + ninetyNineYearsMs) << notification.id;
        // Equal times show that the cap applies to the resulting delay and doesn't depend on the
        // unit.
        EXPECT_EQ(notification.atMs, m_notifications->scheduled[0].atMs) << notification.id;
    }
}

TEST_F(NotificationSchedule, AClickOpensItsLinkAndAClickWithoutOneDoesNothing)
{
    // Scheduling runs first because the tap callback must be in place before a click can be
    // delivered.
    schedule();
    ASSERT_TRUE(m_notifications->onTap);
    // A click may carry no payload at all or an empty one; neither may open a link or count as a
    // click event.
    m_notifications->onTap({7, std::nullopt});
    m_notifications->onTap({7, QString()});
    processPendingEvents();
    EXPECT_TRUE(m_launcher->launched.isEmpty());
    EXPECT_TRUE(events("notification_click").empty());

    m_notifications->onTap({7, QStringLiteral("https://velmor.example/offer")});
    processPendingEvents();
    EXPECT_EQ(m_launcher->launched, QStringList{QStringLiteral("https://velmor.example/offer")});
    const auto clicks = events("notification_click");
    ASSERT_EQ(clicks.size(), 1u);
    // The response brings only an id and a payload, so the event reports the id in the title field
    // too.
    EXPECT_EQ(clicks[0], Json::parse(R"({"id": 7, "title": 7})"));

    // This is the other way in: the application was started by the click, so the response is
    // fetched from the launch details and doesn't arrive through the callback.
    m_notifications->launch = engine::plugins::NotificationLaunchDetails{
        true, engine::plugins::NotificationResponse{8, QStringLiteral("https://velmor.example/launch")}};
    runTask(m_clock, handleNotificationLaunch());
    processPendingEvents();
    EXPECT_EQ(m_launcher->launched.size(), 2);
}

TEST_F(NotificationSchedule, APushMessageMarksItsIdShownByTextOrNumber)
{
    auto push = std::make_shared<platform::LocalPushMessaging>();
    // The fake must be in the registry before the handler is registered, since registration is
    // expected to reach this very object.
    m_engine.registry().publish<engine::plugins::PushMessaging>(push);
    registerPushBackgroundHandler();
    // The background handler marks ids through this replaceable function; here it is joined to the
    // real one so that the stored map changes.
    backgroundSeams().markStoredNotificationShown = [](QString id) { return markStoredNotificationShown(std::move(id)); };
    ASSERT_TRUE(push->hasBackgroundHandler());

    const engine::plugins::PushNotificationPart shows{QStringLiteral("News"), QStringLiteral("Body")};
    runTask(m_clock, push->deliverInBackground({engine::EncodableMap{{std::string("id"), std::string("notice")}}, shows}));
    runTask(m_clock, push->deliverInBackground({engine::EncodableMap{{std::string("id"), std::int32_t(12)}}, shows}));
    // A message without a notification part shows the user nothing, so 13 is not marked and can
    // still be scheduled below.
    runTask(m_clock, push->deliverInBackground({engine::EncodableMap{{std::string("id"), std::string("13")}}, std::nullopt}));
    EXPECT_EQ(Json::parse(storedText().value_or(QString()).toStdString()),
              Json::parse(R"({"589549158": false, "12": false})"));

    // "notice" turns into 589549158 here just as it did in the push message, so the two sources
    // agree on the key and the item is skipped.
    configureList(R"([{"id": 12}, {"id": "notice"}, {"id": 13}])");
    schedule();
    ASSERT_EQ(m_notifications->scheduled.size(), 1u) << "marked ids are never scheduled";
    EXPECT_EQ(m_notifications->scheduled[0].id, 13);
    // The seams are shared by the whole process, so the function set above is taken out again for
    // the tests that follow.
    resetBackgroundSeams();
}

} // namespace
} // namespace velmor::app
