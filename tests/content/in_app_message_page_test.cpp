// The in-app message pages: the preview text, the list as a snapshot of the account model,
// and both views offscreen on the app's router, with a stand-in fixture user whose mailbox
// comes from the stand-in's message endpoint.
#include "app/account/model/in_app_messages.h"
#include "app/content/screens/messages/in_app_message_page.h"
#include "app/main/content_hooks.h"
#include "app/shell/router/open_route.h"
#include "standins/service/in_app_message_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/test_paths.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::app::testing {
namespace {

// A text counts as HTML only if it holds a closing tag. Then block tags turn into a blank, inline
// tags vanish, white space runs shrink to one blank and both ends are trimmed.
TEST(InAppMessagePreview, BlockTagsAndWhiteSpaceRunsBecomeOneBlankAndInlineTagsNothing)
{
    struct Case {
        const char* text;
        const char* preview;
    };
    // The rows cover the edges of that rule. "1 < 2 and 3 > 2" has no closing tag and stays whole,
    // while the unfinished "<i" survives even in HTML text. "<bdo>" must count as inline although
    // it begins like a shorter tag name, hence "fourfive". The last filled row shows that a
    // no-break space and an em space are trimmed like ordinary blanks, and that a lone "</p>" is
    // enough to make the text HTML.
    const Case cases[] = {
        {"<b>Big</b>  news", "Big news"},
        {"<p>one</p><p>two</p>", "one two"},
        {"  plain\n\ttext  here ", "plain text here"},
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
        {"<b>open</b> and <i", "open and <i"},
        {"<p>The nodes restart on <b>Saturday</b>.</p><p>Back soon.</p>", "The nodes restart on Saturday. Back soon."},
        {"<SPAN class=\"x\">A</SPAN><a href=\"/\">B</a>, <Strong>C</Strong>!", "AB, C!"},
        {"one<br>two<li>three</li>four<bdo>five</bdo>", "one two three fourfive"},
        {"\xC2\xA0<br/>\xE2\x80\x83x</p>", "x"},
        {"", ""},
    };
    // The input is streamed into the failure message, since the loop would otherwise not tell
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(inAppMessagePreview(QString::fromUtf8(c.text)), QString::fromUtf8(c.preview)) << c.text;
    // Without a closing tag the text is not HTML, so a tag-like run stays.
    EXPECT_EQ(inAppMessagePreview(QStringLiteral("<b>x  y")), QStringLiteral("<b>x y"));
    // The lower-level function does not look for a closing tag first: it strips "<b>" from the
    // very text that the preview leaves alone.
    EXPECT_EQ(htmlToPreviewText(QStringLiteral("<b>x  y")), QStringLiteral("x y"));
}

// Builds one mailbox entry. The id may be a number or a string, because the tests need both forms.
Json message(Json id, const char* title, const char* body = "body", const char* route = nullptr)
{
    Json m{{"title", title}, {"message", body}};
    // A null id leaves the key out altogether instead of storing a null value; the route below is
    // treated the same way.
    if (!id.is_null())
        m["id"] = std::move(id);
    if (route)
        m["route"] = route;
    return m;
}

// Puts the account harness behind the app's router, so that a page opened by route reads the same
// model the tests change through `h`.
class MessagePages : public AppRouterTest {
protected:
    MessagePages()
    {
        h.start();
        // Requests are answered in process by `m_endpoints`, which the lambda reaches through
        // `this`; a request without a body is passed on as an empty object.
        h.useRoutine([this](QString path, RequestOptions options) {
            return test::answerInProcess(&m_endpoints, std::move(path), options.body.value_or(Json::object()));
        });
        // The app gets a pointer to a model that belongs to `h`, so it must be taken back before
        // `h` goes.
        setAppUserModel(&h.model());
        installContentHooks();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    // The destructor body runs before the members are destroyed, so the pointer is cleared while
    // the model still exists.
    ~MessagePages() override { setAppUserModel(nullptr); }

    // The fixture's user of `token`, with the messages its fetch brings.
    void signInAs(const char* token, const char* uid) { h.signInAs(token, uid); }

    // Opens the list by its route name and returns the state of the page on top. A failed cast is
    // reported here but still returns null, so callers assert on the result before using it.
    InAppMessagePageState* openList()
    {
        openRoute(QStringLiteral("inAppMessage"), pageContext());
        settle();
        auto* state = qobject_cast<InAppMessagePageState*>(router().currentPage()->pageState());
        EXPECT_NE(state, nullptr);
        return state;
    }
    // Null whenever the page on top is not a detail page, which is how a test can tell that no
    // such page was opened.
    InAppMessageDetailState* detail()
    {
        return qobject_cast<InAppMessageDetailState*>(router().currentPage()->pageState());
    }
    // Leaving the detail page is what marks its message as read, so the pending work is run before
    // a test looks at the count or the store.
    void back()
    {
        router().pop();
        h.drain();
        settle();
    }

    // Declared before `h` and therefore destroyed after it, as the routine given to `h` uses these
    // endpoints.
    standins::InAppMessageEndpoints m_endpoints{test::readFixtureFile(velmor::test::paths::messagesFixture())};
    AccountHarness h{m_clock};
};

TEST_F(MessagePages, AFixtureUserReadsAMessageAndSeesTheCountOneLowerOnceOnly)
{
    signInAs("standin-free-token", "5001");
    ASSERT_EQ(h.model().unreadInAppMessageCount(), 2);
    InAppMessagePageState* list = openList();
    ASSERT_NE(list, nullptr);
    PageView listView("InAppMessagePage", list);
    QQuickItem* first = listView.item(QStringLiteral("in_app_message_card_0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(listView.text(QStringLiteral("in_app_message_card_title"), first), QStringLiteral("Try VIP for a week"));
    EXPECT_EQ(listView.text(QStringLiteral("in_app_message_card_date"), first), QStringLiteral("2024-05-03"));
    EXPECT_EQ(listView.text(QStringLiteral("in_app_message_card_preview"), first),
              QStringLiteral("Faster nodes and no traffic limit."));
    // The mark item is there for read and unread cards alike; only its colour differs, accent for
    // unread and transparent for read.
    const auto markOf = [&listView](QQuickItem* card) {
        return listView.item(QStringLiteral("in_app_message_unread_mark"), card)->property("color").value<QColor>();
    };
    EXPECT_EQ(markOf(first), currentBrandStyle().accentColor());

    listView.click(listView.item(QStringLiteral("in_app_message_card_tap"), first));
    InAppMessageDetailState* shown = detail();
    ASSERT_NE(shown, nullptr) << "the detail view is a page of its own";
    {
        // The inner scope ends this view before back() pops the page whose state it shows.
        PageView detailView("InAppMessageDetailView", shown);
        EXPECT_TRUE(detailView.shown(QStringLiteral("in_app_message_title_html")));
        EXPECT_FALSE(detailView.shown(QStringLiteral("in_app_message_title_text")));
        EXPECT_TRUE(detailView.shown(QStringLiteral("in_app_message_body_html")));
        EXPECT_TRUE(detailView.shown(QStringLiteral("more_label")));
    }
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 2) << "read once the user comes back";

    back();
    listView.layOut();
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);
    // The card is looked up again, so the check does not depend on the earlier item having
    // outlived the change.
    EXPECT_EQ(markOf(listView.item(QStringLiteral("in_app_message_card_0"))), QColor(Qt::transparent));
    // Read marks are nested by user id, then message id, with an empty object as the value.
    EXPECT_EQ(h.model().readInAppMessageReadState(), Json({{"5001", {{"5011", Json::object()}}}}));

    // Taken after the first read has been stored, so any further write must come from opening the
    // same message again.
    const int writes = h.m_preferenceStore->writes();
    listView.click(listView.item(QStringLiteral("in_app_message_card_tap"), listView.item(QStringLiteral("in_app_message_card_0"))));
    ASSERT_NE(detail(), nullptr);
    back();
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1);
    EXPECT_EQ(h.m_preferenceStore->writes(), writes) << "a message read before is not marked again";

