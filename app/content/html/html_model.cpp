/*
 * Turns HTML text into a tree of styled blocks, and that tree into nested variant maps for a view.
 * Gumbo parses the text; Builder then walks the nodes recursively, passing an inherited text state
 * and a chain of element references down, and appends each finished block to the box around it.
 * Text and pictures gather in one open run shared by the whole walk, so it must be flushed into
 * its box before another block starts or the box ends, or content would land in the wrong place.
 */
#include "app/content/html/html_model.h"

#include <gumbo.h>

#include <QSet>
#include <QVariantMap>

namespace velmor::app {

namespace {

// Elements skipped together with their content, so that the source of a script or style sheet does
// not appear as text. Entries must be lower case, as tagName returns them.
const QSet<QString>& droppedTags()
{
    static const QSet<QString> tags{
        QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("iframe"), QStringLiteral("frame"),
        QStringLiteral("frameset"), QStringLiteral("form"), QStringLiteral("input"), QStringLiteral("button"),
        QStringLiteral("select"), QStringLiteral("textarea"), QStringLiteral("object"), QStringLiteral("embed"),
        QStringLiteral("noscript"), QStringLiteral("template"), QStringLiteral("head"), QStringLiteral("title"),
        QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("svg"), QStringLiteral("math"),
        QStringLiteral("canvas"), QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("applet"),
    };
    return tags;
}

// Elements that get a box of their own. A tag that is neither listed here nor handled by name in
// element() counts as inline, unknown tags included, and its text joins the run of the surrounding
// box.
const QSet<QString>& blockTags()
{
    static const QSet<QString> tags{
        QStringLiteral("html"), QStringLiteral("body"), QStringLiteral("p"), QStringLiteral("div"),
        QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("h1"),
        QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("blockquote"), QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"), QStringLiteral("footer"), QStringLiteral("nav"), QStringLiteral("aside"),
        QStringLiteral("main"), QStringLiteral("center"), QStringLiteral("pre"), QStringLiteral("figure"),
        QStringLiteral("figcaption"), QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("dd"),
        QStringLiteral("hr"), QStringLiteral("address"), QStringLiteral("details"), QStringLiteral("summary"),
    };
    return tags;
}

// An absent attribute gives a null string, which reads as empty. The value is copied, so it does
// not depend on the Gumbo tree afterwards.
QString attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

QString tagName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    // Gumbo gives all tags it does not know the same enum value, so the name is cut out of the
    // source text. The call narrows the piece to the bare name, without brackets and attributes;
    // My-Tag then reads "my-tag". The piece points into the parsed buffer, which must still exist
    // here.
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, static_cast<qsizetype>(piece.length)).toLower();
}

// The text style inherited down the tree.
struct TextState {
    // Invalid until a style sets it; QColor names an invalid colour as black, so such text is
    // written with #000000.
    QColor color;
    double fontPx = kHtmlBaseFontPx;
    double lineHeight = 1.0;
    CssTextAlign align = CssTextAlign::Left;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString href;
    bool inLink = false;
};

double side(const std::optional<CssLength>& length, double fontPx)
{
    return length ? length->pixels(fontPx) : 0.0;
}

// Headings and strong text are bold, lists are indented and paragraphs spaced, as any
// page's default look has them; the house table then sets its own rules over these.
HtmlStyle defaultStyleOf(const QString& tag)
{
    HtmlStyle style;
    // Matches h1 to h6 exactly: "hr" fails the digit test and "header" the length test.
    if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6')
        style.bold = true;
    if (tag == QLatin1String("b") || tag == QLatin1String("strong") || tag == QLatin1String("th"))
        style.bold = true;
    if (tag == QLatin1String("p") || tag == QLatin1String("ul") || tag == QLatin1String("ol")
        || tag == QLatin1String("blockquote")) {
        style.margin.top = CssLength{1, true};
        style.margin.bottom = CssLength{1, true};
    }
    if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
        style.padding.left = CssLength{40};
    return style;
}

