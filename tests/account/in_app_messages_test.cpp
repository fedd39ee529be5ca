// The account model's in-app messages: reply items read as messages and ordered, the read
// marks kept per user id, the unread count, and what a failed, refused or stale fetch, a
// change of account and a change of language leave in place.
#include "tests/account/account_harness.h"

#include "app/account/model/in_app_messages.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/time/clock.h"
#include "standins/service/in_app_message_endpoints.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The scripted service and the stored preferences are both addressed by QString, so the model's
// own constants are converted here and the tests follow them if they change.
const QString kMailboxPath = QString::fromLatin1(kInAppMessagePath);
const QString kReadKey = QString::fromLatin1(kReadInAppMessagesKey);

// A null id or a null date leaves its key out of the item instead of sending a JSON null. The id
// is a Json so that a test can send the number 7 and the text "7" side by side.
Json item(Json id, const char* created, const char* header, const char* body = "body")
{
    Json entry = Json::object();
    if (!id.is_null())
        entry["id"] = std::move(id);
    if (created)
        entry["created_at"] = created;
    entry["message"] = {{"header", header}, {"body", body}};
    return entry;
}

// The shape of a successful reply: the status and the list both sit under "data". The failure
// cases further down each depart from this shape in one place.
ReplyEnvelope mailbox(const Json& items)
{
    return Json{{"data", {{"status", "ok"}, {"in_app_messages", items}}}};
}

std::vector<std::string> titlesOf(const Json& messages)
{
    std::vector<std::string> titles;
    for (const Json& message : messages)
        titles.push_back(message.value("title", std::string("<none>")));
    return titles;
}

// Each test starts signed in, as the user id 1001 with the token tok-alice that the expectations
// name. Marks under any other id in the stored state belong to somebody else.
class Mailbox : public AccountTest {
protected:
    Mailbox()
    {
        h.start();
        h.signIn();
    }

    // Scripts the reply, then fetches. The model may still skip the request: in the same session
    // and language a second call reaches the service only after announceChange() or
    // resetFetchState().
    void fetch(const Json& items)
    {
        h.m_service.reply(kMailboxPath, mailbox(items));
        fetchScripted();
    }
    // Fetches against whatever reply was scripted before, which also serves to show that no
    // request goes out at all.
    void fetchScripted() { h.run(h.model().fetchInAppMessages()); }

    // The service announces a change of the messages after the last fetch.
    void announceChange()
    {
        // The clock has to move first. With the last fetch at 0 s, now is 60 s and the change is
        // dated 59 s: after that fetch, yet before the next one. Without the step the change would
        // be dated before the last fetch and nothing would be stale.
        m_clock.advance(60s);
        h.m_api->updateServerTimes(Json{{"in_app_message", clock().nowMs() - 1000}});
    }

    // Writes the preference directly, past the model. The state maps a user id to an object whose
    // keys are the ids of read messages, each with an object as its value.
    void storeReadState(const Json& state)
    {
        h.run(h.m_preferences->setString(kReadKey, toQString(state.dump())));
    }
    // A preference that was never set gives a null Json, which does not compare equal to an empty
    // object.
    [[nodiscard]] Json storedReadState() const
    {
        const auto text = h.m_preferences->getString(kReadKey);
        return text ? Json::parse(toUtf8String(*text)) : Json();
    }
};

TEST_F(Mailbox, ItemsBecomeMessagesNewestFirstWithUndatedLast)
{
    struct Case {
        const char* what;
        Json items;
        std::vector<std::string> titles;
    };
    // The third case sends three items and keeps one: 7 has a text for its message and 8 has none,
    // so both go, while 9 has an empty object and stays with an empty title.
    const std::vector<Case> cases = {
        {"newest, older, undated",
         Json::array({item(1, "2024-04-01 10:00:00", "older"), item(2, nullptr, "undated"),
                      item(3, "2024-05-01T10:00:00Z", "newest")}),
         {"newest", "older", "undated"}},
        {"equal dates and undated ones keep the reply order",
         Json::array({item(1, nullptr, "u1"), item(2, "2024-04-01 10:00:00", "a"), item(3, nullptr, "u2"),
                      item(4, "2024-04-01 10:00:00", "b")}),
         {"a", "b", "u1", "u2"}},
        {"a text or a missing message is dropped; an empty one stays",
         Json::array({Json{{"id", 7}, {"message", "text"}}, Json{{"id", 8}}, Json{{"id", 9}, {"message", Json::object()}}}),
         {""}},
        {"an unreadable date counts as none",
         Json::array({item(1, "yesterday", "unreadable"), item(2, "2024-01-01 00:00:00", "dated")}),
         {"dated", "unreadable"}},
        {"an empty mailbox", Json::array(), {}},
    };
    for (const Case& c : cases) {
        // Without the reset the list of the first case would still count as fresh, no request
        // would go out, and the later cases would be compared with the first one's titles.
        h.m_api->resetFetchState();
        fetch(c.items);
        EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), c.titles) << c.what;
    }
}

