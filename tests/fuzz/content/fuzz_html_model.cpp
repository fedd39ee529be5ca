// Server HTML to the block model the view draws, with the house style table of either
// brand (the first byte picks it; the rest is the HTML). Nothing may crash, and the tree
// must hold only what the view is meant to get: runs whose rich text is made of our own
// span, link and line-break tags alone, pictures with an http(s) or data: source (the
// network flag set for http(s) only), tables within their bounds of cells, and a depth the
// builder's bound keeps small. The parser's own tree stays within the nesting bound, give
// or take what it adds itself, and within the bounds on attributes.
#include "app/foundation/text/html_parse.h"
#include "app/shell/html/html_model.h"
#include "app/shell/html/html_style.h"
#include "app/shell/style/brand_style.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace velmor::app;

const HtmlStyleMap& styles(bool brello)
{
    static const HtmlStyleMap brelloMap = buildHtmlStyleMap({}, htmlStyleColorsFor(BrelloStyle()));
    static const HtmlStyleMap zorvaneMap = buildHtmlStyleMap({}, htmlStyleColorsFor(ZorvaneStyle()));
    return brello ? brelloMap : zorvaneMap;
}

// Every "<" of the rich text opens one of the tags the builder writes.
void checkRichText(const QString& rich)
{
    static const QLatin1String allowed[] = {QLatin1String("<span style=\""), QLatin1String("</span>"),
                                            QLatin1String("<a href=\""), QLatin1String("</a>"),
                                            QLatin1String("<br/>")};
    for (qsizetype at = rich.indexOf(QLatin1Char('<')); at >= 0; at = rich.indexOf(QLatin1Char('<'), at + 1)) {
        const QStringView rest = QStringView(rich).mid(at);
        bool known = false;
        for (const QLatin1String& tag : allowed)
            known = known || rest.startsWith(tag);
        if (!known)
            __builtin_trap();
    }
}

void walk(const HtmlBlock& block, int depth)
{
    if (depth > 400)
        __builtin_trap();
    for (const HtmlInline& piece : block.pieces) {
        if (piece.kind == HtmlInline::Kind::Text) {
            checkRichText(piece.richText);
            continue;
        }
        const QString scheme = linkScheme(piece.src);
        const bool network = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        if ((!network && scheme != QLatin1String("data")) || piece.network != network)
            __builtin_trap();
    }
    if (block.kind == HtmlBlock::Kind::Table) {
        std::size_t cells = 0;
        for (const HtmlBlock& row : block.children) {
            if (row.children.size() > static_cast<std::size_t>(kMaxHtmlRowCells))
                __builtin_trap();
            cells += row.children.size();
        }
        if (cells > static_cast<std::size_t>(kMaxHtmlTableCells))
            __builtin_trap();
    }
    for (const HtmlBlock& child : block.children)
        walk(child, depth + 1);
}

// The tree's depth; traps when an element holds more attributes than a tag keeps, or the
// tree more than the text may.
int treeDepth(const GumboNode* root)
{
    int deepest = 0;
    unsigned int attributes = 0;
    std::vector<std::pair<const GumboNode*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        if (node->v.element.attributes.length > static_cast<unsigned int>(kMaxHtmlAttributesPerElement))
            __builtin_trap();
        attributes += node->v.element.attributes.length;
        if (attributes > static_cast<unsigned int>(kMaxHtmlAttributes))
            __builtin_trap();
        const GumboVector& children = node->v.element.children;
        for (unsigned int i = 0; i < children.length; ++i)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const HtmlBlock body = buildHtmlBlocks(html, styles((data[0] & 1) != 0));
    if (body.kind != HtmlBlock::Kind::Box)
        __builtin_trap();
    walk(body, 0);
    const BoundedHtmlParse parsed(html);
    if (parsed.root() && treeDepth(parsed.root()) > 3 * kMaxHtmlNesting + 16)
        __builtin_trap();
    return 0;
}