    // A page opened afresh takes the model's marks.
    router().pop();
    settle();
    InAppMessagePageState* again = openList();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->cards()[0].toMap()[QStringLiteral("unread")].toBool());
    EXPECT_TRUE(again->cards()[1].toMap()[QStringLiteral("unread")].toBool());
}

TEST_F(MessagePages, TheListIsASnapshotAndIdlessMessagesNeverEnterTheUnreadSet)
{
    signInAs("standin-free-token", "5001");
    // A numeric id, no id and a string id, in that order.
    h.model().setInAppMessages(Json::array({message(1, "one"), message(nullptr, "no id"), message("2", "two")}));
    // The mark is keyed by the string "1" and still has to match the numeric id 1.
    h.run(h.model().saveInAppMessageReadMeta(Json{{"1", Json::object()}}));
    InAppMessagePageState* list = openList();
    ASSERT_NE(list, nullptr);
    std::vector<bool> unread;
    for (const QVariant& card : list->cards())
        unread.push_back(card.toMap()[QStringLiteral("unread")].toBool());
    // The first is read through its mark, the second has no id to be tracked by, and only "2" is
    // left unread, which gives the count of 1 below.
    EXPECT_EQ(unread, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 1) << "the message without an id does not count";

    h.model().setInAppMessages(Json::array());
    EXPECT_EQ(list->cards().size(), 3) << "the page does not follow the model";

    const int writes = h.m_preferenceStore->writes();
    // The model is empty by now, so the message can only come from the page's own snapshot.
    list->open(1);
    settle();
    ASSERT_NE(detail(), nullptr);
    back();
    EXPECT_EQ(h.m_preferenceStore->writes(), writes) << "opening a message without an id stores nothing";
}