TEST_F(Mailbox, AMessageKeepsItsFieldsAsSent)
{
    // In the message the header becomes the title, the body the message and the link the route.
    // The markup and the id's type must come through unchanged, so this id is text and the next
    // one a number.
    Json routed = item("7", "2024-05-01 10:00:00", "<b>Hi</b>", "<p>text</p>");
    routed["message"]["link"] = "store";
    fetch(Json::array({routed, Json{{"id", 9}, {"message", Json::object()}}}));
    const Json messages = h.model().currentInAppMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["id"], "7");
    EXPECT_EQ(messages[0]["title"], "<b>Hi</b>");
    EXPECT_EQ(messages[0]["message"], "<p>text</p>");
    EXPECT_EQ(messages[0]["route"], "store");
    // A zone-less service time is UTC.
    EXPECT_EQ(inAppMessageDate(messages[0])->toUtc().toQDateTime().toString(Qt::ISODate), "2024-05-01T10:00:00Z");
    // Compared as a whole object: missing texts become empty ones, but a missing link or date adds
    // no key.
    EXPECT_EQ(messages[1], Json({{"id", 9}, {"title", ""}, {"message", ""}}));
    const auto sent = h.m_service.requestsTo(kMailboxPath);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().body, Json({{"token", "tok-alice"}}));
}

TEST_F(Mailbox, AReadMarkUnderTheIdTextMarksNumberAndTextIdsAndIdlessMessagesNeverCount)
{
    // The mark for 9 is not an object, yet it still counts as a mark and is read back as an empty
    // one. The mark for 8 belongs to user 2002 and must not apply here.
    storeReadState(Json{{"1001", {{"7", Json::object()}, {"9", "not an object"}}}, {"2002", {{"8", Json::object()}}}});
    fetch(Json::array({item(7, nullptr, "number"), item("7", nullptr, "text"), item(8, nullptr, "other user's"),
                       item(9, nullptr, "odd meta"), item(nullptr, nullptr, "no id")}));
    EXPECT_EQ(h.model().inAppMessageReadMeta(), Json({{"7", Json::object()}, {"9", Json::object()}}));
    // Only 8 is unread: the message without an id could never be marked read.
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);
    // The items are undated and so keep the reply order, which lets the flags be matched by
    // position. The message without an id is flagged unread although the count leaves it out.
    std::vector<bool> read;
    for (const Json& message : inAppMessagesWithReadFlags(h.model()))
        read.push_back(message["read"].get<bool>());
    EXPECT_EQ(read, (std::vector<bool>{true, true, false, true, false}));
}

TEST_F(Mailbox, MarkingReadStoresUnderTheUserKeepingOthersAndLowersTheCount)
{
    // Another user's mark for 8 has to do two things: leave this user's count at 2, and survive
    // the save below.
    storeReadState(Json{{"2002", {{"8", Json::object()}}}});
    fetch(Json::array({item(7, nullptr, "a"), item(8, nullptr, "b")}));
    ASSERT_EQ(h.model().unreadInAppMessageCount(), 2);
    h.m_notifications = 0;

    // The call updates the copy it is handed as well as the model, as the last check of this test
    // shows by finding 7 in it.
    Json pageCopy = h.model().inAppMessageReadMeta();
    const Json message = h.model().currentInAppMessages()[0];
    h.run(markInAppMessageRead(h.model(), pageCopy, message));
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);
    EXPECT_EQ(h.m_notifications, 1);
    EXPECT_EQ(storedReadState(), Json({{"2002", {{"8", Json::object()}}}, {"1001", {{"7", Json::object()}}}}));

    // Again: the same marks, nothing lost.
    h.run(markInAppMessageRead(h.model(), pageCopy, message));
    EXPECT_EQ(storedReadState()["1001"], Json({{"7", Json::object()}}));
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);

    // A message without an id stores nothing.
    h.m_notifications = 0;
    h.run(markInAppMessageRead(h.model(), pageCopy, item(nullptr, nullptr, "no id")));
    EXPECT_EQ(h.m_notifications, 0);
    EXPECT_EQ(pageCopy, Json({{"7", Json::object()}}));
}

