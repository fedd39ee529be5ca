// Placeholder filling and wildcard matching, each checked against its pattern-based
// definition as well as by example.
#include "app/foundation/text/ecma_pattern.h"
#include "app/foundation/text/placeholders.h"
#include "app/foundation/text/wildcard.h"

#include <gtest/gtest.h>

#include <random>

namespace velmor::app {
namespace {

// Two text functions are tested in the same two ways: first with a table of hand-written cases,
// then by comparing them with an EcmaPattern over 20000 random texts. In the random tests the
// pattern side is the definition, and the function under test must give the same answer for
// whatever text is drawn. The generators have fixed seeds, so with the same standard library a
// failing text turns up again on the next run. The values here serve the example tests, while the
// random filling test brings its own.
const PlaceholderValues kBuiltIns{{QStringLiteral("name"), QStringLiteral("Ann")},
                                  {QStringLiteral("app"), QStringLiteral("velmor")},
                                  {QStringLiteral("empty"), QString()}};

TEST(FillPlaceholders, ReplacesNamedRunsAndLeavesTheRestAsWritten)
{
    struct Case {
        const char16_t* text;
        const char16_t* filled;
    };
    // A run starts at the leftmost pair of braces, and its name is all but two characters at each
    // end. "{{{name}}}" has 10 characters, so the name is the 6 in the middle, "{name}", which has
    // no value, and the run stays. A line break cannot be inside a run, so the search goes on
    // behind it. A name with an empty value is replaced by nothing, while an unknown name keeps
    // its braces.
    const Case cases[] = {
        {u"Hi {{name}}!", u"Hi Ann!"},
        {u"{{name}}{{app}}", u"Annvelmor"},
        {u"{{empty}}x", u"x"},
        {u"{{{name}}}", u"{{{name}}}"},      // names "{name}"
        {u"{{name}}}", u"{{name}}}"},        // names "name}"
        {u"{{{name}}", u"{{{name}}"},        // names "{name"
        {u"{{ name }}", u"{{ name }}"},
        {u"{{unknown}} and {{name}}", u"{{unknown}} and Ann"},
        {u"{{ {{name}}", u"{{ {{name}}"},    // the leftmost run wins: it names " {{name"
        {u"{{na\nme}} {{name}}", u"{{na\nme}} Ann"},
        {u"{{name}", u"{{name}"},
        {u"{name}", u"{name}"},
        {u"x{{name}}y\n{{app}}", u"xAnny\nvelmor"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fillPlaceholders(QString::fromUtf16(c.text), kBuiltIns), QString::fromUtf16(c.filled))
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(FillPlaceholders, CallerValuesWinAndReplacementsAreNotScannedAgain)
{
    // The value is itself a placeholder that the built-ins could fill. It must come out as
    // written, so replaced text may not be fed back into the search.
    const PlaceholderValues args{{QStringLiteral("name"), QStringLiteral("{{app}}")}};
    EXPECT_EQ(fillPlaceholders(QStringLiteral("{{name}} {{app}}"), kBuiltIns, args), QStringLiteral("{{app}} velmor"));
    // An absent text stays absent instead of turning into an empty one.
    EXPECT_FALSE(fillPlaceholders(std::optional<QString>(), kBuiltIns).has_value());
    EXPECT_EQ(fillPlaceholders(std::optional<QString>(QStringLiteral("{{name}}")), kBuiltIns), QStringLiteral("Ann"));

    // Values that are not strings are filled in as their JSON text. A null counts as a value here
    // and gives "null"; it does not leave the run unfilled.
    const Json jsonArgs = Json::parse(R"({"code": 503, "phrase": null, "ok": true})");
    EXPECT_EQ(fillPlaceholders(QStringLiteral("{{code}}/{{phrase}}/{{ok}}"), {}, placeholderValuesFromJson(jsonArgs)),
              QStringLiteral("503/null/true"));
}

TEST(FillPlaceholders, AgreesWithItsPatternDefinitionOnRandomTexts)
{
    // Both brace groups are greedy and the middle is lazy, so surplus braces belong to the run and
    // end up in the name.
    const EcmaPattern pattern(QStringLiteral("{{2,}.*?}{2,}"));
    ASSERT_TRUE(pattern.isValid());
    // Repeated characters act as weights: five of the nine are braces, which makes complete runs
    // frequent. The line break tests that no run crosses it.
    const QString alphabet = QStringLiteral("{{}}a{n\n ");
    std::mt19937 random(11);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    // These names come from edge cases: "{{{a}}" has 6 characters and leaves "{a", and "{{}}"
    // leaves an empty name.
    const PlaceholderValues values{{QStringLiteral("a"), QStringLiteral("<A>")},
                                   {QStringLiteral("{a"), QStringLiteral("<{A>")},
                                   {QString(), QStringLiteral("<>")}};
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int k = length(random); k > 0; --k)
            text += alphabet[pick(random)];
        const QString expected = pattern.replaceAll(text, [&](const QRegularExpressionMatch& m) {
            const QString whole = m.captured(0);
            // The pattern needs two braces on each side, so a match has at least 4 characters and
            // the length never goes below zero.
            const QString name = whole.mid(2, whole.size() - 4);
            // The lookup asks for presence first, because an unknown name must give back the whole
            // run and not an empty value.
            return values.contains(name) ? values.value(name) : whole;
        });
        // An assertion ends the test at the first difference, so one mistake does not print
        // thousands of texts.
        ASSERT_EQ(fillPlaceholders(text, values), expected) << text.toStdString();
    }
}

TEST(WildcardMatch, MatchesTheWholeTextCaseSensitively)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool matches;
    };
    // A question mark stands for one UTF-16 unit, so U+1F600, a surrogate pair, needs two of them.
    // Neither wildcard matches a line break, though a line break written in the pattern matches
    // itself. Characters special to regular expressions are plain text here.
    const Case cases[] = {
        {u"store_*", u"store_mac", true},   {u"store_*", u"store_", true},       {u"store_*", u"xstore_mac", false},
        {u"*", u"", true},                  {u"*", u"anything", true},          {u"?", u"", false},
        {u"?", u"a", true},                 {u"?", u"ab", false},               {u"a?c", u"abc", true},
        {u"a.c", u"abc", false},            {u"a.c", u"a.c", true},             {u"*.example.com", u"www.example.com", true},
        {u"*.example.com", u"example.com", false}, {u"a*b*c", u"aXbYc", true}, {u"a*b*c", u"aXbY", false},
        {u"a**b", u"ab", true},             {u"ABC", u"abc", false},            {u"abc", u"abc", true},
        {u"abc", u"abcd", false},           {u"", u"", true},                   {u"", u"a", false},
        {u"[a]", u"[a]", true},             {u"(x|y)+", u"(x|y)+", true},       {u"^a$", u"^a$", true},
        {u"*", u"a\nb", false},             {u"a?b", u"a\nb", false},           {u"a\nb", u"a\nb", true},
        {u"?", u"\U0001F600", false},       {u"??", u"\U0001F600", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardMatch(QString::fromUtf16(c.pattern), QString::fromUtf16(c.text)), c.matches)
            << QString::fromUtf16(c.pattern).toStdString() << " / " << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(WildcardMatch, AgreesWithTheEscapedPatternOnRandomTexts)
{
    const QString alphabet = QStringLiteral("ab*?.\n");
    std::mt19937 random(5);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    // Both strings are drawn from the one generator, so the order of the calls decides which texts
    // a round gets.
    const auto make = [&] {
        QString s;
        for (int k = length(random); k > 0; --k)
            s += alphabet[pick(random)];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString wildcard = make();
        QString text = make();
        text.remove(u'*'); // texts may hold any character; keep them short of the wildcards
        // The anchors turn a search into a match of the whole text. The wildcard "a?.*" becomes
        // "^a.\..*$": only the two wildcards gain a meaning, and the dot is escaped.
        QString regex = QStringLiteral("^");
        for (const QChar c : wildcard) {
            if (c == u'*')
                regex += QStringLiteral(".*");
            else if (c == u'?')
                regex += QLatin1Char('.');
            else
                regex += QRegularExpression::escape(QString(c));
        }
        regex += QLatin1Char('$');
        const EcmaPattern reference(regex);
        ASSERT_TRUE(reference.isValid()) << regex.toStdString();
        ASSERT_EQ(wildcardMatch(wildcard, text), reference.hasMatch(text))
            << wildcard.toStdString() << " / " << text.toStdString();
    }
}

} // namespace
} // namespace velmor::app