// An opaque colour becomes "#rrggbb". Any other needs the rgba form, with alpha as a fraction: red
// with alpha 128 gives 255, 0, 0 and about 0.5.
QString cssColor(const QColor& color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb)
                                : QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green())
                                      .arg(color.blue()).arg(color.alphaF());
}

// Serves one walk over one document, since the open run and the list counters belong to that walk.
// The style table is held by reference and must outlive the builder.
class Builder {
public:
    explicit Builder(const HtmlStyleMap& styles) : m_styles(styles) {}

    // A tree without a body still gives a styled body box, only without children, and so does a
    // body that its style hides.
    HtmlBlock body(const GumboNode* root)
    {
        const GumboNode* bodyNode = findBody(root);
        HtmlBlock block;
        block.tag = QStringLiteral("body");
        TextState state;
        // A bare html element heads the ancestor chain, without any classes the page gave it. The
        // references point to one another on the stack, so the chain is valid only while the walk
        // is below them.
        HtmlElementRef html{QStringLiteral("html"), {}, nullptr};
        const HtmlElementRef* parent = &html;
        QStringList classes;
        QString styleAttribute;
        if (bodyNode) {
            classes = attribute(bodyNode->v.element, "class").split(u' ', Qt::SkipEmptyParts);
            styleAttribute = attribute(bodyNode->v.element, "style");
        }
        HtmlElementRef self{QStringLiteral("body"), classes, parent};
        const HtmlStyle style = cascadeStyle(m_styles, self, styleAttribute);
        applyBox(block, style, state);
        if (bodyNode && !style.hidden.value_or(false))
            children(bodyNode, block, state, &self);
        // Inline content at the end of the page has no later block to close its run, so it is
        // closed here.
        flush(block);
        return block;
    }

private:
    // Searches depth first, so the first body in document order wins. The node type is tested
    // before v.element is read, because v is a union whose valid member depends on that type.
    static const GumboNode* findBody(const GumboNode* node)
    {
        if (!node || node->type != GUMBO_NODE_ELEMENT)
            return nullptr;
        if (node->v.element.tag == GUMBO_TAG_BODY)
            return node;
        const GumboVector& kids = node->v.element.children;
        for (unsigned int i = 0; i < kids.length; ++i) {
            if (const GumboNode* found = findBody(static_cast<const GumboNode*>(kids.data[i])))
                return found;
        }
        return nullptr;
    }

    // The computed text state and box of an element; false when it is not shown.
    void applyBox(HtmlBlock& block, const HtmlStyle& style, TextState& state)
    {
        // Keeps the parent's size before it is overwritten: the font size is resolved against the
        // parent's, but the margins and paddings below against the element's own new size. The
        // font size must therefore be settled first. The clamp stops nested sizes from shrinking
        // below 1 px or growing past 400 px.
        const double parentFont = state.fontPx;
        if (style.fontSize)
            state.fontPx = std::clamp(style.fontSize->pixels(parentFont), 1.0, 400.0);
        if (style.color)
            state.color = *style.color;
        if (style.lineHeight)
            state.lineHeight = *style.lineHeight;
        if (style.textAlign)
            state.align = *style.textAlign;
        if (style.bold)
            state.bold = *style.bold;
        // Background, border, margin and padding go to this block alone and not into the state, so
        // children do not inherit them as they do colour, font size, line height, alignment and
        // weight.
        if (style.background)
            block.background = *style.background;
        if (style.borderColor)
            block.borderColor = *style.borderColor;
        block.borderWidth = style.borderWidth.value_or(0.0);
        // Both arrays run top, right, bottom, left; edges() passes the four values on in this
        // order, so a change here changes what the view receives.
        const std::optional<CssLength>* margins[4] = {&style.margin.top, &style.margin.right, &style.margin.bottom,
                                                      &style.margin.left};
        const std::optional<CssLength>* paddings[4] = {&style.padding.top, &style.padding.right, &style.padding.bottom,
                                                       &style.padding.left};
        for (int i = 0; i < 4; ++i) {
            block.margin[i] = side(*margins[i], state.fontPx);
            block.padding[i] = side(*paddings[i], state.fontPx);
        }
        block.color = state.color;
        block.fontPx = state.fontPx;
        block.lineHeight = state.lineHeight;
        block.align = state.align;
    }

