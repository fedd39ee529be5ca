// ECMAScript patterns on QRegularExpression: the dialect differences, invalid patterns and
// the match limit.
#include "app/foundation/text/ecma_pattern.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <ostream>
#include <string_view>

namespace velmor::app {
namespace {

using namespace std::literals;

// Checks that regular expressions written to ECMAScript's rules keep those rules when
// QRegularExpression runs them. A table of pattern, subject and expected result feeds one
// parameterized test, with small helpers that build the options for a row. The separate tests
// after it sweep the blank set across the code points, exercise replacement, and bound the work
// done by patterns that backtrack heavily. A pattern that is invalid is expected to match nothing,
// so a row expecting false stands either for a plain mismatch or for a rejected pattern. Tests
// build their own patterns and share no state, so their order does not matter.
struct MatchCase {
    std::u16string_view pattern;
    std::u16string_view subject;
    bool matches;
    EcmaPattern::Options options = {};
};

// Takes the length from the view instead of stopping at a NUL, so the row whose subject is "a\0"
// reaches the matcher as two characters.
QString qs(std::u16string_view text)
{
    // QChar holds one UTF-16 unit with the layout of char16_t, which is what the cast relies on.
    // QString copies the units, so the result does not depend on the view.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatchCase. The options are not printed: the two "^abc$" rows on "x\nabc\ny" look the same in a
// failure message although only one is multi-line.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << '/' << qs(c.pattern).toStdString() << "/ on \"" << qs(c.subject).toStdString() << '"';
}

class EcmaPatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EcmaPatternMatch, BehavesAsECMAScript)
{
    const MatchCase& c = GetParam();
    const EcmaPattern pattern(qs(c.pattern), c.options);
    // The translated pattern goes into the message because a wrong result usually has to be traced
    // in the text the engine really ran.
    EXPECT_EQ(pattern.hasMatch(qs(c.subject)), c.matches) << "compiled as " << pattern.translated().toStdString();
}

EcmaPattern::Options multiLine()
{
    EcmaPattern::Options o;
    o.multiLine = true;
    return o;
}

EcmaPattern::Options dotAll()
{
    EcmaPattern::Options o;
    o.dotAll = true;
    return o;
}

EcmaPattern::Options caseless()
{
    EcmaPattern::Options o;
    o.caseInsensitive = true;
    return o;
}

// Rows that leave out the fourth member run with default options. GoogleTest numbers the rows by
// position, so a row inserted in the middle renumbers those after it. In "{{2,}.*?}{2,}" the first
// brace is a literal repeated by "{2,}", and the later "}" is a literal repeated likewise, so
// "a{{b}}c" matches at "{{b}}".
INSTANTIATE_TEST_SUITE_P(
    Dialect, EcmaPatternMatch,
    ::testing::Values(
        // "$" is the very end, not before a final newline.
        MatchCase{u"abc$"sv, u"abc"sv, true}, MatchCase{u"abc$"sv, u"abc\n"sv, false},
        MatchCase{u"^\\d+$"sv, u"123\n"sv, false}, MatchCase{u"^abc$"sv, u"x\nabc\ny"sv, true, multiLine()},
        MatchCase{u"^abc$"sv, u"x\nabc\ny"sv, false}, MatchCase{u"b$"sv, u"ab\u2028c"sv, true, multiLine()},
        // "." stops at every line terminator unless dotAll.
        MatchCase{u"a.c"sv, u"abc"sv, true}, MatchCase{u"a.c"sv, u"a\nc"sv, false},
        MatchCase{u"a.c"sv, u"a\rc"sv, false}, MatchCase{u"a.c"sv, u"a\u2028c"sv, false},
        MatchCase{u"a.c"sv, u"a\nc"sv, true, dotAll()},
        // ASCII classes, the ECMAScript blank set.
        MatchCase{u"\\d"sv, u"5"sv, true}, MatchCase{u"\\d"sv, u"\u0663"sv, false},
        MatchCase{u"\\w"sv, u"\u00e9"sv, false}, MatchCase{u"\\bfoo\\b"sv, u"a foo b"sv, true},
        MatchCase{u"\\s"sv, u"\u00a0"sv, true}, MatchCase{u"\\s"sv, u"a\ufeff"sv, true},
        MatchCase{u"\\S"sv, u"\u00a0"sv, false}, MatchCase{u"[\\s]"sv, u"\u3000"sv, true},
        MatchCase{u"[^\\s]"sv, u"\u3000"sv, false}, MatchCase{u"[\\S]"sv, u"a"sv, true},
        MatchCase{u"[\\S]"sv, u"\u2028"sv, false}, MatchCase{u"^[\\S\\d]+$"sv, u"x1\u00e9"sv, true},
        // Escapes that differ between the dialects.
        MatchCase{u"\\v"sv, u"\v"sv, true}, MatchCase{u"\\v"sv, u"\n"sv, false}, MatchCase{u"\\h"sv, u"h"sv, true},
        MatchCase{u"\\h"sv, u" "sv, false}, MatchCase{u"\\A"sv, u"A"sv, true}, MatchCase{u"\\u0041"sv, u"A"sv, true},
        MatchCase{u"\\x41"sv, u"A"sv, true}, MatchCase{u"\\x4"sv, u"x4"sv, true},
        MatchCase{u"a\\0"sv, u"a\0"sv, true}, MatchCase{u"a\\0"sv, u"a"sv, false}, MatchCase{u"\\/"sv, u"/"sv, true},
        // Classes.
        MatchCase{u"[^]"sv, u"\n"sv, true}, MatchCase{u"[]"sv, u"a"sv, false}, MatchCase{u"a[]"sv, u"a"sv, false},
        MatchCase{u"[[:alpha:]]"sv, u":]"sv, true}, MatchCase{u"[[:alpha:]]"sv, u"a"sv, false},
        MatchCase{u"[a\\-z]"sv, u"-"sv, true}, MatchCase{u"[a\\-z]"sv, u"m"sv, false},
        MatchCase{u"[\\b]"sv, u"\b"sv, true},
        // Braces that are no quantifier are literals.
        MatchCase{u"a{,3}"sv, u"a{,3}"sv, true}, MatchCase{u"x{2}"sv, u"xx"sv, true},
        MatchCase{u"x{2}"sv, u"x"sv, false}, MatchCase{u"{"sv, u"{"sv, true}, MatchCase{u"}"sv, u"}"sv, true},
        MatchCase{u"{{2,}.*?}{2,}"sv, u"a{{b}}c"sv, true},
        // Groups.
        MatchCase{u"(?<year>\\d{4})-\\k<year>"sv, u"2024-2024"sv, true}, MatchCase{u"(?=a)a"sv, u"a"sv, true},
        MatchCase{u"(?<=a)b"sv, u"ab"sv, true}, MatchCase{u"(?<!a)b"sv, u"ab"sv, false},
        MatchCase{u"(a)|b"sv, u"b"sv, true}, MatchCase{u"ABC"sv, u"abc"sv, true, caseless()},
        MatchCase{u"ABC"sv, u"abc"sv, false},
        // Invalid in ECMAScript: matches nothing.
        MatchCase{u"(?i)abc"sv, u"abc"sv, false}, MatchCase{u"a++"sv, u"aa"sv, false},
        MatchCase{u"a{2}+"sv, u"aa"sv, false}, MatchCase{u"*a"sv, u"a"sv, false},
        MatchCase{u"(*LIMIT_MATCH=1)a"sv, u"a"sv, false}, MatchCase{u"("sv, u"("sv, false},
        MatchCase{u")"sv, u")"sv, false}, MatchCase{u"[a"sv, u"[a"sv, false}, MatchCase{u"a\\"sv, u"a\\"sv, false},
        MatchCase{u"(?P<n>a)"sv, u"a"sv, false}, MatchCase{u"a**"sv, u"a"sv, false}));

// ECMAScript's WhiteSpace and LineTerminator: tab, vertical tab, form feed, the byte-order
// mark, every space separator, and line feed, carriage return, U+2028 and U+2029.
bool inEcmaSpaceSet(char32_t c)
{
    // These code points are listed because their Unicode category is not a space separator: the
    // controls, the byte-order mark (a format character), and U+2028 and U+2029, which have
    // categories of their own.
    switch (c) {
    case 0x09: case 0x0B: case 0x0C: case 0xFEFF: case 0x0A: case 0x0D: case 0x2028: case 0x2029:
        return true;
    default:
        // Covers U+0020, U+00A0, U+3000 and the rest of that category without naming them. U+0085
        // is a control and not listed above, so it is no blank here.
        return QChar::category(c) == QChar::Separator_Space;
    }
}

// \s is that set exactly, in and out of classes, and \S its complement, for every code
// point; \d and \w stay ASCII.
TEST(EcmaPattern, TheSpaceClassIsEcmaScriptsWhiteSpaceAndLineTerminators)
{
    // Both anchors make one class item account for the whole subject. Above U+FFFF the subject is
    // a surrogate pair, so "^\S$" holds only if the pair counts as one character.
    const EcmaPattern space(QStringLiteral("^\\s$"));
    const EcmaPattern inClass(QStringLiteral("^[\\s]$"));
    const EcmaPattern nonSpace(QStringLiteral("^\\S$"));
    const EcmaPattern nonSpaceClass(QStringLiteral("^[^\\s]$"));
    const EcmaPattern caseless(QStringLiteral("^\\s$"), EcmaPattern::Options{/*caseInsensitive=*/true});
    const EcmaPattern word(QStringLiteral("^[\\d\\w]$"));
    // A negated class around a negated escape has to come back to exactly the blank set.
    const EcmaPattern doubleNegation(QStringLiteral("^[^\\S]$"));
    const EcmaPattern nonSpaceInClass(QStringLiteral("^[\\S]$"));
    const EcmaPattern spaceOrDigit(QStringLiteral("^[\\s\\d]$"));
    // The options are filled by position, so this line depends on the order in which the members
    // are declared.
    const EcmaPattern repeated(QStringLiteral("^\\s+$"), EcmaPattern::Options{false, /*multiLine=*/true, /*dotAll=*/true});
    // Steps through the code points one by one below U+30000, then takes one in every 0x1000
    // (U+30000, U+31000 and so on), which adds only 224 more rounds.
    for (char32_t c = 0; c <= 0x10FFFF; c = c < 0x30000 ? c + 1 : c + 0x1000) {
        // Surrogates are no characters on their own and would not form valid UTF-16 subjects.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // (fromUcs4 would drop a byte-order mark as a marker, so the BMP is built by hand.)
        const QString text = c < 0x10000 ? QString(QChar(static_cast<char16_t>(c))) : QString::fromUcs4(&c, 1);
        const bool expected = inEcmaSpaceSet(c);
        // ASSERT ends the test at the first wrong code point, so one broken class does not report
        // thousands of failures.
        ASSERT_EQ(space.hasMatch(text), expected) << std::hex << static_cast<unsigned>(c);
        // The helper takes a single UTF-16 unit, so it can be asked only about code points below
        // U+10000.
        if (c < 0x10000)
            ASSERT_EQ(velmor::app::isEcmaSpace(QChar(static_cast<char16_t>(c))), expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(inClass.hasMatch(text), expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(caseless.hasMatch(text), expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(nonSpace.hasMatch(text), !expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(nonSpaceClass.hasMatch(text), !expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(doubleNegation.hasMatch(text), expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(nonSpaceInClass.hasMatch(text), !expected) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(spaceOrDigit.hasMatch(text), expected || (c >= u'0' && c <= u'9')) << std::hex << static_cast<unsigned>(c);
        // The subject is doubled so that the repeat has to take two blanks in a row, line
        // terminators included, with multi-line and dotAll switched on.
        ASSERT_EQ(repeated.hasMatch(text + text), expected) << std::hex << static_cast<unsigned>(c);
        const bool ascii = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        ASSERT_EQ(word.hasMatch(text), ascii) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(EcmaPattern, AnInvalidOrEmptyPatternMatchesNothing)
{
    const EcmaPattern invalid(QStringLiteral("(unclosed"));
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.hasMatch(QStringLiteral("(unclosed")));
    EXPECT_FALSE(invalid.match(QStringLiteral("x")).hasMatch());
    // With no match to replace, the subject comes back unchanged.
    EXPECT_EQ(invalid.replaceAll(QStringLiteral("keep"), [](const auto&) { return QStringLiteral("!"); }),
              QStringLiteral("keep"));
    // A default-constructed object is not the empty pattern: it fails even on an empty subject,
    // while the one built from a null QString below matches.
    EXPECT_FALSE(EcmaPattern().hasMatch(QString()));
    // The empty pattern itself is valid and matches everywhere, as in ECMAScript.
    EXPECT_TRUE(EcmaPattern(QString()).hasMatch(QStringLiteral("x")));
}

TEST(EcmaPattern, ReplacesEveryMatchFromLeftToRight)
{
    const auto wrap = [](const QRegularExpressionMatch& m) { return QLatin1Char('<') + m.captured(0) + QLatin1Char('>'); };
    EXPECT_EQ(EcmaPattern(QStringLiteral("\\d+")).replaceAll(QStringLiteral("a1b22c"), wrap), QStringLiteral("a<1>b<22>c"));
    // "x*" matches empty before each letter and once more at the end, four times in all.
    EXPECT_EQ(EcmaPattern(QStringLiteral("x*")).replaceAll(QStringLiteral("abc"), [](const auto&) { return QStringLiteral("-"); }),
              QStringLiteral("-a-b-c-"));
    // After an empty match the search moves on one character; it does not retry a longer
    // match at the same place. A surrogate pair is stepped over whole.
    const auto dash = [](const auto&) { return QStringLiteral("-"); };
    EXPECT_EQ(EcmaPattern(QStringLiteral("(?:)|b")).replaceAll(QStringLiteral("bb"), dash), QStringLiteral("-b-b-"));
    // An empty match at 0 gives "-" and "1" is copied; "ab" is replaced by one "-"; the search
    // then finds an empty match before "2" and another at the end.
    EXPECT_EQ(EcmaPattern(QStringLiteral("\\D*")).replaceAll(QStringLiteral("1ab2"), dash), QStringLiteral("-1--2-"));
    EXPECT_EQ(EcmaPattern(QStringLiteral("x*")).replaceAll(QStringLiteral("a\U0001F600"), dash),
              QStringLiteral("-a-\U0001F600-"));
    const auto first = EcmaPattern(QStringLiteral("(\\w)(\\d)?")).match(QStringLiteral("  a"), 0);
    ASSERT_TRUE(first.hasMatch());
    EXPECT_EQ(first.capturedStart(), 2);
    // A group that took no part is null, which sets it apart from one that captured an empty
    // string.
    EXPECT_TRUE(first.captured(2).isNull());
}

TEST(EcmaPattern, ACatastrophicPatternEndsByItsLimit)
{
    struct Case {
        const char16_t* pattern;
        QString subject;
    };
    // Each subject repeats text that nested quantifiers can divide in very many ways and then
    // denies the match, by its last character or by lacking the "y". Forty a's alone can be split
    // into runs in 2^39 ways.
    const Case cases[] = {
        {u"^(a+)+$", QString(40, u'a') + QLatin1Char('b')},
        {u"(x+x+)+y", QString(60, u'x')},
        {u"^(\\w|\\d)*$", QString(5000, u'1') + QLatin1Char('!')},
        {u"^(.*a){12}$", QString(30, u'a') + QLatin1Char('b')},
    };
    // Twelve a's, used in the last check, are the fewest that "^(.*a){12}$" accepts; "xxy" serves
    // the pattern that needs a "y".
    for (const auto& c : cases) {
        const EcmaPattern pattern(QString::fromUtf16(c.pattern));
        ASSERT_TRUE(pattern.isValid()) << QString::fromUtf16(c.pattern).toStdString();
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(pattern.hasMatch(c.subject)) << QString::fromUtf16(c.pattern).toStdString();
        // Milliseconds of wall-clock time for the match alone, since the pattern is built before
        // the timer starts.
        EXPECT_LT(timer.elapsed(), 2000) << QString::fromUtf16(c.pattern).toStdString();
        // The same object still answers ordinary subjects.
        EXPECT_TRUE(pattern.hasMatch(QString(12, u'a')) || pattern.hasMatch(QStringLiteral("xxy"))
                    || pattern.hasMatch(QStringLiteral("11")));
    }
}

TEST(EcmaPattern, TheLimitCanBeRaisedForKnownHeavyPatterns)
{
    // The first branch fails only after trying every split of the a's; the second matches.
    EcmaPattern::Options tight;
    // Twenty a's divide into ones and twos in 10946 ways, far beyond this limit.
    tight.matchLimit = 1000;
    const QString subject(20, u'a');
    // False here means the search was cut off before "a{20}" had its turn, not that the subject
    // fails to fit.
    EXPECT_FALSE(EcmaPattern(QStringLiteral("(a|aa)*c|a{20}"), tight).hasMatch(subject));
    EXPECT_TRUE(EcmaPattern(QStringLiteral("(a|aa)*c|a{20}")).hasMatch(subject));
}

} // namespace
} // namespace velmor::app