TEST_F(Mailbox, AnUnreadablePreferenceReadsAsEmptyAndTheNextSaveKeepsOnlyThisUser)
{
    // The last two are valid JSON but no objects, and they must read as empty just like text that
    // does not parse.
    for (const char* stored : {"not json", "[1,2]", "\"text\""}) {
        h.run(h.m_preferences->setString(kReadKey, QString::fromLatin1(stored)));
        EXPECT_EQ(h.model().readInAppMessageReadState(), Json::object()) << stored;
        EXPECT_EQ(h.model().loadInAppMessageReadMeta(), Json::object()) << stored;
    }
    // The save starts from the state as read, which is empty here, so the unusable text is
    // replaced as a whole.
    h.run(h.model().saveInAppMessageReadMeta(Json{{"5", Json::object()}}));
    EXPECT_EQ(storedReadState(), Json({{"1001", {{"5", Json::object()}}}}));
}

TEST_F(Mailbox, GuestsAndTheUserIdZeroStoreNothingAndReadEverythingAsUnread)
{
    struct Case {
        const char* what;
        std::optional<QString> uid;
        std::optional<QString> name;
    };
    // A guest is a session with a user id but no name. The other two have a name, so there the id
    // alone decides.
    const std::vector<Case> cases = {
        {"guest", QStringLiteral("900001"), std::nullopt},
        {"uid 0", QStringLiteral("0"), QStringLiteral("alice")},
        {"empty uid", QString(), QStringLiteral("alice")},
    };
    // Message 7 is marked under each of the three ids. If the model looked any of them up, the
    // count would be 1 instead of 2.
    const Json state{{"900001", {{"7", Json::object()}}}, {"0", {{"7", Json::object()}}}, {"", {{"7", Json::object()}}}};
    for (const Case& c : cases) {
        storeReadState(state);
        User session = AccountReply{}.session();
        session.uid = c.uid;
        session.name = c.name;
        h.model().setSession(session);
        // A new session can start a fetch of its own. It has to finish before the fetch state is
        // reset, so that the fetch below is the one that gets the scripted list.
        h.drain();
        h.m_api->resetFetchState();
        fetch(Json::array({item(7, nullptr, "a"), item(8, nullptr, "b")}));
        EXPECT_EQ(h.model().unreadInAppMessageCount(), 2) << c.what;
        Json copy = h.model().inAppMessageReadMeta();
        h.run(markInAppMessageRead(h.model(), copy, item(8, nullptr, "b")));
        EXPECT_EQ(h.model().unreadInAppMessageCount(), 2) << c.what;
        EXPECT_EQ(storedReadState(), state) << c.what;
    }
}

TEST_F(Mailbox, AFailedFetchKeepsWhatWasStoredAndNotifiesNobody)
{
    fetch(Json::array({item(1, nullptr, "kept"), item(2, nullptr, "kept too")}));
    struct Case {
        const char* what;
        ReplyEnvelope reply;
    };
    // A number as the date fails the whole fetch, unlike a text that is no date, which only makes
    // its message undated.
    Json numericDate = item(3, nullptr, "new");
    numericDate["created_at"] = 1714550400000LL;
    const std::vector<Case> cases = {
        {"status other than ok", Json{{"data", {{"status", "fail"}, {"reason", "maintenance"}}}}},
        {"error envelope", Json{{"error", {{"message", "Network down"}, {"reason", "net"}}}}},
        {"created_at not text", mailbox(Json::array({numericDate}))},
        {"list of the wrong kind", Json{{"data", {{"status", "ok"}, {"in_app_messages", "none"}}}}},
        {"no data", Json::object()},
    };
    for (const Case& c : cases) {
        // Makes the list stale for each case. Otherwise the fetch could be skipped, and the kept
        // titles would prove nothing about the bad reply.
        announceChange();
        // Cleared after the announcement, so that only notifications from the fetch itself are
        // counted.
        h.m_notifications = 0;
        h.m_service.reply(kMailboxPath, c.reply);
        fetchScripted();
        EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), (std::vector<std::string>{"kept", "kept too"})) << c.what;
        EXPECT_EQ(h.model().unreadInAppMessageCount(), 2) << c.what;
        EXPECT_EQ(h.m_notifications, 0) << c.what;
        EXPECT_TRUE(h.model().isLoggedIn()) << c.what;
    }
}