    HtmlStyle styleOf(const QString& tag, const GumboElement& element, const HtmlElementRef& self)
    {
        HtmlStyle style = defaultStyleOf(tag);
        style.mergeFrom(cascadeStyle(m_styles, self, attribute(element, "style")));
        return style;
    }

    // Returns the open run, starting one if needed; m_run is open exactly while its kind is Run.
    // The base look is copied from the box at that moment, so applyBox must already have filled
    // the box. Inline styles are carried by the markup of the pieces instead.
    HtmlBlock& run(HtmlBlock& box)
    {
        if (m_run.kind != HtmlBlock::Kind::Run) {
            m_run = HtmlBlock{};
            m_run.kind = HtmlBlock::Kind::Run;
            m_run.color = box.color;
            m_run.fontPx = box.fontPx;
            m_run.lineHeight = box.lineHeight;
            m_run.align = box.align;
        }
        return m_run;
    }

    // Neighbouring texts share one piece and a picture ends it: plain text, bold text, a picture
    // and more text make three pieces. The argument is taken as finished markup, so page text must
    // be escaped before it gets here.
    void appendText(HtmlBlock& box, const QString& html)
    {
        HtmlBlock& current = run(box);
        if (current.pieces.empty() || current.pieces.back().kind != HtmlInline::Kind::Text)
            current.pieces.push_back(HtmlInline{});
        current.pieces.back().richText += html;
    }

    // Ends the open run of `box`, dropping it when it holds only white space.
    void flush(HtmlBlock& box)
    {
        if (m_run.kind != HtmlBlock::Kind::Run)
            return;
        bool visible = false;
        for (const HtmlInline& piece : m_run.pieces) {
            if (piece.kind == HtmlInline::Kind::Image || !piece.richText.trimmed().isEmpty())
                visible = true;
        }
        if (visible)
            box.children.push_back(std::move(m_run));
        // Reset whether or not the run was kept: the kind marks a run as open, and a moved-from
        // block may still say Run.
        m_run = HtmlBlock{};
    }

    // Collapses white space as a web page does, then wraps the text in markup that carries its
    // full style. A lone space is dropped when no run is open, so the indentation between block
    // tags creates no run, but it is kept inside a run, where it separates two inline elements.
    void text(const QString& raw, HtmlBlock& box, const TextState& state)
    {
        QString collapsed = raw;
        collapsed.replace(u'\n', u' ').replace(u'\t', u' ').replace(u'\r', u' ');
        // One replacement is not enough: five spaces become three, then two, then one.
        while (collapsed.contains(QLatin1String("  ")))
            collapsed.replace(QLatin1String("  "), QLatin1String(" "));
        if (collapsed.isEmpty() || (collapsed == QLatin1String(" ") && m_run.kind != HtmlBlock::Kind::Run))
            return;
        QString styleText = QStringLiteral("color:%1;font-size:%2px;").arg(cssColor(state.color)).arg(state.fontPx);
        if (state.bold)
            styleText += QStringLiteral("font-weight:bold;");
        if (state.italic)
            styleText += QStringLiteral("font-style:italic;");
        // Written out in both cases, because Qt's rich text underlines links by default.
        styleText += state.underline ? QStringLiteral("text-decoration:underline;") : QStringLiteral("text-decoration:none;");
        // Passing both values in one arg call fills the places together, so a "%1" in the page's
        // own text is not taken for a placeholder. Escaping keeps that text from being read as
        // markup.
        QString piece = QStringLiteral("<span style=\"%1\">%2</span>").arg(styleText, collapsed.toHtmlEscaped());
        if (state.inLink)
            piece = QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>").arg(state.href.toHtmlEscaped(), styleText, piece);
        appendText(box, piece);
    }