TEST_F(MessagePages, AMessageWithNothingToShowIsReadOnATapWithoutABlankPage)
{
    signInAs("standin-free-token", "5001");
    // The second message is not empty as a string, but its title is only markup around a blank and
    // its body only blanks.
    h.model().setInAppMessages(Json::array({message(1, "", ""), message(2, "<p> </p>", "  ")}));
    InAppMessagePageState* list = openList();
    ASSERT_NE(list, nullptr);
    for (int index : {0, 1}) {
        list->open(index);
        settle();
        EXPECT_EQ(detail(), nullptr) << "message " << index << " opened a blank page";
        EXPECT_EQ(router().currentPage()->pageState(), list);
        // The card turns read at once, without a back(), since there is no detail page to return
        // from.
        EXPECT_FALSE(list->cards()[index].toMap()[QStringLiteral("unread")].toBool()) << index;
    }
}

TEST_F(MessagePages, ABoldWordAndTwoBlanksPreviewAsTwoWordsAndShowAsHtml)
{
    signInAs("standin-free-token", "5001");
    // The title has a closing tag and the body has none, so one message exercises both the HTML
    // and the plain text items.
    h.model().setInAppMessages(Json::array({message(1, "<b>Big</b>  news", "plain  body")}));
    InAppMessagePageState* list = openList();
    ASSERT_NE(list, nullptr);
    PageView listView("InAppMessagePage", list);
    EXPECT_EQ(listView.text(QStringLiteral("in_app_message_card_title")), QStringLiteral("Big news"));
    EXPECT_EQ(listView.text(QStringLiteral("in_app_message_card_preview")), QStringLiteral("plain body"));

    list->open(0);
    settle();
    ASSERT_NE(detail(), nullptr);
    PageView detailView("InAppMessageDetailView", detail());
    QQuickItem* title = detailView.item(QStringLiteral("in_app_message_title_html"));
    ASSERT_TRUE(title && title->isVisible());
    // The detail view gets the source text with both blanks; only the preview collapses them.
    EXPECT_EQ(title->property("html").toString(), QStringLiteral("<b>Big</b>  news"));
    EXPECT_TRUE(detailView.shown(QStringLiteral("in_app_message_body_text")));
    EXPECT_EQ(detailView.text(QStringLiteral("in_app_message_body_text")), QStringLiteral("plain  body"));
}

TEST_F(MessagePages, OnlyAMessageWithARouteShowsTheMoreRowAndOpensOnATap)
{
    signInAs("standin-free-token", "5001");
    h.model().setInAppMessages(Json::array({message(1, "routed", "body", "store"), message(2, "plain")}));
    InAppMessagePageState* list = openList();
    ASSERT_NE(list, nullptr);

    list->open(1);
    settle();
    ASSERT_NE(detail(), nullptr);
    {
        PageView detailView("InAppMessageDetailView", detail());
        EXPECT_FALSE(detailView.shown(QStringLiteral("more_label")));
        const QString before = router().currentLocation();
        // Depth and location are both compared, so that neither a pushed page nor a changed route
        // goes unnoticed.
        const int depth = shell().depth();
        detailView.click(detailView.item(QStringLiteral("in_app_message_body_text")));
        EXPECT_EQ(shell().depth(), depth) << "without a route taps do nothing";
        EXPECT_EQ(router().currentLocation(), before);
    }
    back();

    list->open(0);
    settle();
    ASSERT_NE(detail(), nullptr);
    PageView detailView("InAppMessageDetailView", detail());
    EXPECT_TRUE(detailView.shown(QStringLiteral("more_label")));
    // The tap lands on the body, not on the more row, and still follows the route: "store" leads
    // to "/store".
    detailView.click(detailView.item(QStringLiteral("in_app_message_body_text")));
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/store"));
}

TEST_F(MessagePages, AnEmptyMailboxShowsItsLabel)
{
    // This fixture user signs in to a mailbox without messages, so the label takes the place of
    // the list.
    signInAs("standin-regular-token", "5002");
    InAppMessagePageState* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    PageView listView("InAppMessagePage", list);
    EXPECT_TRUE(listView.shown(QStringLiteral("in_app_message_no_msg_label")));
    EXPECT_FALSE(listView.shown(QStringLiteral("in_app_message_list")));
}

} // namespace
} // namespace velmor::app::testing
