#include "app/shell/html/html_model.h"

#include "app/foundation/text/html_parse.h"
#include "app/foundation/text/page_blocks.h"

#include <QHash>
#include <QSet>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor::app {

namespace {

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

QString attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

// The tags the builder treats apart from any other.
enum class TagRole { Other, Br, Img, Table, Tr, RowGroup, Cell, Li, List, Hr, Italic, Underline, Link };

HtmlStyle defaultStyleOf(const QString& tag);

// What the builder needs of a tag, all of it derived from the tag's lower-case name.
struct TagInfo {
    QString name;
    bool dropped = false;
    bool block = false;
    TagRole role = TagRole::Other;
    HtmlStyle defaults;
};

TagInfo tagInfoOf(QString name)
{
    TagInfo info;
    info.dropped = droppedTags().contains(name);
    info.block = blockTags().contains(name);
    static const std::pair<QLatin1String, TagRole> roles[] = {
        {QLatin1String("br"), TagRole::Br},          {QLatin1String("img"), TagRole::Img},
        {QLatin1String("table"), TagRole::Table},    {QLatin1String("tr"), TagRole::Tr},
        {QLatin1String("thead"), TagRole::RowGroup}, {QLatin1String("tbody"), TagRole::RowGroup},
        {QLatin1String("tfoot"), TagRole::RowGroup}, {QLatin1String("td"), TagRole::Cell},
        {QLatin1String("th"), TagRole::Cell},        {QLatin1String("li"), TagRole::Li},
        {QLatin1String("ul"), TagRole::List},        {QLatin1String("ol"), TagRole::List},
        {QLatin1String("hr"), TagRole::Hr},          {QLatin1String("i"), TagRole::Italic},
        {QLatin1String("em"), TagRole::Italic},      {QLatin1String("u"), TagRole::Underline},
        {QLatin1String("a"), TagRole::Link},
    };
    for (const auto& [tag, role] : roles) {
        if (name == tag)
            info.role = role;
    }
    info.defaults = defaultStyleOf(name);
    info.name = std::move(name);
    return info;
}

// The parser's known tags, looked up once.
const TagInfo& knownTagInfo(GumboTag tag)
{
    static const std::vector<TagInfo> table = [] {
        std::vector<TagInfo> infos;
        infos.reserve(GUMBO_TAG_UNKNOWN);
        for (int t = 0; t < GUMBO_TAG_UNKNOWN; ++t)
            infos.push_back(tagInfoOf(QString::fromUtf8(gumbo_normalized_tagname(static_cast<GumboTag>(t)))));
        return infos;
    }();
    return table[static_cast<std::size_t>(tag)];
}

// The element's tag; an unknown tag is looked up into `scratch`.
const TagInfo& tagOf(const GumboElement& element, TagInfo& scratch)
{
    if (element.tag < GUMBO_TAG_UNKNOWN)
        return knownTagInfo(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    scratch = tagInfoOf(QString::fromUtf8(piece.data, static_cast<qsizetype>(piece.length)).toLower());
    return scratch;
}

// The text style inherited down the tree.
struct TextState {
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
    if (tag == QLatin1String("hr")) {
        // A thin grey rule with half a line of room on either side.
        style.background = QColor(0xCC, 0xCC, 0xCC);
        style.padding.top = CssLength{1};
        style.margin.top = CssLength{0.5, true};
        style.margin.bottom = CssLength{0.5, true};
    }
    return style;
}

QString cssColor(const QColor& color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb)
                                : QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green())
                                      .arg(color.blue()).arg(color.alphaF());
}

// Elements nested deeper are not drawn as elements: their text goes on, without their own
// look, in the box they are in. Below the parser's bound, so that the view flattens what
// is deep before the parser's bound would.
constexpr int kMaxShownNesting = kMaxHtmlNesting * 2 / 3;

class Builder {
public:
    Builder(const HtmlStyleMap& styles, HtmlBlock::allocator_type allocator)
        : m_styles(styles), m_allocator(allocator), m_run(allocator)
    {
    }