    // Keeps pictures with an http or https address and inline data:image/ ones. A relative address
    // has no scheme and is dropped, as no base address is known here to resolve it.
    void image(const GumboElement& element, HtmlBlock& box)
    {
        const QString src = attribute(element, "src").trimmed();
        const QString scheme = linkScheme(src);
        HtmlInline piece;
        piece.kind = HtmlInline::Kind::Image;
        piece.src = src;
        piece.network = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        // The limit is in bytes but the address is measured in characters, so it is converted: 3
        // bytes take 4 characters, and a limit of 300 bytes would allow 300 / 3 * 4 + 256 = 656.
        // The extra 256 gives slack for the prefix, which src.size() counts too.
        if (scheme == QLatin1String("data")) {
            // Base64 grows the bytes by a third.
            if (src.size() > kMaxInlineImageBytes / 3 * 4 + 256 || !src.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
                return;
        } else if (!piece.network) {
            return;
        }
        // Only a plain number above 0 and below 10000 is taken: "120" sets the width, while "50%"
        // and "120px" fail to parse and leave the default.
        bool ok = false;
        const double width = attribute(element, "width").toDouble(&ok);
        if (ok && width > 0 && width < 10000)
            piece.width = width;
        const double height = attribute(element, "height").toDouble(&ok);
        if (ok && height > 0 && height < 10000)
            piece.height = height;
        run(box).pieces.push_back(std::move(piece));
    }

    // Puts the rows of all sections straight into the table, in source order. The HTML parser
    // wraps bare rows in a tbody, so the recursive call is the usual path; the section still
    // appears in the ancestor chain of its rows. Other children, such as a caption, are skipped.
    void tableRows(const GumboNode* node, HtmlBlock& table, TextState state, const HtmlElementRef* parent)
    {
        const GumboVector& kids = node->v.element.children;
        for (unsigned int i = 0; i < kids.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(kids.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT)
                continue;
            const GumboElement& element = child->v.element;
            const QString tag = tagName(element);
            HtmlElementRef self{tag, attribute(element, "class").split(u' ', Qt::SkipEmptyParts), parent};
            const HtmlStyle style = styleOf(tag, element, self);
            if (style.hidden.value_or(false))
                continue;
            if (tag == QLatin1String("tr")) {
                HtmlBlock row;
                row.kind = HtmlBlock::Kind::Row;
                row.tag = tag;
                // Each row changes a copy of the table's state and each cell a copy of the row's,
                // so a style on one does not leak into its siblings.
                TextState rowState = state;
                applyBox(row, style, rowState);
                const GumboVector& cells = element.children;
                for (unsigned int c = 0; c < cells.length; ++c) {
                    const auto* cellNode = static_cast<const GumboNode*>(cells.data[c]);
                    if (cellNode->type != GUMBO_NODE_ELEMENT)
                        continue;
                    const QString cellTag = tagName(cellNode->v.element);
                    if (cellTag != QLatin1String("td") && cellTag != QLatin1String("th"))
                        continue;
                    HtmlElementRef cellRef{cellTag, attribute(cellNode->v.element, "class").split(u' ', Qt::SkipEmptyParts),
                                           &self};
                    const HtmlStyle cellStyle = styleOf(cellTag, cellNode->v.element, cellRef);
                    HtmlBlock cell;
                    cell.tag = cellTag;
                    TextState cellState = rowState;
                    applyBox(cell, cellStyle, cellState);
                    // A hidden cell is left empty but still added to the row, so that the cells
                    // after it keep their columns.
                    if (!cellStyle.hidden.value_or(false))
                        children(cellNode, cell, cellState, &cellRef);
                    // The run is shared by the whole walk, so this cell must close it before the
                    // next cell begins, or the texts of both would merge.
                    flush(cell);
                    row.children.push_back(std::move(cell));
                }
                table.children.push_back(std::move(row));
            } else if (tag == QLatin1String("thead") || tag == QLatin1String("tbody") || tag == QLatin1String("tfoot")) {
                tableRows(child, table, state, &self);
            }
        }
    }

    void element(const GumboNode* node, HtmlBlock& box, const TextState& parentState, const HtmlElementRef* parent)
    {
        const GumboElement& element = node->v.element;
        const QString tag = tagName(element);
        if (droppedTags().contains(tag) || ++m_depth > 200) {
            --m_depth;
            return;
        }
        HtmlElementRef self{tag, attribute(element, "class").split(u' ', Qt::SkipEmptyParts), parent};
        const HtmlStyle style = styleOf(tag, element, self);
        if (style.hidden.value_or(false)) {
            --m_depth;
            return;
        }
        TextState state = parentState;
        if (tag == QLatin1String("br")) {
            appendText(box, QStringLiteral("<br/>"));
        } else if (tag == QLatin1String("img")) {
            image(element, box);
        } else if (tag == QLatin1String("table")) {
            // Closes the text before the table so that document order holds: text, table, text
            // become a run, a table and a second run.
            flush(box);
            HtmlBlock block;
            block.kind = HtmlBlock::Kind::Table;
            block.tag = tag;
            applyBox(block, style, state);
            tableRows(node, block, state, &self);
            if (!block.children.empty())
                box.children.push_back(std::move(block));
        } else if (blockTags().contains(tag)) {
            flush(box);
            HtmlBlock block;
            block.tag = tag;
            applyBox(block, style, state);
            if (tag == QLatin1String("li")) {
                // Only the direct parent decides: an item wrapped in another element inside an ol
                // gets a bullet. The counter is raised before it is read, so the first item after
                // the reset to 0 shows "1.".
                const bool ordered = parent && parent->tag == QLatin1String("ol");
                const QString marker = ordered ? QString::number(++m_listCounters[parent]) + u'.' : QStringLiteral("\u2022");
                // Opens the item's own run, so inline text that follows stands on the same line as
                // the marker. It also gives an item without content a child, which keeps it from
                // being dropped below.
                text(marker + u' ', block, state);
            }
            // The key is the address of a stack object, which a later list may reuse, so the count
            // is set to zero here, before the items are visited. A nested list has its own key,
            // and the outer numbering goes on after it.
            if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
                m_listCounters[&self] = 0;
            children(node, block, state, &self);
            flush(block);
            // Tested after the flush, or a paragraph holding only text would still look empty. A
            // box without children stays only if it has something to draw: a background, a border
            // or the line of an hr.
            if (!block.children.empty() || block.background.isValid() || block.borderWidth > 0
                || tag == QLatin1String("hr"))
                box.children.push_back(std::move(block));
        } else {
            // Inline markup: the text style goes down, the box style is not drawn.
            const double parentFont = state.fontPx;
            if (style.fontSize)
                state.fontPx = std::clamp(style.fontSize->pixels(parentFont), 1.0, 400.0);
            if (style.color)
                state.color = *style.color;
            if (style.bold)
                state.bold = *style.bold;
            // Italic and underline come from the tags alone; once set they hold for everything
            // nested inside, since no style read here clears them.
            if (tag == QLatin1String("i") || tag == QLatin1String("em"))
                state.italic = true;
            if (tag == QLatin1String("u"))
                state.underline = true;
            if (tag == QLatin1String("a")) {
                state.inLink = true;
                state.href = attribute(element, "href").trimmed();
            }
            // Inline markup has no box, so the surrounding one is passed on. A block inside a link
            // thus closes the open run and lands in that same box, still with the link's text
            // state.
            children(node, box, state, &self);
        }
        --m_depth;
    }

    void children(const GumboNode* node, HtmlBlock& box, const TextState& state, const HtmlElementRef* self)
    {
        const GumboVector& kids = node->v.element.children;
        for (unsigned int i = 0; i < kids.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(kids.data[i]);
            // Each group of node types shares one member of the union: v.element for elements and
            // templates, v.text for the rest. White-space nodes must be passed on, since the gap
            // between two inline elements is one. Comments fall to the default and are left out.
            switch (child->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                element(child, box, state, self);
                break;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                text(QString::fromUtf8(child->v.text.text), box, state);
                break;
            default:
                break;
            }
        }
    }

    const HtmlStyleMap& m_styles;
    HtmlBlock m_run;
    int m_depth = 0;
    std::map<const HtmlElementRef*, int> m_listCounters;
};

QVariantList edges(const double (&values)[4])
{
    return {values[0], values[1], values[2], values[3]};
}

QString alignName(CssTextAlign align)
{
    switch (align) {
    case CssTextAlign::Center: return QStringLiteral("center");
    case CssTextAlign::Right: return QStringLiteral("right");
    case CssTextAlign::Left: break;
    }
    return QStringLiteral("left");
}

QString kindName(HtmlBlock::Kind kind)
{
    switch (kind) {
    case HtmlBlock::Kind::Run: return QStringLiteral("run");
    case HtmlBlock::Kind::Table: return QStringLiteral("table");
    case HtmlBlock::Kind::Row: return QStringLiteral("row");
    case HtmlBlock::Kind::Box: break;
    }
    return QStringLiteral("box");
}

} // namespace

