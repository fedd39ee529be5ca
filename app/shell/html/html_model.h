#pragma once
// Server HTML as a tree of blocks the view draws: boxes with their style, runs of inline
// markup (as the toolkit's rich text, with images in the line), and tables. Scripts,
// frames, forms and every attribute but the few read here are dropped on the way.
#include "app/shell/html/html_style.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

namespace velmor::app {

// The most a data: image may carry, decoded.
inline constexpr qsizetype kMaxInlineImageBytes = 8 * 1024 * 1024;
// The font size of the body when no style sets one.
inline constexpr double kHtmlBaseFontPx = 14.0;
// The most cells a table row shows, and a table in all; the rows past it are left out.
inline constexpr int kMaxHtmlRowCells = 16;
inline constexpr int kMaxHtmlTableCells = 2000;
// A run holds about this many characters of text at most: a longer text goes on in the
// next run, so that no one item lays out more than that at once. Elements nested deeper
// than the view draws keep their text, flattened into the box they are in.
inline constexpr qsizetype kHtmlRunPartChars = 4096;
// A picture's share of a run, in characters: a run holds at most 32 pictures.
inline constexpr qsizetype kHtmlRunPictureChars = kHtmlRunPartChars / 32;
// The most rich text (markup and all) a run takes before its text goes on in the next run:
// a text of many small elements is as much work to lay out as a longer plain one.
inline constexpr qsizetype kHtmlRunMarkupChars = 16 * 1024;

struct HtmlInline {
    enum class Kind { Text, Image };
    Kind kind = Kind::Text;
    // Text: the toolkit's rich text of the piece (escaped; b, i, u, a, span and br only).
    QString richText;
    // Image: an http(s) or data: source and the size the element asks for (-1: its own).
    QString src;
    bool network = false;
    double width = -1;
    double height = -1;
    // Image: the target of the link around it; empty outside a link.
    QString href;
};

// A block and everything under it take their lists from one memory resource: the tree a
// view shows is built in an arena of its own (buildHtmlBlockTree) and freed with it at once.
struct HtmlBlock {
    using allocator_type = std::pmr::polymorphic_allocator<std::byte>;

    HtmlBlock() = default;
    explicit HtmlBlock(const allocator_type& allocator) : pieces(allocator), children(allocator) {}
    HtmlBlock(const HtmlBlock&) = default;
    HtmlBlock(HtmlBlock&&) noexcept = default;
    HtmlBlock(const HtmlBlock& other, const allocator_type& allocator);
    HtmlBlock(HtmlBlock&& other, const allocator_type& allocator);
    HtmlBlock& operator=(const HtmlBlock&) = default;
    HtmlBlock& operator=(HtmlBlock&&) = default;
    ~HtmlBlock() = default;

    enum class Kind { Box, Run, Table, Row };
    Kind kind = Kind::Box;
    QString tag;
    // Box (also every table cell).
    QColor background;
    QColor borderColor;
    double borderWidth = 0;
    double margin[4] = {0, 0, 0, 0};   // top, right, bottom, left
    double padding[4] = {0, 0, 0, 0};
    // The text of runs inside.
    QColor color;
    double fontPx = kHtmlBaseFontPx;
    double lineHeight = 1.0;
    CssTextAlign align = CssTextAlign::Left;
    // Run.
    std::pmr::vector<HtmlInline> pieces;
    // Box: blocks and runs; Table: rows; Row: cells (boxes).
    std::pmr::vector<HtmlBlock> children;
};

// The body of the document as a box; an empty text gives an empty box.
[[nodiscard]] HtmlBlock buildHtmlBlocks(const QString& html, const HtmlStyleMap& styles);
// The same tree, built in an arena that lives as long as the tree does.
[[nodiscard]] std::shared_ptr<const HtmlBlock> buildHtmlBlockTree(const QString& html, const HtmlStyleMap& styles);

// The names the view knows a block's kind ("box", "run", "table", "row") and alignment
// ("left", "center", "right") by.
[[nodiscard]] const QString& htmlBlockKindName(HtmlBlock::Kind kind);
[[nodiscard]] const QString& htmlAlignName(CssTextAlign align);
// A table's most cells in one row; 0 for any other block.
[[nodiscard]] int htmlTableColumns(const HtmlBlock& block);

// The scheme of a link or source, lower case; empty when there is none.
[[nodiscard]] QString linkScheme(const QString& link);

} // namespace velmor::app
