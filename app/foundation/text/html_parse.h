#pragma once
// Server HTML read with the HTML parser under bounds, so that no text can make a reader
// slow, large or deep: the text is cut at kMaxHtmlBytes; start tags that would open
// elements past kMaxHtmlNesting levels are taken out before the parser sees them (their
// text and everything else stays); the parser records no errors; and the tree lives in an
// arena of its own that is freed at once, without walking it.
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