TEST_F(Mailbox, FetchesOnlyWhenNeverFetchedOrAnnouncedChanged)
{
    const auto asked = [this] { return h.m_service.requestsTo(kMailboxPath).size(); };
    // Signing in may already have sent requests, so the test counts from here and not from zero.
    const std::size_t before = asked();
    fetch(Json::array({item(1, nullptr, "first")}));
    EXPECT_EQ(asked(), before + 1);
    fetchScripted();
    EXPECT_EQ(asked(), before + 1) << "no server time: fresh";

    // The change is dated 59 s after the first fetch, so the next fetch asks. That one runs a
    // second after the announced time, so the one following it does not.
    announceChange();
    fetch(Json::array({item(1, nullptr, "second")}));
    EXPECT_EQ(asked(), before + 2);
    EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), std::vector<std::string>{"second"});
    fetchScripted();
    EXPECT_EQ(asked(), before + 2) << "fetched after the announced change";
}

TEST_F(Mailbox, AnotherAccountEmptiesTheFieldsAndFetchesWithItsOwnMarks)
{
    // Each user has one of their own messages marked: alice has read 1 and not 3, bob has read 2
    // and not 4. Marks taken from the wrong user would give a count of 2.
    storeReadState(Json{{"1001", {{"1", Json::object()}}}, {"2002", {{"2", Json::object()}}}});
    fetch(Json::array({item(1, nullptr, "alice's"), item(3, nullptr, "alice's too")}));
    ASSERT_EQ(h.model().unreadInAppMessageCount(), 1);

    AccountReply bob;
    bob.uid = QStringLiteral("2002");
    bob.name = QStringLiteral("bob");
    bob.token = QStringLiteral("tok-bob");
    // The fetch of the new account answers later than the switch.
    h.m_service.reply(kMailboxPath, mailbox(Json::array({item(2, nullptr, "bob's"), item(4, nullptr, "bob's too")})),
                      10ms);
    // The switch empties the list and loads bob's marks at once, while his reply is still 10 ms
    // away. The three checks below look at that gap.
    h.model().setSession(bob.session());
    EXPECT_TRUE(h.model().inAppMessages().empty());
    EXPECT_EQ(h.model().inAppMessageReadMeta(), Json({{"2", Json::object()}}));
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 0);

    // The delayed reply falls due only when the test clock moves, and draining then lets the
    // waiting fetch finish.
    m_clock.advance(10ms);
    h.drain();
    EXPECT_EQ(h.m_service.requestsTo(kMailboxPath).back().body, Json({{"token", "tok-bob"}}));
    EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), (std::vector<std::string>{"bob's", "bob's too"}));
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);
}

TEST_F(Mailbox, AReplyForTheAccountBeforeASwitchIsDropped)
{
    h.m_service.reply(kMailboxPath, mailbox(Json::array({item(1, nullptr, "alice's")})), 50ms);
    // Spawned and not run to its end, so that alice's request is still waiting for its answer when
    // the session changes.
    spawn(h.model().fetchInAppMessages());
    AccountReply bob;
    bob.uid = QStringLiteral("2002");
    bob.token = QStringLiteral("tok-bob");
    h.m_service.reply(kMailboxPath, mailbox(Json::array({item(2, nullptr, "bob's")})));
    h.model().setSession(bob.session());
    // Alice's reply falls due after bob's, which has no delay. If it were not dropped, it would be
    // the last to arrive and would overwrite his list.
    m_clock.advance(50ms);
    h.drain();
    EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), std::vector<std::string>{"bob's"});
}

TEST_F(Mailbox, ALanguageSwitchKeepsTheOtherLanguagesList)
{
    fetch(Json::array({item(1, nullptr, "hello"), item(2, nullptr, "news")}));
    // The list and its freshness are kept per language, so the next fetch asks the service
    // although no change was announced.
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    fetch(Json::array({item(1, nullptr, "你好")}));
    EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), std::vector<std::string>{"你好"});
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);

    configSeams().setLanguage(QStringLiteral("en"));
    const std::size_t asked = h.m_service.requestsTo(kMailboxPath).size();
    fetchScripted();
    EXPECT_EQ(h.m_service.requestsTo(kMailboxPath).size(), asked) << "still fresh in English";
    EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), (std::vector<std::string>{"hello", "news"}));
    // The count follows the language at the next recount only.
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);
    // The count was last made over the one Chinese message. Recounting goes over the two English
    // ones, neither of them marked, and gives 2.
    h.model().countUnreadInAppMessages();
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 2);
}

