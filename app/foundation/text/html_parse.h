#pragma once
// Server HTML read with the HTML parser under bounds, so that no text can make a reader
// slow, large or deep: the text is cut at kMaxHtmlBytes; start tags that would open
// elements past kMaxHtmlNesting levels are taken out before the parser sees them (their
// text and everything else stays); the text ends before the tag or comment that would pass
// kMaxHtmlNodes; a tag keeps at most kMaxHtmlAttributesPerElement attributes and the text
// kMaxHtmlAttributes in all, and all html tags together, like all body tags, one tag's
// share (the parser's checks of an element's attributes against each other, and its merge
// of every html and body tag into the first, take time in their square); the parser records no errors; and the tree lives in an arena of its own that
// is freed at once, without walking it.
//
// Server HTML is read under bounds too (`BoundedHtmlParse`, `app/foundation/text/html_parse.h`, for
// the text reader and the HTML view alike): the text is cut at 2 MiB; a pass over it before the
// parser takes out the start tags that would open elements past 96 levels (it reads the nesting as
// the parser would, and where unsure deeper), and puts in the end tags of inline elements that
// another element's end would close, which the parser would otherwise open again at every later
// text; the same pass ends the text before the start tag or comment past 10,000, cuts every tag to
// 64 attributes and the text to 10,000 in all (all html tags together, like all body tags, keep one
// tag's 64, since the parser merges each into the first), so that the parser's checks of an
// element's attributes against each other stay small; the parser records no errors; and its tree
// lives in an arena freed at once.
#include <QByteArray>
#include <QString>

#include <gumbo.h>

#include <memory>

namespace velmor::app {

// The most of a text the readers parse, in UTF-8 bytes.
inline constexpr qsizetype kMaxHtmlBytes = 2 * 1024 * 1024;
// The most levels of elements the parser is let to open (give or take the few it adds of
// its own: table sections, and the inline elements it opens again).
inline constexpr int kMaxHtmlNesting = 96;
// The most start tags and comments the parser is given.
inline constexpr int kMaxHtmlNodes = 10000;
// The most attributes one tag keeps, and all the tags of a text together.
inline constexpr int kMaxHtmlAttributesPerElement = 64;
inline constexpr int kMaxHtmlAttributes = 10000;

struct HtmlMarkupBounds {
    int nesting = kMaxHtmlNesting;
    int nodes = kMaxHtmlNodes;
    int attributesPerElement = kMaxHtmlAttributesPerElement;
    int attributes = kMaxHtmlAttributes;
};

// The text as the parser is given it: past the nesting bound as boundHtmlNesting has it,
// ended before the tag or comment past `nodes`, every tag's attributes past its share cut
// (end tags keep none; all html tags together keep one tag's share, and so do all body
// tags). A text within the bounds whose end tags carry no attributes comes back unchanged.
[[nodiscard]] QByteArray boundHtmlMarkup(const QByteArray& utf8, const HtmlMarkupBounds& bounds = {});

// The text with the start tags taken out that would open elements past `maxNesting`
// levels, reading the nesting as the parser would and, where unsure, deeper than it.
// A text within the bound comes back unchanged.
[[nodiscard]] QByteArray boundHtmlNesting(const QByteArray& utf8, int maxNesting = kMaxHtmlNesting);

class BoundedHtmlParse {
public:
    explicit BoundedHtmlParse(const QString& html);
    ~BoundedHtmlParse();
    BoundedHtmlParse(const BoundedHtmlParse&) = delete;
    BoundedHtmlParse& operator=(const BoundedHtmlParse&) = delete;

    // The html element; null when the parser gave nothing.
    [[nodiscard]] const GumboNode* root() const;
    // The body element; null when there is none.
    [[nodiscard]] const GumboNode* body() const;

private:
    class Arena;
    std::unique_ptr<Arena> m_arena;
    QByteArray m_text;
    GumboOutput* m_output = nullptr;
};

} // namespace velmor::app