    HtmlBlock body(const GumboNode* bodyNode)
    {
        HtmlBlock block(m_allocator);
        block.tag = knownTagInfo(GUMBO_TAG_BODY).name;
        TextState state;
        Scope html{{knownTagInfo(GUMBO_TAG_HTML).name, {}, nullptr}, 0};
        html.signature = signatureOf(html.ref, -1, GUMBO_TAG_HTML, 0);
        const Classes* classes = &noClasses();
        QString styleAttribute;
        if (bodyNode) {
            classes = &classesOf(bodyNode->v.element);
            styleAttribute = attribute(bodyNode->v.element, "style");
        }
        Scope self{{block.tag, classes->list, &html.ref}, 0};
        self.signature = signatureOf(self.ref, html.signature, GUMBO_TAG_BODY, classes->id);
        HtmlStyle style = m_cascades[static_cast<std::size_t>(self.signature)];
        if (!styleAttribute.isEmpty())
            style.mergeFrom(parseCssDeclarations(styleAttribute));
        applyBox(block, style, state);
        if (bodyNode && !style.hidden.value_or(false))
            children(bodyNode, block, state, &self);
        flush(block);
        return block;
    }

private:
    // The computed text state and box of an element; false when it is not shown.
    void applyBox(HtmlBlock& block, const HtmlStyle& style, TextState& state)
    {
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
        if (style.background)
            block.background = *style.background;
        if (style.borderColor)
            block.borderColor = *style.borderColor;
        block.borderWidth = style.borderWidth.value_or(0.0);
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

    // An element in the walk: what selectors are matched against, and the signature of
    // its chain of tags and classes up to the root, which alone decides what they match.
    struct Scope {
        HtmlElementRef ref;
        int signature = 0;
    };

    // The classes of one class attribute text; id 0 is the empty list.
    struct Classes {
        QStringList list;
        int id = 0;
    };

    static const Classes& noClasses()
    {
        static const Classes none;
        return none;
    }

    // The element's scope below `parent`.
    Scope scopeOf(const TagInfo& tag, const GumboElement& element, const Scope& parent)
    {
        const Classes& classes = classesOf(element);
        Scope self{{tag.name, classes.list, &parent.ref}, 0};
        int tagKey = static_cast<int>(element.tag);
        if (element.tag >= GUMBO_TAG_UNKNOWN) {
            auto known = m_unknownTags.constFind(tag.name);
            if (known == m_unknownTags.cend())
                known = m_unknownTags.insert(tag.name, static_cast<int>(m_unknownTags.size()));
            tagKey = static_cast<int>(GUMBO_TAG_UNKNOWN) + 1 + known.value();
        }
        self.signature = signatureOf(self.ref, parent.signature, tagKey, classes.id);
        return self;
    }

    // The signature of an element whose parent has `parentSignature`; a new one is
    // cascaded once, and every element of the same chain shares its result.
    int signatureOf(const HtmlElementRef& ref, int parentSignature, int tagKey, int classesId)
    {
        const auto [found, added] =
            m_signatures.try_emplace(SignatureKey{parentSignature, tagKey, classesId}, static_cast<int>(m_cascades.size()));
        if (added)
            m_cascades.push_back(cascadeStyle(m_styles, ref));
        return found->second;
    }

    HtmlStyle styleOf(const TagInfo& tag, const GumboElement& element, const Scope& self)
    {
        HtmlStyle style = tag.defaults;
        style.mergeFrom(m_cascades[static_cast<std::size_t>(self.signature)]);
        if (const GumboAttribute* own = gumbo_get_attribute(&element.attributes, "style"); own && *own->value)
            style.mergeFrom(declarations(own->value));
        return style;
    }

    // The declarations of a style attribute, parsed once for each text the document holds.
    const HtmlStyle& declarations(const char* text)
    {
        const std::string_view key(text);
        auto found = m_declarations.find(key);
        if (found == m_declarations.end())
            found = m_declarations.emplace(key, parseCssDeclarations(QString::fromUtf8(text))).first;
        return found->second;
    }

    // The classes of an element, split once for each class attribute the document holds.
    const Classes& classesOf(const GumboElement& element)
    {
        const GumboAttribute* found = gumbo_get_attribute(&element.attributes, "class");
        if (!found || !*found->value)
            return noClasses();
        const std::string_view key(found->value);
        auto known = m_classes.find(key);
        if (known == m_classes.end()) {
            Classes classes{QString::fromUtf8(found->value).split(u' ', Qt::SkipEmptyParts),
                            static_cast<int>(m_classes.size()) + 1};
            known = m_classes.emplace(key, std::move(classes)).first;
        }
        return known->second;
    }

    HtmlBlock& run(HtmlBlock& box)
    {
        if (m_run.kind != HtmlBlock::Kind::Run) {
            m_run = HtmlBlock(m_allocator);
            m_run.kind = HtmlBlock::Kind::Run;
            m_runChars = 0;
            m_runMarkup = 0;
            m_run.color = box.color;
            m_run.fontPx = box.fontPx;
            m_run.lineHeight = box.lineHeight;
            m_run.align = box.align;
            // A list item's marker opens the first line of its content, however deep.
            if (!m_marker.isEmpty()) {
                HtmlInline marker;
                marker.richText = std::exchange(m_marker, QString());
                m_run.pieces.push_back(std::move(marker));
            }
        }
        return m_run;
    }

    // The rich text the next text of `box` is appended to.
    QString& textOf(HtmlBlock& box)
    {
        HtmlBlock& current = run(box);
        if (current.pieces.empty() || current.pieces.back().kind != HtmlInline::Kind::Text)
            current.pieces.push_back(HtmlInline{});
        return current.pieces.back().richText;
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
        m_run = HtmlBlock(m_allocator);
    }

    // The span style of text in `state`; a document's texts share a few.
    QString spanStyle(const TextState& state)
    {
        for (const SpanStyle& known : m_spanStyles) {
            if (known.color == state.color && known.fontPx == state.fontPx && known.bold == state.bold
                && known.italic == state.italic && known.underline == state.underline)
                return known.text;
        }
        QString styleText = QStringLiteral("color:%1;font-size:%2px;").arg(cssColor(state.color)).arg(state.fontPx);
        if (state.bold)
            styleText += QStringLiteral("font-weight:bold;");
        if (state.italic)
            styleText += QStringLiteral("font-style:italic;");
        styleText += state.underline ? QStringLiteral("text-decoration:underline;") : QStringLiteral("text-decoration:none;");
        if (m_spanStyles.size() >= kKeptSpanStyles)
            m_spanStyles.clear();
        m_spanStyles.push_back({state.color, state.fontPx, state.bold, state.italic, state.underline, styleText});
        return styleText;
    }

    // Tabs and line breaks become spaces, and runs of spaces one space, in place.
    static void collapseWhiteSpace(QString& text)
    {
        QChar* chars = text.data();
        qsizetype kept = 0;
        for (qsizetype i = 0, size = text.size(); i < size; ++i) {
            QChar c = chars[i];
            if (c == u'\n' || c == u'\t' || c == u'\r')
                c = u' ';
            if (c == u' ' && kept > 0 && chars[kept - 1] == u' ')
                continue;
            chars[kept++] = c;
        }
        text.truncate(kept);
    }

    // Where the first of the text's parts ends when the run has `room` characters left:
    // after its last space within the room, else at the room's end (never inside a pair).
    static qsizetype partEnd(QStringView text, qsizetype room)
    {
        if (text.size() <= room)
            return text.size();
        const qsizetype space = text.left(room).lastIndexOf(u' ');
        qsizetype end = space > 0 ? space + 1 : room;
        if (end > 0 && end < text.size() && text[end - 1].isHighSurrogate())
            --end;
        return std::max<qsizetype>(end, 1);
    }

    void text(QString collapsed, HtmlBlock& box, const TextState& state)
    {
        collapseWhiteSpace(collapsed);
        if (collapsed.isEmpty() || (collapsed.size() == 1 && collapsed[0] == u' ' && m_run.kind != HtmlBlock::Kind::Run))
            return;
        // A long text goes on in further runs, each laid out by an item of its own.
        QStringView rest(collapsed);
        while (!rest.isEmpty()) {
            if (m_run.kind == HtmlBlock::Kind::Run && m_runMarkup >= kHtmlRunMarkupChars)
                flush(box);
            const qsizetype held = m_run.kind == HtmlBlock::Kind::Run ? m_runChars : 0;
            qsizetype room = kHtmlRunPartChars - held;
            // A word that does not fit what is left of the run begins the next one.
            if (room <= 0 || (held > 0 && rest.size() > room && rest.left(room).lastIndexOf(u' ') <= 0)) {
                flush(box);
                room = kHtmlRunPartChars;
            }
            const qsizetype end = partEnd(rest, room);
            textPart(rest.left(end), box, state);
            rest = rest.mid(end);
        }
    }

    void textPart(QStringView part, HtmlBlock& box, const TextState& state)
    {
        const QString styleText = spanStyle(state);
        const QString escaped = part.toString().toHtmlEscaped();
        QString& into = textOf(box);
        const qsizetype before = into.size();
        m_runChars += part.size();
        if (state.inLink) {
            into += QLatin1String("<a href=\"");
            into += state.href.toHtmlEscaped();
            into += QLatin1String("\" style=\"");
            into += styleText;
            into += QLatin1String("\">");
        }
        into += QLatin1String("<span style=\"");
        into += styleText;
        into += QLatin1String("\">");
        into += escaped;
        into += QLatin1String("</span>");
        if (state.inLink)
            into += QLatin1String("</a>");
        m_runMarkup += into.size() - before;
    }

    void image(const GumboElement& element, HtmlBlock& box, const TextState& state)
    {
        const QString src = attribute(element, "src").trimmed();
        const QString scheme = linkScheme(src);
        HtmlInline piece;
        piece.kind = HtmlInline::Kind::Image;
        piece.src = src;
        piece.network = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        if (scheme == QLatin1String("data")) {
            // Base64 grows the bytes by a third.
            if (src.size() > kMaxInlineImageBytes / 3 * 4 + 256 || !src.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
                return;
        } else if (!piece.network) {
            return;
        }
        bool ok = false;
        const double width = attribute(element, "width").toDouble(&ok);
        if (ok && width > 0 && width < 10000)
            piece.width = width;
        const double height = attribute(element, "height").toDouble(&ok);
        if (ok && height > 0 && height < 10000)
            piece.height = height;
        if (state.inLink)
            piece.href = state.href;
        // A picture takes its share of the run, so that a long line of them goes on in
        // further runs as a long text does.
        if (m_run.kind == HtmlBlock::Kind::Run && m_runChars + kHtmlRunPictureChars > kHtmlRunPartChars)
            flush(box);
        HtmlBlock& into = run(box);
        m_runChars += kHtmlRunPictureChars;
        into.pieces.push_back(std::move(piece));
    }

    // The rows of `table`, each with at most kMaxHtmlRowCells cells, until the table holds
    // `cellsLeft` more.
    void tableRows(const GumboNode* node, HtmlBlock& table, TextState state, const Scope* parent, int& cellsLeft)
    {
        const GumboVector& kids = node->v.element.children;
        for (unsigned int i = 0; i < kids.length && cellsLeft > 0; ++i) {
            const auto* child = static_cast<const GumboNode*>(kids.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT)
                continue;
            const GumboElement& element = child->v.element;
            TagInfo scratch;
            const TagInfo& tag = tagOf(element, scratch);
            const Scope self = scopeOf(tag, element, *parent);
            const HtmlStyle style = styleOf(tag, element, self);
            if (style.hidden.value_or(false))
                continue;
            if (tag.role == TagRole::Tr) {
                HtmlBlock row(m_allocator);
                row.kind = HtmlBlock::Kind::Row;
                row.tag = tag.name;
                TextState rowState = state;
                applyBox(row, style, rowState);
                const GumboVector& cells = element.children;
                for (unsigned int c = 0; c < cells.length && cellsLeft > 0
                                         && row.children.size() < static_cast<std::size_t>(kMaxHtmlRowCells);
                     ++c) {
                    const auto* cellNode = static_cast<const GumboNode*>(cells.data[c]);
                    if (cellNode->type != GUMBO_NODE_ELEMENT)
                        continue;
                    TagInfo cellScratch;
                    const TagInfo& cellTag = tagOf(cellNode->v.element, cellScratch);
                    if (cellTag.role != TagRole::Cell)
                        continue;
                    const Scope cellRef = scopeOf(cellTag, cellNode->v.element, self);
                    const HtmlStyle cellStyle = styleOf(cellTag, cellNode->v.element, cellRef);
                    HtmlBlock cell(m_allocator);
                    cell.tag = cellTag.name;
                    TextState cellState = rowState;
                    applyBox(cell, cellStyle, cellState);
                    if (!cellStyle.hidden.value_or(false))
                        children(cellNode, cell, cellState, &cellRef);
                    flush(cell);
                    row.children.push_back(std::move(cell));
                    --cellsLeft;
                }
                table.children.push_back(std::move(row));
            } else if (tag.role == TagRole::RowGroup) {
                tableRows(child, table, state, &self, cellsLeft);
            }
        }
    }

    void element(const GumboNode* node, HtmlBlock& box, const TextState& parentState, const Scope* parent)
    {
        const GumboElement& element = node->v.element;
        TagInfo scratch;
        const TagInfo& tag = tagOf(element, scratch);
        if (tag.dropped)
            return;
        if (m_depth >= kMaxShownNesting) {
            // Too deep to be drawn where it is: its text (and line breaks) go on in the
            // box it is in, without its own look, as the text reader keeps them.
            flattened(node, box, parentState);
            return;
        }
        ++m_depth;
        const Scope self = scopeOf(tag, element, *parent);
        const HtmlStyle style = styleOf(tag, element, self);
        if (style.hidden.value_or(false)) {
            --m_depth;
            return;
        }
        TextState state = parentState;
        if (tag.role == TagRole::Br) {
            textOf(box) += QLatin1String("<br/>");
        } else if (tag.role == TagRole::Img) {
            image(element, box, state);
        } else if (tag.role == TagRole::Table) {
            flush(box);
            HtmlBlock block(m_allocator);
            block.kind = HtmlBlock::Kind::Table;
            block.tag = tag.name;
            applyBox(block, style, state);
            int cellsLeft = kMaxHtmlTableCells;
            tableRows(node, block, state, &self, cellsLeft);
            if (!block.children.empty())
                box.children.push_back(std::move(block));
        } else if (tag.block) {
            flush(box);
            HtmlBlock block(m_allocator);
            block.tag = tag.name;
            applyBox(block, style, state);
            if (tag.role == TagRole::Li) {
                const bool ordered = parent && parent->ref.tag == QLatin1String("ol");
                const QString marker = ordered ? QString::number(++m_listCounters[&parent->ref]) + u'.' : QStringLiteral("\u2022");
                m_marker = QStringLiteral("<span style=\"%1\">%2 </span>").arg(spanStyle(state), marker);
            }
            if (tag.role == TagRole::List)
                m_listCounters[&self.ref] = 0;
            children(node, block, state, &self);
            if (tag.role == TagRole::Li && !m_marker.isEmpty())
                (void)run(block); // an item with nothing in it still shows its marker
            flush(block);
            if (!block.children.empty() || block.background.isValid() || block.borderWidth > 0
                || tag.role == TagRole::Hr)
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
            if (tag.role == TagRole::Italic)
                state.italic = true;
            if (tag.role == TagRole::Underline)
                state.underline = true;
            if (tag.role == TagRole::Link) {
                state.inLink = true;
                state.href = attribute(element, "href").trimmed();
            }
            children(node, box, state, &self);
        }
        --m_depth;
    }

    // Each child of `node`: an element to `onElement`, a text into `box` with `state`.
    template<class OnElement>
    void eachChild(const GumboNode* node, HtmlBlock& box, const TextState& state, const OnElement& onElement)
    {
        const GumboVector& kids = node->v.element.children;
        for (unsigned int i = 0; i < kids.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(kids.data[i]);
            switch (child->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                onElement(child);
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

    // The text of `node` and everything under it, in `box` with `state`.
    void flattened(const GumboNode* node, HtmlBlock& box, const TextState& state)
    {
        eachChild(node, box, state, [&](const GumboNode* child) {
            TagInfo scratch;
            const TagInfo& tag = tagOf(child->v.element, scratch);
            if (tag.dropped)
                return;
            if (tag.role == TagRole::Br)
                textOf(box) += QLatin1String("<br/>");
            else if (tag.block)
                text(QStringLiteral(" "), box, state);
            flattened(child, box, state);
        });
    }

    void children(const GumboNode* node, HtmlBlock& box, const TextState& state, const Scope* self)
    {
        eachChild(node, box, state, [&](const GumboNode* child) { element(child, box, state, self); });
    }

    const HtmlStyleMap& m_styles;
    HtmlBlock::allocator_type m_allocator;
    HtmlBlock m_run;
    // The characters of text the open run holds, and of its rich text.
    qsizetype m_runChars = 0;
    qsizetype m_runMarkup = 0;
    // The marker of the list item whose content has not begun yet.
    QString m_marker;
    int m_depth = 0;
    std::map<const HtmlElementRef*, int> m_listCounters;
    // Span styles made so far and the text state each was made for.
    struct SpanStyle {
        QColor color;
        double fontPx;
        bool bold;
        bool italic;
        bool underline;
        QString text;
    };
    static constexpr std::size_t kKeptSpanStyles = 16;
    std::vector<SpanStyle> m_spanStyles;
    // By the parser's own attribute texts, which outlive the builder's use of them.
    std::unordered_map<std::string_view, HtmlStyle> m_declarations;
    std::unordered_map<std::string_view, Classes> m_classes;
    // Tags the parser does not know, numbered in the order met.
    QHash<QString, int> m_unknownTags;
    // Chains of tags and classes met so far, and the cascade of each.
    struct SignatureKey {
        int parent;
        int tag;
        int classes;
        friend bool operator==(const SignatureKey&, const SignatureKey&) = default;
    };
    struct SignatureHash {
        std::size_t operator()(const SignatureKey& key) const noexcept
        {
            const auto mix = [](std::uint64_t h, std::uint32_t v) { return (h ^ v) * 0x100000001B3ull; };
            return static_cast<std::size_t>(mix(mix(mix(0xCBF29CE484222325ull, static_cast<std::uint32_t>(key.parent)),
                                                    static_cast<std::uint32_t>(key.tag)),
                                                static_cast<std::uint32_t>(key.classes)));
        }
    };
    std::unordered_map<SignatureKey, int, SignatureHash> m_signatures;
    std::vector<HtmlStyle> m_cascades;
};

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

const QString& htmlBlockKindName(HtmlBlock::Kind kind)
{
    static const QString box = QStringLiteral("box");
    static const QString run = QStringLiteral("run");
    static const QString table = QStringLiteral("table");
    static const QString row = QStringLiteral("row");
    switch (kind) {
    case HtmlBlock::Kind::Run: return run;
    case HtmlBlock::Kind::Table: return table;
    case HtmlBlock::Kind::Row: return row;
    case HtmlBlock::Kind::Box: break;
    }
    return box;
}

const QString& htmlAlignName(CssTextAlign align)
{
    static const QString left = QStringLiteral("left");
    static const QString center = QStringLiteral("center");
    static const QString right = QStringLiteral("right");
    switch (align) {
    case CssTextAlign::Center: return center;
    case CssTextAlign::Right: return right;
    case CssTextAlign::Left: break;
    }
    return left;
}

int htmlTableColumns(const HtmlBlock& block)
{
    int columns = 0;
    if (block.kind == HtmlBlock::Kind::Table) {
        for (const HtmlBlock& row : block.children)
            columns = std::max(columns, static_cast<int>(row.children.size()));
    }
    return columns;
}

HtmlBlock::HtmlBlock(const HtmlBlock& other, const allocator_type& allocator)
    : HtmlBlock(HtmlBlock(other), allocator)
{
}

HtmlBlock::HtmlBlock(HtmlBlock&& other, const allocator_type& allocator)
    : kind(other.kind),
      tag(std::move(other.tag)),
      background(other.background),
      borderColor(other.borderColor),
      borderWidth(other.borderWidth),
      margin{other.margin[0], other.margin[1], other.margin[2], other.margin[3]},
      padding{other.padding[0], other.padding[1], other.padding[2], other.padding[3]},
      color(other.color),
      fontPx(other.fontPx),
      lineHeight(other.lineHeight),
      align(other.align),
      pieces(std::move(other.pieces), allocator),
      children(std::move(other.children), allocator)
{
}

namespace {

HtmlBlock buildIn(const QString& html, const HtmlStyleMap& styles, HtmlBlock::allocator_type allocator)
{
    HtmlBlock block(allocator);
    if (html.isEmpty()) {
        block.tag = QStringLiteral("body");
        return block;
    }
    const BoundedHtmlParse parsed(html);
    if (!parsed.root())
        return block;
    return Builder(styles, allocator).body(parsed.body());
}

// The tree and the arena its lists come from, released together.
struct HtmlBlockTree {
    std::pmr::monotonic_buffer_resource arena{64 * 1024, pageBlockResource()};
    HtmlBlock root{&arena};
};

} // namespace

HtmlBlock buildHtmlBlocks(const QString& html, const HtmlStyleMap& styles)
{
    return buildIn(html, styles, HtmlBlock::allocator_type());
}

std::shared_ptr<const HtmlBlock> buildHtmlBlockTree(const QString& html, const HtmlStyleMap& styles)
{
    auto tree = std::make_shared<HtmlBlockTree>();
    tree->root = buildIn(html, styles, HtmlBlock::allocator_type(&tree->arena));
    return std::shared_ptr<const HtmlBlock>(tree, &tree->root);
}

} // namespace velmor::app
