// The bookmarks: the stored and default lists' readers, and the section's state over
// in-memory preferences and a logo service on virtual time (loading, the logos' fetches and
// where their answers land, adding, deleting, taps and edit mode).
#include "tests/content/bookmarks/bookmarks_fixture.h"

#include "app/content/model/web/web_logo.h"
#include "app/shell/style/brand_style.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(BookmarkReaders, TheDefaultListIsAllOrNothingAndNormalised)
{
    struct Case {
        const char* name;
        std::optional<QString> text;
        std::vector<Json> expected;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}},
        {"empty text", QString(), {}},
        {"not JSON", QStringLiteral("[{\"title\": "), {}},
        {"no list", QStringLiteral("{\"title\": \"a\"}"), {}},
        {"an entry that is no object", QStringLiteral("[{\"title\": \"a\", \"link\": \"a.com\"}, 3]"), {}},
        {"missing and extra keys", QStringLiteral("[{\"link\": \"a.com\", \"extra\": 1}, {\"title\": \"B\", \"logo\": null}]"),
         {site("", "a.com"), site("B", "")}},
        {"a number as title", QStringLiteral("[{\"title\": 7, \"link\": \"b.org\", \"logo\": \"QUJD\"}]"),
         {site("7", "b.org", "QUJD")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeDefaultBookmarks(c.text), c.expected) << c.name;
}

TEST(BookmarkReaders, StoredEntriesAreKeptAsTheyAreInOrderAndTheRestSkipped)
{
    const QStringList texts = {QStringLiteral("{\"title\": \"A\", \"link\": \"a.com\"}"), QStringLiteral("{not json"),
                               QStringLiteral("[1, 2]"), QStringLiteral("\"text\""), QString(),
                               QStringLiteral("{\"link\": \"b.com\", \"extra\": true}")};
    const std::vector<Json> read = decodeStoredBookmarks(texts);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], Json::parse(R"({"title": "A", "link": "a.com"})")) << "not normalised";
    EXPECT_EQ(read[1], Json::parse(R"({"link": "b.com", "extra": true})"));
    EXPECT_EQ(decodeStoredBookmarks(encodeBookmarks(read)), read);
    EXPECT_EQ(newBookmark(QString(), QStringLiteral("c.net")), site("c.net", "c.net"));
    EXPECT_EQ(newBookmark(QStringLiteral("C"), QStringLiteral("c.net")), site("C", "c.net"));
}

TEST_F(BookmarksTest, NoKeyAndNoDefaultShowOnlyTheAddTile)
{
    start();
    EXPECT_EQ(kinds(), (QStringList{"add", "empty", "empty", "empty", "empty"}));
    EXPECT_TRUE(m_logos.asked.isEmpty());
    advance(5s);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(m_store->writes(), 0);

    // An unreadable default list gives the same.
    m_defaultList = QStringLiteral("[{\"title\": \"a\"}, \"b\"]");
    start();
    EXPECT_EQ(kinds(), (QStringList{"add", "empty", "empty", "empty", "empty"}));
}