QString linkScheme(const QString& link)
{
    const QString trimmed = link.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon <= 0)
        return QString();
    QString scheme = trimmed.left(colon).toLower();
    // Browsers drop tabs and line breaks inside a scheme ("java\tscript:").
    scheme.remove(u'\t').remove(u'\n').remove(u'\r');
    for (const QChar c : scheme) {
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return QString();
    }
    return scheme;
}

// Empty input returns a bare body box without consulting the style table, and a failed parse
// returns a default block, so callers always get a block to draw.
HtmlBlock buildHtmlBlocks(const QString& html, const HtmlStyleMap& styles)
{
    Builder builder(styles);
    if (html.isEmpty()) {
        HtmlBlock empty;
        empty.tag = QStringLiteral("body");
        return empty;
    }
    // Gumbo's nodes point into this buffer, so it must stay alive until the builder has finished.
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                                   static_cast<std::size_t>(utf8.size()));
    if (!output)
        return HtmlBlock{};
    HtmlBlock body = builder.body(output->root);
    // The blocks hold their own copies of the strings, so the tree can go before they are
    // returned. It is freed with the same options it was created with, as these name the
    // allocator.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return body;
}

QVariantMap htmlBlockToVariant(const HtmlBlock& block)
{
    QVariantList pieces;
    for (const HtmlInline& piece : block.pieces) {
        if (piece.kind == HtmlInline::Kind::Text) {
            pieces.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("text")},
                                      {QStringLiteral("text"), piece.richText}});
        } else {
            pieces.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("image")},
                                      {QStringLiteral("src"), piece.src},
                                      {QStringLiteral("network"), piece.network},
                                      {QStringLiteral("width"), piece.width},
                                      {QStringLiteral("height"), piece.height}});
        }
    }
    QVariantList children;
    for (const HtmlBlock& child : block.children)
        children.append(htmlBlockToVariant(child));
    // The widest row sets the number of columns: rows of 2 and 3 cells give 3. Each cell counts as
    // one, and blocks other than tables report 0.
    int columns = 0;
    if (block.kind == HtmlBlock::Kind::Table) {
        for (const HtmlBlock& row : block.children)
            columns = std::max(columns, static_cast<int>(row.children.size()));
    }
    // An unset background or border colour is handed over as transparent, so the view receives a
    // valid colour for both.
    return QVariantMap{
        {QStringLiteral("kind"), kindName(block.kind)},
        {QStringLiteral("tag"), block.tag},
        {QStringLiteral("background"), block.background.isValid() ? QVariant(block.background) : QVariant(QColor(Qt::transparent))},
        {QStringLiteral("borderColor"), block.borderColor.isValid() ? QVariant(block.borderColor) : QVariant(QColor(Qt::transparent))},
        {QStringLiteral("borderWidth"), block.borderWidth},
        {QStringLiteral("margin"), edges(block.margin)},
        {QStringLiteral("padding"), edges(block.padding)},
        {QStringLiteral("color"), block.color},
        {QStringLiteral("fontPx"), block.fontPx},
        {QStringLiteral("lineHeight"), block.lineHeight},
        {QStringLiteral("align"), alignName(block.align)},
        {QStringLiteral("columns"), columns},
        {QStringLiteral("pieces"), pieces},
        {QStringLiteral("children"), children},
    };
}

} // namespace velmor::app
