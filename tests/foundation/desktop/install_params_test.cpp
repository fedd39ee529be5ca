// Install parameters from the clipboard: the decoding, the cut of the address part, the
// pairs, and the read with its log lines and progress values.
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/install_params.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Takes clipboard text through to stored install parameters, first step by step and then as a
// whole. Two table tests call decodeUriText, cutAddressPart and installPairsOf directly, with the
// output of the cut going into the pair splitter. The fixture's tests run
// readInstallParamsFromClipboard as a task on the test clock and compare what it reports with what
// installParams() then holds. The last test goes on to applyInstallSource, which has to be called
// again after a read before AppContext::source() is checked.
TEST(InstallParams, DecodesPercentEscapesStrictlyAndLeavesPlusAlone)
{
    struct Case {
        const char* text;
        const char* decoded; // null: not valid URL encoding
    };
    const Case cases[] = {
        {"source=velmor&u=123", "source=velmor&u=123"},
        {"a+b=c%20d", "a+b=c d"},
        {"%E4%B8%AD", "中"},
        {"x=%e4%b8%ad", "x=中"},
        {"%25", "%"},
        {"中=1", "中=1"},
        {"", ""},
        {"%zz=1", nullptr},
        {"a=%4", nullptr},
        {"a=%", nullptr},
        {"%E4%B8", nullptr}, // a cut UTF-8 sequence
        {"%FF", nullptr},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.decoded) {
            EXPECT_EQ(decodeUriText(text), QString::fromUtf8(c.decoded)) << c.text;
        } else {
            EXPECT_THROW((void)decodeUriText(text), UriDecodeError) << c.text;
        }
    }
}