TEST_F(BookmarksTest, SevenDefaultsShowFiveTilesAndAreAllStoredWithTheFirstLogo)
{
    m_defaultList = defaultListOf({site("a", "a.com"), site("b", "b.com"), site("c", "c.com"), site("d", "d.com"),
                                   site("e", "e.com"), site("f", "f.com"), site("g", "g.com")});
    m_logos.logos[QStringLiteral("c.com")] = QStringLiteral("Q0NDQw==");
    m_logos.latency[QStringLiteral("c.com")] = 500ms;
    m_logos.latency[QStringLiteral("g.com")] = 2s;
    start();
    EXPECT_EQ(kinds(), (QStringList{"bookmark", "bookmark", "bookmark", "bookmark", "bookmark"}));
    EXPECT_EQ(titles(), (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(m_logos.asked.size(), 7) << "every entry without a logo, the hidden ones too";
    EXPECT_TRUE(tile(0).value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(stored(), std::nullopt) << "the defaults are not written when read";

    advance(500ms);
    const std::vector<Json> first = storedEntries();
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[2], site("c", "c.com", "Q0NDQw=="));
    EXPECT_FALSE(tile(2).value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(tile(2).value(QStringLiteral("logo")).toString(), QStringLiteral("Q0NDQw=="));
    EXPECT_TRUE(tile(0).value(QStringLiteral("busy")).toBool());

    advance(2s);
    EXPECT_TRUE(m_section->busyIndexes().empty());
    EXPECT_EQ(storedEntries().size(), 7u);
}

TEST_F(BookmarksTest, AStoredTextThatIsNotJsonIsSkippedAndTheRestShownInOrder)
{
    const QStringList texts = {toQString(site("one", "one.com", "T05F").dump()), QStringLiteral("{broken"),
                               toQString(site("two", "two.com", "VFdP").dump())};
    store(texts);
    m_defaultList = defaultListOf({site("default", "d.com")});
    const int writes = m_store->writes();
    start();
    EXPECT_EQ(titles(), (QStringList{"one", "two"}));
    EXPECT_EQ(kinds(), (QStringList{"bookmark", "bookmark", "add", "empty", "empty"}));
    advance(5s);
    EXPECT_TRUE(m_logos.asked.isEmpty()) << "both have their logos";
    EXPECT_EQ(m_store->writes(), writes) << "nothing is rewritten without a change";
    EXPECT_EQ(stored(), texts);
}

TEST_F(BookmarksTest, OnceWrittenTheDefaultsAreNeverReadAgainEvenWhenEmpty)
{
    m_defaultList = defaultListOf({site("a", "a.com", "QQ=="), site("b", "b.com", "Qg==")});
    start();
    ASSERT_EQ(titles(), (QStringList{"a", "b"}));
    m_section->toggleEditMode();
    m_section->deleteBookmark(0);
    m_section->deleteBookmark(0);
    settle();
    EXPECT_EQ(stored(), QStringList());

    start();
    EXPECT_TRUE(m_section->bookmarks().empty());
    EXPECT_EQ(kinds(), (QStringList{"add", "empty", "empty", "empty", "empty"}));
}

TEST_F(BookmarksTest, AnAddedBookmarkWithoutANameTakesTheLinkAndGetsItsLogo)
{
    m_logos.logos[QStringLiteral("news.example")] = QStringLiteral("TkVXUw==");
    start();
    m_section->tapSlot(0);
    ASSERT_TRUE(m_dialog);
    ASSERT_NE(form(), nullptr);
    EXPECT_FALSE(m_dialog->maxSize) << "not a tablet";
    EXPECT_TRUE(form()->linkEmpty());
    EXPECT_FALSE(m_dialog->confirmGuard()) << "confirm does nothing while the link is empty";
    EXPECT_NE(m_dialog->liveConfirmColor(), currentBrandStyle().accentColor());

    form()->setName(QStringLiteral("   "));
    form()->setLink(QStringLiteral("  news.example "));
    EXPECT_FALSE(form()->linkEmpty());
    EXPECT_EQ(m_section->typedLink(), QStringLiteral("news.example"));
    EXPECT_TRUE(m_dialog->confirmGuard());
    EXPECT_EQ(m_dialog->liveConfirmColor(), currentBrandStyle().accentColor());
    answerDialog(RouteValue(true));

    EXPECT_TRUE(m_section->linkEmpty()) << "the next dialog wants a link again";
    EXPECT_EQ(m_section->bookmarks(), (std::vector<Json>{site("news.example", "news.example")}));
    EXPECT_TRUE(tile(0).value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(kinds(), (QStringList{"bookmark", "add", "empty", "empty", "empty"}));
    EXPECT_EQ(storedEntries(), (std::vector<Json>{site("news.example", "news.example")})) << "saved before the logo";

    advance(1s);
    EXPECT_EQ(storedEntries(), (std::vector<Json>{site("news.example", "news.example", "TkVXUw==")}));
    EXPECT_FALSE(tile(0).value(QStringLiteral("busy")).toBool());

    // A named one, on a tablet; a cancelled dialog adds nothing.
    m_tablet = true;
    m_section->tapSlot(1);
    ASSERT_TRUE(m_dialog->maxSize);
    EXPECT_EQ(*m_dialog->maxSize, QSizeF(400, 400));
    EXPECT_FALSE(m_dialog->confirmGuard()) << "the typed link stays, but each dialog wants it typed";
    form()->setLink(QStringLiteral("mail.example"));
    answerDialog(RouteValue());
    EXPECT_EQ(m_section->bookmarks().size(), 1u);
    m_section->tapSlot(1);
    form()->setName(QStringLiteral(" Mail "));
    form()->setLink(QStringLiteral("mail.example"));
    answerDialog(RouteValue(true));
    EXPECT_EQ(titles(), (QStringList{"news.example", "Mail"}));
}

TEST_F(BookmarksTest, DeletingTheThirdOfFiveMovesTheLastTwoLeft)
{
    QStringList texts;
    for (const char* name : {"a", "b", "c", "d", "e"})
        texts << toQString(site(name, (std::string(name) + ".com").c_str(), "TE9HTw==").dump());
    store(texts);
    start();
    EXPECT_EQ(kinds(), (QStringList{"bookmark", "bookmark", "bookmark", "bookmark", "bookmark"}));
    m_section->toggleEditMode();
    m_section->deleteBookmark(2);
    settle();
    EXPECT_EQ(titles(), (QStringList{"a", "b", "d", "e"}));
    EXPECT_EQ(kinds(), (QStringList{"bookmark", "bookmark", "bookmark", "bookmark", "add"}));
    EXPECT_EQ(tile(2).value(QStringLiteral("label")).toString(), QStringLiteral("d"));
    ASSERT_EQ(stored()->size(), 4);
    EXPECT_EQ(bookmarkText(storedEntries()[3], "title"), QStringLiteral("e"));
}

TEST_F(BookmarksTest, ALogoSlowerThanThreeSecondsDropsTheRingAndWritesNothing)
{
    m_defaultList = defaultListOf({site("slow", "slow.example")});
    m_logos.logos[QStringLiteral("slow.example")] = QStringLiteral("U0xPVw==");
    m_logos.latency[QStringLiteral("slow.example")] = 5s;
    start();
    EXPECT_TRUE(tile(0).value(QStringLiteral("busy")).toBool());
    advance(2999ms);
    EXPECT_TRUE(tile(0).value(QStringLiteral("busy")).toBool());
    advance(1ms);
    EXPECT_FALSE(tile(0).value(QStringLiteral("busy")).toBool());
    advance(5s);
    EXPECT_EQ(tile(0).value(QStringLiteral("logo")).toString(), QString()) << "the late answer is dropped";
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(m_store->writes(), 0);
}

TEST_F(BookmarksTest, ALogoForAnEntryDeletedOrMovedMeanwhileGoesNowhere)
{
    m_defaultList = defaultListOf({site("a", "a.com"), site("b", "b.com"), site("c", "c.com")});
    for (const char* link : {"a.com", "b.com", "c.com"})
        m_logos.logos[QString::fromLatin1(link)] = QStringLiteral("TE9HTw==");
    m_logos.latency[QStringLiteral("a.com")] = 1s;
    m_logos.latency[QStringLiteral("b.com")] = 2s;
    m_logos.latency[QStringLiteral("c.com")] = 2s;
    start();
    m_section->toggleEditMode();
    m_section->deleteBookmark(0);
    settle();
    EXPECT_EQ(titles(), (QStringList{"b", "c"}));

    // a's answer is for index 0, which holds b now; b's and c's are for indexes that hold
    // another link or none.
    advance(1s);
    EXPECT_EQ(bookmarkText(m_section->bookmarks()[0], "logo"), QString());
    advance(1s);
    for (const Json& entry : m_section->bookmarks())
        EXPECT_EQ(bookmarkText(entry, "logo"), QString()) << entry.dump();
    EXPECT_EQ(storedEntries(), (std::vector<Json>{site("b", "b.com"), site("c", "c.com")}));
    EXPECT_TRUE(m_section->busyIndexes().empty());
}

TEST_F(BookmarksTest, ATapOpensTheLinkAndIsLoggedOutsideEditModeOnly)
{
    store({toQString(site("login", "https://a.example/x", "QQ==").dump())});
    start();
    m_section->toggleEditMode();
    EXPECT_EQ(m_section->editLabel(), QStringLiteral("save"));
    m_section->tapSlot(0);
    m_section->tapSlot(1);
    settle();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_FALSE(m_dialog) << "the add tile does nothing in edit mode";
    EXPECT_EQ(m_analytics->count("bookmark_tap"), 0u);

    m_section->toggleEditMode();
    EXPECT_EQ(m_section->editLabel(), QStringLiteral("edit"));
    m_section->tapSlot(0);
    settle();
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("https://a.example/x")});
    ASSERT_EQ(m_analytics->count("bookmark_tap"), 1u);
    const RecordedEvent& event = m_analytics->events.back();
    EXPECT_EQ(event.text("title"), "login");
    EXPECT_EQ(event.text("link"), "https://a.example/x");
}

} // namespace
} // namespace velmor::app::testing