TEST_F(Mailbox, TheConfigurationsHookFetchesForTheAppsModel)
{
    h.m_service.reply(kMailboxPath, mailbox(Json::array({item(1, nullptr, "from the hook")})));
    // The test gets nothing back from the hook that it could wait for, so draining the harness is
    // what completes the fetch.
    configSeams().fetchInAppMessages(QStringLiteral("en"), std::nullopt);
    h.drain();
    EXPECT_EQ(titlesOf(h.model().currentInAppMessages()), std::vector<std::string>{"from the hook"});
}

// The stand-in's mailbox per user token of the users fixture, read by the model.
class StandinMailbox : public AccountTest {
protected:
    StandinMailbox()
    {
        h.start();
        h.useRoutine([this](QString path, RequestOptions options) {
            EXPECT_EQ(options.protocol, QStringLiteral("post"));
            return test::answerInProcess(&m_endpoints, std::move(path), options.body.value_or(Json::object()));
        });
    }

    void signInAs(const char* token, const char* uid) { h.signInAs(token, uid); }

    // Members are built before the constructor's body runs, so the endpoints exist when the
    // routine that points to them is installed.
    standins::InAppMessageEndpoints m_endpoints{test::readFixtureFile(velmor::test::paths::messagesFixture())};
};

TEST_F(StandinMailbox, AFixtureUserGetsTheirMessagesInOrderWithoutTheBrokenItems)
{
    signInAs("standin-vip-token", "5003");
    // Signing in fetches the mailbox by itself, and exactly once; the test never calls the fetch.
    EXPECT_EQ(m_endpoints.requestsOf("standin-vip-token"), 1);
    const Json messages = h.model().currentInAppMessages();
    ASSERT_EQ(messages.size(), 5u);
    std::vector<std::string> ids;
    for (const Json& message : messages)
        ids.push_back(toUtf8String(inAppMessageIdText(message).value_or(QString())));
    // Newest first, the undated ones last; the item whose message is text is gone, the
    // empty one stays, and so does the one without an id (which never counts as unread).
    EXPECT_EQ(ids, (std::vector<std::string>{"7004", "7003", "7007", "", "7005"}));
    EXPECT_EQ(messages[0]["route"], "store");
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 4);
}

TEST_F(StandinMailbox, TheKnobsRefuseBreakDatesAndAnnounceChanges)
{
    signInAs("standin-free-token", "5001");
    ASSERT_EQ(h.model().currentInAppMessages().size(), 2u);

    m_endpoints.setLastModified(1714550400000LL);
    EXPECT_EQ(m_endpoints.answer(Json{{"token", "standin-free-token"}})["last_modified"],
              Json({{"in_app_message", 1714550400000LL}}));
    m_endpoints.setLastModified(std::nullopt);

    for (const char* reason : {"maintenance", "invalid token"}) {
        m_endpoints.setRefusal(std::string(reason));
        const Json refused = m_endpoints.answer(Json{{"token", "standin-free-token"}});
        EXPECT_EQ(refused["status"], "fail");
        EXPECT_EQ(refused["reason"], reason);
    }
    m_endpoints.setRefusal(std::nullopt);

    m_endpoints.setCreatedAtAsNumber(true);
    h.m_api->resetFetchState();
    // A failed fetch keeps the earlier list, here two messages. Emptying it first makes the check
    // below show that the failed reply stored nothing.
    h.model().setInAppMessages(Json::array());
    h.run(h.model().fetchInAppMessages());
    EXPECT_TRUE(h.model().currentInAppMessages().empty()) << "a date that is no text fails the fetch";

    // An unknown token and a missing one both get an empty list.
    EXPECT_TRUE(m_endpoints.answer(Json{{"token", "nobody"}})["in_app_messages"].empty());
    EXPECT_TRUE(m_endpoints.answer(Json::object())["in_app_messages"].empty());
}

} // namespace
} // namespace velmor::app::testing