TEST(InstallParams, CutsTheAddressPartAndSplitsThePairs)
{
    struct Case {
        const char* text;
        const char* cut;
        // A list and not a map, so that order and repeated keys count: "a=1&a=2" must give both
        // pairs.
        std::vector<std::pair<QString, QString>> pairs;
    };
    // The cut is made at the last "?" before the first "=", so "x?y?a=1" leaves "a=1", and a text
    // with no "=" is left whole. A pair splits at its first "=", so "b=x=y" gives "x=y"; parts
    // with no key or no "=" are dropped. In the row of blanks the literal is broken after \x85
    // because a hex escape would also take the "b" that follows.
    const Case cases[] = {
        {"page?a=1&b=2", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"x?y?a=1", "a=1", {{"a", "1"}}},
        {"https://example.org/i?source=velmor&u=123", "source=velmor&u=123", {{"source", "velmor"}, {"u", "123"}}},
        // A "?" after the first "=" stays.
        {"a=1?b=2", "a=1?b=2", {{"a", "1?b=2"}}},
        {"a=1& b = 2 &=3&c", "a=1& b = 2 &=3&c", {{"a", "1"}, {"b", "2"}}},
        {"a=&b=x=y", "a=&b=x=y", {{"a", ""}, {"b", "x=y"}}},
        {"a=1&a=2", "a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"no pairs here?", "no pairs here?", {}},
        {"\t\n", "\t\n", {}},
        // The blanks of an ECMAScript \s go, the byte-order mark among them; U+0085 stays.
        {"a\xef\xbb\xbf=1\xe2\x80\xa8&\xc2\x85" "b=2\xe3\x80\x80", "a\xef\xbb\xbf=1\xe2\x80\xa8&\xc2\x85" "b=2\xe3\x80\x80",
         {{"a", "1"}, {"\u0085b", "2"}}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        const QString cut = cutAddressPart(QString::fromUtf8(c.text));
        EXPECT_EQ(cut, QString::fromUtf8(c.cut)) << c.text;
        EXPECT_EQ(installPairsOf(cut), c.pairs) << c.text;
    }
}

class InstallParamsRead : public DesktopServicesTest {
protected:
    InstallParamsRead() { registerAll(); }

    // Reads the clipboard and gives the progress values and the log lines of the read.
    std::pair<std::vector<double>, QStringList> read(std::optional<QString> clipboard)
    {
        m_clipboard->setContent(std::move(clipboard));
        // Taken before the read, so that a test that reads several times gets only the lines of
        // the latest one.
        const qsizetype before = logLines().size();
        std::vector<double> progress;
        // The callback refers to the local vector, so the task must have ended before this
        // function returns.
        runTask(m_clock, readInstallParamsFromClipboard([&progress](double value) { progress.push_back(value); }));
        return {progress, logLines().mid(before)};
    }
};

TEST_F(InstallParamsRead, StoresThePairsWithTheStepsLinesAndProgress)
{
    const auto [progress, lines] = read(QStringLiteral("page?source=velmor&u=123"));
    EXPECT_EQ(progress, (std::vector<double>{12, 13}));
    EXPECT_EQ(lines, (QStringList{"Tlfcs", "Tlfcc"}));
    // The "page?" part is gone, and the number is kept as a string.
    EXPECT_EQ(installParams().dump(), R"({"source":"velmor","u":"123"})");
}

TEST_F(InstallParamsRead, ATextThatDoesNotDecodeIsUsedAsItIs)
{
    const auto [progress, lines] = read(QStringLiteral("%zz=1"));
    // The failed decoding adds 11 in front; the usual 12 and 13 still follow.
    EXPECT_EQ(progress, (std::vector<double>{11, 12, 13}));
    // An assertion, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Uri decode exception: "))) << lines[0].toStdString();
    EXPECT_EQ(lines.mid(1), (QStringList{"Tlfcs", "Tlfcc"}));
    EXPECT_EQ(installParam(QStringLiteral("%zz")), QStringLiteral("1"));
}

TEST_F(InstallParamsRead, EscapesOfOneCharacterStoreNoPair)
{
    // The three escapes are the UTF-8 bytes of one character, which has no "=" and so makes no
    // pair, yet the read ends as usual.
    const auto [progress, lines] = read(QStringLiteral("%E4%B8%AD"));
    EXPECT_EQ(progress, (std::vector<double>{12, 13}));
    EXPECT_TRUE(installParams().empty());
}

TEST_F(InstallParamsRead, LaterReadsAddAndReplaceButKeepEarlierKeys)
{
    (void)read(QStringLiteral("a=1&b=2"));
    (void)read(QStringLiteral("b=3&c=4"));
    EXPECT_EQ(installParams().dump(), R"({"a":"1","b":"3","c":"4"})");
    // No text on the clipboard reads as the empty text.
    const auto [progress, lines] = read(std::nullopt);
    // An empty clipboard is no failure: the values are those of a normal read, without 14.
    EXPECT_EQ(progress, (std::vector<double>{12, 13}));
    EXPECT_EQ(installParams().size(), 3u);
}

TEST_F(InstallParamsRead, AClipboardThatCannotBeReadIsLoggedWithProgress14)
{
    m_clipboard->setFailing(true);
    const auto [progress, lines] = read(QStringLiteral("a=1"));
    // Neither 12 nor 13 comes when the clipboard read itself fails.
    EXPECT_EQ(progress, (std::vector<double>{14}));
    EXPECT_EQ(lines, (QStringList{"the clipboard is locked"}));
    EXPECT_TRUE(installParams().empty());
}

TEST_F(InstallParamsRead, TheSourceParameterBecomesTheProcesssSourceOnly)
{
    setPreference(QStringLiteral("resetSource"), QStringLiteral("stored"));
    // No source parameter has been read in this test yet, so the stored preference is what counts.
    applyInstallSource();
    EXPECT_EQ(AppContext::source(), QStringLiteral("stored"));
    (void)read(QStringLiteral("source=partner"));
    applyInstallSource();
    EXPECT_EQ(AppContext::source(), QStringLiteral("partner"));
    // The parameter wins for the process, but the preference must still hold the old value.
    const auto stored = m_preferences->value(QStringLiteral("resetSource"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::get<QString>(*stored), QStringLiteral("stored"));
}

} // namespace
} // namespace velmor::app::testing
