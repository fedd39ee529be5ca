#include "app/foundation/text/html_parse.h"

#include "app/foundation/text/page_blocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::app {
namespace {

using namespace std::string_view_literals;

// The names the nesting rules test for, by number; every other name gets a number of its
// own after these, a known one from the table below and an unknown one as it is met.
enum Name : int {
    NameA,
    NameAddress,
    NameButton,
    NameColgroup,
    NameDd,
    NameDiv,
    NameDt,
    NameForm,
    NameFrameset,
    NameHtml,
    NameLi,
    NameMath,
    NameNobr,
    NameOl,
    NameOption,
    NameOptgroup,
    NameP,
    NameSelect,
    NameSvg,
    NameTable,
    NameTbody,
    NameTd,
    NameTemplate,
    NameTfoot,
    NameTh,
    NameThead,
    NameTr,
    NameUl,
    kNamedCount,
};

bool oneOf(int name, std::initializer_list<int> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What the nesting rules need to know of a tag name.
enum Kind : std::uint32_t {
    Void = 1u << 0,
    Formatting = 1u << 1,
    RawText = 1u << 2,
    // Where the parser's walks for an element in scope stop; and, taken as such here, the
    // places whose content the parser reads by rules of their own.
    ScopeBoundary = 1u << 3,
    Special = 1u << 4,
    // End tags that close everything above their element, up to a scope boundary.
    ClosesThrough = 1u << 5,
    TablePart = 1u << 6,
    // Start tags before which an open p in button scope is closed.
    ClosesParagraph = 1u << 7,
    Foreign = 1u << 8,
    // Whose start tag opens nothing: html, head and body only add their attributes.
    OpensNothing = 1u << 9,
};

struct NameInfo {
    std::uint32_t kind = 0;
    int id = -1;
};

// The kind and number of a known name; an id of -1 for a name the table does not hold.
NameInfo nameInfoOf(std::string_view name)
{
    static const std::unordered_map<std::string_view, NameInfo> kinds = [] {
        std::unordered_map<std::string_view, NameInfo> table;
        const auto mark = [&](std::uint32_t kind, std::initializer_list<std::string_view> names) {
            for (const std::string_view n : names)
                table[n].kind |= kind;
        };
        static constexpr std::pair<std::string_view, Name> named[] = {
            {"a"sv, NameA},         {"address"sv, NameAddress},   {"button"sv, NameButton},
            {"colgroup"sv, NameColgroup}, {"dd"sv, NameDd},       {"div"sv, NameDiv},
            {"dt"sv, NameDt},       {"form"sv, NameForm},         {"frameset"sv, NameFrameset},
            {"html"sv, NameHtml},   {"li"sv, NameLi},             {"math"sv, NameMath},
            {"nobr"sv, NameNobr},   {"ol"sv, NameOl},             {"option"sv, NameOption},
            {"optgroup"sv, NameOptgroup}, {"p"sv, NameP},         {"select"sv, NameSelect},
            {"svg"sv, NameSvg},     {"table"sv, NameTable},       {"tbody"sv, NameTbody},
            {"td"sv, NameTd},       {"template"sv, NameTemplate}, {"tfoot"sv, NameTfoot},
            {"th"sv, NameTh},       {"thead"sv, NameThead},       {"tr"sv, NameTr},
            {"ul"sv, NameUl},
        };
        for (const auto& [n, id] : named)
            table[n].id = id;
        mark(Void, {"area"sv, "base"sv, "basefont"sv, "bgsound"sv, "br"sv, "col"sv, "embed"sv, "frame"sv, "hr"sv,
                    "image"sv, "img"sv, "input"sv, "keygen"sv, "link"sv, "meta"sv, "param"sv, "source"sv,
                    "track"sv, "wbr"sv});
        mark(Formatting, {"a"sv, "b"sv, "big"sv, "code"sv, "em"sv, "font"sv, "i"sv, "nobr"sv, "s"sv, "small"sv,
                          "strike"sv, "strong"sv, "tt"sv, "u"sv});
        mark(RawText, {"script"sv, "style"sv, "xmp"sv, "iframe"sv, "noembed"sv, "noframes"sv, "textarea"sv,
                       "title"sv, "plaintext"sv});
        mark(ScopeBoundary, {"applet"sv, "caption"sv, "html"sv, "table"sv, "td"sv, "th"sv, "marquee"sv, "object"sv,
                             "template"sv, "mi"sv, "mo"sv, "mn"sv, "ms"sv, "mtext"sv, "annotation-xml"sv,
                             "foreignobject"sv, "desc"sv, "title"sv, "select"sv, "frameset"sv, "svg"sv, "math"sv});
        mark(Special, {"address"sv, "article"sv, "aside"sv, "blockquote"sv, "body"sv, "button"sv, "center"sv,
                       "colgroup"sv, "dd"sv, "details"sv, "dir"sv, "div"sv, "dl"sv, "dt"sv, "fieldset"sv,
                       "figcaption"sv, "figure"sv, "footer"sv, "form"sv, "head"sv, "header"sv, "hgroup"sv, "li"sv,
                       "listing"sv, "main"sv, "menu"sv, "nav"sv, "noscript"sv, "ol"sv, "p"sv, "pre"sv,
                       "section"sv, "summary"sv, "tbody"sv, "tfoot"sv, "thead"sv, "tr"sv, "ul"sv, "dialog"sv,
                       "menuitem"sv, "h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv});
        mark(ClosesThrough, {"address"sv, "article"sv, "aside"sv, "blockquote"sv, "button"sv, "center"sv,
                             "details"sv, "dialog"sv, "dir"sv, "div"sv, "dl"sv, "fieldset"sv, "figcaption"sv,
                             "figure"sv, "footer"sv, "header"sv, "hgroup"sv, "listing"sv, "main"sv, "menu"sv,
                             "nav"sv, "ol"sv, "pre"sv, "section"sv, "summary"sv, "ul"sv, "p"sv, "li"sv, "dd"sv,
                             "dt"sv, "applet"sv, "marquee"sv, "object"sv, "noscript"sv, "template"sv, "h1"sv,
                             "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv});
        mark(TablePart, {"table"sv, "tbody"sv, "thead"sv, "tfoot"sv, "tr"sv, "td"sv, "th"sv, "caption"sv});
        mark(ClosesParagraph, {"address"sv, "article"sv, "aside"sv, "blockquote"sv, "center"sv, "details"sv,
                               "dialog"sv, "dir"sv, "div"sv, "dl"sv, "fieldset"sv, "figcaption"sv, "figure"sv,
                               "footer"sv, "header"sv, "hgroup"sv, "main"sv, "menu"sv, "nav"sv, "ol"sv, "p"sv,
                               "section"sv, "summary"sv, "ul"sv, "pre"sv, "listing"sv, "form"sv, "hr"sv, "xmp"sv,
                               "plaintext"sv, "li"sv, "dd"sv, "dt"sv, "h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv,
                               "h6"sv});
        mark(Foreign, {"svg"sv, "math"sv});
        mark(OpensNothing, {"html"sv, "head"sv, "body"sv});
        int next = kNamedCount;
        for (auto& entry : table) {
            if (entry.second.kind & (Void | RawText | ScopeBoundary))
                entry.second.kind |= Special;
            if (entry.second.id < 0)
                entry.second.id = next++;
        }
        return table;
    }();
    const auto found = kinds.find(name);
    return found == kinds.end() ? NameInfo{} : found->second;
}

// The number of every name beyond the table's, given as names are met in one text.
class NameNumbers {
public:
    NameInfo of(const std::string& name)
    {
        // A text uses few names, most of them short: those are answered from a small
        // table of the names met last, without hashing them.
        if (name.size() > sizeof(std::uint64_t))
            return lookUp(name);
        std::uint64_t packed = 0;
        std::memcpy(&packed, name.data(), name.size());
        Recent& recent = m_recent[static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ull) >> 58)];
        if (recent.length != name.size() + 1 || recent.packed != packed)
            recent = {packed, name.size() + 1, lookUp(name)};
        return recent.info;
    }

private:
    NameInfo lookUp(const std::string& name)
    {
        NameInfo info = nameInfoOf(name);
        if (info.id >= 0)
            return info;
        const auto [found, added] = m_unknown.try_emplace(name, kFirstUnknown + static_cast<int>(m_unknown.size()));
        info.id = found->second;
        return info;
    }

    struct Recent {
        std::uint64_t packed = 0;
        // One more than the name's length; 0 while unused.
        std::size_t length = 0;
        NameInfo info;
    };
    std::array<Recent, 64> m_recent{};

    // Past every number the table gives.
    static constexpr int kFirstUnknown = 1024;
    std::unordered_map<std::string, int> m_unknown;
};


bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix)
{
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != prefix[i])
            return false;
    }
    return true;
}

// A tag as the tokenizer reads it: from its "<" to just past its ">".
struct Tag {
    std::string name;
    std::size_t end = 0;
    bool closing = false;
    bool selfClosing = false;
    // The attributes the tag has, and the most it may keep.
    std::size_t attributes = 0;
    std::size_t keep = 0;
    // Just past the last attribute it may keep, and where its ">" (or "/>") is.
    std::size_t keptEnd = 0;
    std::size_t close = 0;
};

// Reads the tag whose name begins at `at`; false when the text ends inside it.
// `keepOf(tag)` gives the most attributes the tag (its name and closing flag read) keeps.
template <class KeepOf>
bool readTag(std::string_view text, std::size_t at, Tag& tag, KeepOf keepOf)
{
    std::size_t i = at;
    while (i < text.size() && !isSpace(text[i]) && text[i] != '/' && text[i] != '>')
        ++i;
    tag.name.resize(i - at);
    for (std::size_t k = 0; k < i - at; ++k)
        tag.name[k] = lower(text[at + k]);
    tag.keep = keepOf(tag);
    tag.keptEnd = i;
    while (i < text.size()) {
        const char c = text[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '/') {
            ++i;
            if (i < text.size() && text[i] == '>') {
                tag.selfClosing = true;
                tag.close = i - 1;
                tag.end = i + 1;
                return true;
            }
        } else if (c == '>') {
            tag.close = i;
            tag.end = i + 1;
            return true;
        } else {
            // A name (its first character may be "="), then perhaps "=" and a value.
            ++tag.attributes;
            ++i;
            while (i < text.size() && !isSpace(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=')
                ++i;
            while (i < text.size() && isSpace(text[i]))
                ++i;
            if (i < text.size() && text[i] == '=') {
                ++i;
                while (i < text.size() && isSpace(text[i]))
                    ++i;
                if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                    const std::size_t close = text.find(text[i], i + 1);
                    if (close == std::string_view::npos)
                        return false;
                    i = close + 1;
                } else {
                    while (i < text.size() && !isSpace(text[i]) && text[i] != '>')
                        ++i;
                }
            }
            if (tag.attributes <= tag.keep)
                tag.keptEnd = i;
        }
    }
    return false;
}

// Just past the end of a comment whose "<!--" is at `at`; the text's end when it has none.
std::size_t commentEnd(std::string_view text, std::size_t at)
{
    for (std::size_t j = text.find('>', at + 4); j != std::string_view::npos; j = text.find('>', j + 1)) {
        if (text.substr(j - 2, 2) == "--"sv)
            return j + 1;
        if (j >= at + 7 && text.substr(j - 3, 3) == "--!"sv)
            return j + 1;
    }
    return text.size();
}

bool endsTagName(std::string_view text, std::size_t at)
{
    return at >= text.size() || isSpace(text[at]) || text[at] == '/' || text[at] == '>';
}

// Where the raw text of `name` that begins at `at` ends: the "<" of its end tag, or the
// text's end. Script text follows the tokenizer's escapes ("<!--", "<script", "-->").
std::size_t rawTextEnd(std::string_view text, std::size_t at, std::string_view name)
{
    if (name == "plaintext"sv)
        return text.size();
    const std::string closing = "</" + std::string(name);
    enum class Script { Data, Escaped, DoubleEscaped } state = Script::Data;
    const bool script = name == "script"sv;
    for (std::size_t i = text.find_first_of(script ? "<-"sv : "<"sv, at); i != std::string_view::npos;
         i = text.find_first_of(script ? "<-"sv : "<"sv, i + 1)) {
        if (script && text[i] == '-') {
            if (state != Script::Data && text.substr(i, 3) == "-->"sv) {
                state = Script::Data;
                i += 2;
            }
            continue;
        }
        if (startsWithNoCase(text, i, closing) && endsTagName(text, i + closing.size())) {
            if (state != Script::DoubleEscaped)
                return i;
            state = Script::Escaped;
        } else if (script && state == Script::Data && text.substr(i, 4) == "<!--"sv) {
            state = Script::Escaped;
            i += 3;
        } else if (script && state == Script::Escaped && startsWithNoCase(text, i, "<script"sv)
                   && endsTagName(text, i + 7)) {
            state = Script::DoubleEscaped;
        }
    }
    return text.size();
}

// The open elements as the parser would hold them, counted so that the parser holds no
// more: an element leaves only where the parser surely closes it. Where an inline
// formatting element would be closed by another element's end, its own end tag is put in
// first, with those of the elements above it: the parser would otherwise keep it to open
// again at every later text, a copy each time.
class Nesting {
public:
    explicit Nesting(int most) : m_most(most) {}

    [[nodiscard]] bool full() const { return static_cast<int>(m_open.size()) >= m_most; }

    // The end tags to put in before the tag just read; emptied by the reader.
    std::string& inserted() { return m_inserted; }

    [[nodiscard]] bool inAny(std::uint32_t kinds) const
    {
        return std::any_of(m_open.begin(), m_open.end(), [&](const Open& open) { return open.kind & kinds; });
    }
    [[nodiscard]] bool inAny(std::initializer_list<int> names) const { return anyOpen(names); }

    // False when the start tag is to be left out.
    bool start(const Tag& tag, NameInfo info)
    {
        const std::uint32_t kind = info.kind;
        const int name = info.id;
        if (kind & (OpensNothing | Void))
            return true;
        if (name == NameA || name == NameNobr)
            closeInline(name);
        if (name == NameLi)
            closeItem({NameLi});
        if (name == NameDd || name == NameDt)
            closeItem({NameDd, NameDt});
        if (kind & ClosesParagraph)
            closeWithin({NameP}, [](const Open& o) { return (o.kind & ScopeBoundary) || o.id == NameButton; });
        if (name == NameButton)
            closeWithin({NameButton}, [](const Open& o) { return o.kind & ScopeBoundary; });
        if (name == NameTd || name == NameTh)
            closeTablePart({NameTd, NameTh}, {NameTable, NameTr, NameTbody, NameThead, NameTfoot});
        if (name == NameTr)
            closeTablePart({NameTr}, {NameTable, NameTbody, NameThead, NameTfoot});
        if (name == NameTbody || name == NameThead || name == NameTfoot)
            closeTablePart({NameTbody, NameThead, NameTfoot}, {NameTable});
        if ((name == NameOption || name == NameOptgroup) && !m_open.empty() && m_open.back().id == NameOption)
            popTo(m_open.size() - 1);
        if (tag.selfClosing && ((kind & Foreign) || inAny(Foreign)))
            return true;
        if (full())
            return false;
        ++countOf(name);
        m_open.push_back({tag.name, kind, name});
        return true;
    }

    void end(NameInfo info)
    {
        const std::uint32_t kind = info.kind;
        const int name = info.id;
        if ((kind & (OpensNothing | Void | RawText)) || m_open.empty())
            return;
        if (oneOf(name, {NameForm, NameFrameset, NameColgroup, NameOption, NameOptgroup})) {
            if (m_open.back().id == name)
                popTo(m_open.size() - 1);
        } else if (kind & TablePart) {
            if (name == NameTable)
                closeTablePart({name}, {});
            else
                closeTablePart({name}, {NameTable});
        } else if (name == NameSelect) {
            closeWithin({name}, [](const Open& o) { return (o.kind & Foreign) || o.id == NameTemplate; });
        } else if (kind & ClosesThrough) {
            closeWithin({name}, [name](const Open& o) {
                return (o.kind & ScopeBoundary) || (name == NameP && o.id == NameButton)
                       || (name == NameLi && (o.id == NameOl || o.id == NameUl));
            });
        } else {
            closeInline(name);
        }
    }

private:
    struct Open {
        std::string name;
        std::uint32_t kind = 0;
        int id = -1;
    };

    int& countOf(int name)
    {
        const auto at = static_cast<std::size_t>(name);
        if (at >= m_count.size())
            m_count.resize(at + 1, 0);
        return m_count[at];
    }

    // Closes the open elements from the top down to `index`, the element there included.
    void popTo(std::size_t index)
    {
        const bool formattingAbove = std::any_of(m_open.begin() + static_cast<std::ptrdiff_t>(index) + 1, m_open.end(),
                                                 [](const Open& o) { return (o.kind & Formatting) != 0; });
        for (std::size_t i = m_open.size(); i > index; --i) {
            if (formattingAbove && i - 1 != index) {
                m_inserted += "</";
                m_inserted += m_open[i - 1].name;
                m_inserted += '>';
            }
            --countOf(m_open[i - 1].id);
            m_open.pop_back();
        }
    }

    // Closes the nearest open element named one of `names`, with everything above it,
    // unless an element that `stopsAt` comes first.
    template <class Stop>
    void closeWithin(std::initializer_list<int> names, Stop stopsAt)
    {
        if (!anyOpen(names))
            return;
        for (std::size_t i = m_open.size(); i > 0; --i) {
            if (oneOf(m_open[i - 1].id, names)) {
                popTo(i - 1);
                return;
            }
            if (stopsAt(m_open[i - 1]))
                return;
        }
    }

    // Inline elements and unknown ones: closed only when nothing special is above.
    void closeInline(int name)
    {
        closeWithin({name}, [](const Open& o) { return (o.kind & Special) != 0; });
    }

    void closeItem(std::initializer_list<int> names)
    {
        closeWithin(names, [](const Open& o) {
            return ((o.kind & Special) && !oneOf(o.id, {NameAddress, NameDiv, NameP})) || (o.kind & Foreign);
        });
    }

    // A table part closes only inside a table, and never past `stops` or another table.
    void closeTablePart(std::initializer_list<int> names, std::initializer_list<int> stops)
    {
        if (!anyOpen(names))
            return;
        for (std::size_t i = m_open.size(); i > 0; --i) {
            const Open& here = m_open[i - 1];
            if (oneOf(here.id, names)) {
                const bool inTable = here.id == NameTable
                                     || std::any_of(m_open.begin(), m_open.begin() + static_cast<std::ptrdiff_t>(i - 1),
                                                    [](const Open& open) { return open.id == NameTable; });
                if (inTable)
                    popTo(i - 1);
                return;
            }
            if (oneOf(here.id, stops) || (here.kind & Foreign) || here.id == NameHtml || here.id == NameTemplate)
                return;
        }
    }

    [[nodiscard]] bool anyOpen(std::initializer_list<int> names) const
    {
        return std::any_of(names.begin(), names.end(), [&](int name) {
            const auto at = static_cast<std::size_t>(name);
            return at < m_count.size() && m_count[at] > 0;
        });
    }

    int m_most;
    std::vector<Open> m_open;
    // How many of each name are open, by number.
    std::vector<int> m_count;
    std::string m_inserted;
};

} // namespace

QByteArray boundHtmlMarkup(const QByteArray& utf8, const HtmlMarkupBounds& bounds)
{
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    Nesting nesting(bounds.nesting);
    NameNumbers names;
    // Start tags and comments the parser is still given, and attributes.
    int nodesLeft = bounds.nodes;
    std::size_t attributesLeft = static_cast<std::size_t>(std::max(0, bounds.attributes));
    const auto perElement = static_cast<std::size_t>(std::max(0, bounds.attributesPerElement));
    // The parser merges the attributes of every later html or body start tag into the
    // element the first one made: all of them together keep one element's share.
    std::size_t htmlLeft = perElement;
    std::size_t bodyLeft = perElement;
    const auto shareOf = [&](const Tag& tag) -> std::size_t* {
        return tag.name == "html"sv ? &htmlLeft : tag.name == "body"sv ? &bodyLeft : nullptr;
    };
    const auto keepOf = [&](const Tag& tag) -> std::size_t {
        if (tag.closing)
            return 0; // the parser drops an end tag's attributes
        const std::size_t* share = shareOf(tag);
        return std::min({share ? *share : perElement, attributesLeft});
    };
    std::string out;
    std::size_t copiedTo = 0; // text[copiedTo, i) is still to be copied
    bool changed = false;
    // Replaces text[from, to) by `with`.
    const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        if (!changed) {
            out.reserve(text.size() + 1024);
            changed = true;
        }
        out.append(text.data() + copiedTo, from - copiedTo);
        // A "<" of the text left just before a cut would open a tag with what follows the
        // cut, one this reading never saw (its attributes never counted): it goes on as the
        // text it is.
        if (with.empty() && !out.empty() && out.back() == '<') {
            out.back() = '&';
            out.append("lt;"sv);
        }
        out.append(with);
        copiedTo = to;
    };
    // Past the bound on nodes the text ends, before the markup that would pass it.
    const auto node = [&](std::size_t at) {
        if (--nodesLeft >= 0)
            return true;
        replace(at, text.size(), {});
        return false;
    };
    std::size_t i = text.find('<');
    while (i != std::string_view::npos && i + 1 < text.size()) {
        const char next = text[i + 1];
        std::size_t after = i + 1;
        if (isAlpha(next) || (next == '/' && i + 2 < text.size() && isAlpha(text[i + 2]))) {
            Tag tag;
            tag.closing = next == '/';
            if (!readTag(text, i + (tag.closing ? 2 : 1), tag, keepOf)) {
                // The text ends inside the tag, which the parser drops: it is taken out
                // here, before the parser would check each of its attributes against every
                // other (tens of thousands of them took seconds).
                replace(i, text.size(), {});
                break;
            }
            after = tag.end;
            const NameInfo info = names.of(tag.name);
            const std::uint32_t kind = info.kind;
            bool kept = true;
            if (tag.closing) {
                nesting.end(info);
            } else if ((kind & RawText) && !nesting.inAny({NameSelect, NameSvg, NameMath, NameFrameset})) {
                // Raw text: no markup until its end tag, which the parser then reads as usual.
                if (!node(i))
                    break;
                after = rawTextEnd(text, tag.end, tag.name);
            } else if (!nesting.start(tag, info)) {
                replace(i, tag.end, nesting.inserted());
                nesting.inserted().clear();
                kept = false;
            } else if (!node(i)) {
                break;
            }
            if (!nesting.inserted().empty()) {
                replace(i, i, nesting.inserted());
                nesting.inserted().clear();
            }
            if (kept && tag.attributes > tag.keep) {
                // Cut the attributes past the bound; the space keeps a last unquoted value
                // apart from a "/>".
                replace(tag.keptEnd, tag.close, " "sv);
            }
            if (kept && !tag.closing) {
                const std::size_t taken = std::min(tag.attributes, tag.keep);
                attributesLeft -= taken;
                if (std::size_t* share = shareOf(tag))
                    *share -= taken;
            }
        } else if (next == '!') {
            if (!node(i))
                break;
            if (text.substr(i, 4) == "<!--"sv) {
                after = commentEnd(text, i);
            } else if (text.substr(i, 9) == "<![CDATA["sv && nesting.inAny(Foreign)) {
                const std::size_t close = text.find("]]>"sv, i + 9);
                after = close == std::string_view::npos ? text.size() : close + 3;
            } else {
                const std::size_t close = text.find('>', i + 2);
                after = close == std::string_view::npos ? text.size() : close + 1;
            }
        } else if (next == '?' || next == '/') {
            if (!node(i))
                break; // a comment to the parser
            const std::size_t close = text.find('>', i + 2);
            after = close == std::string_view::npos ? text.size() : close + 1;
        }
        i = after < text.size() ? text.find('<', after) : std::string_view::npos;
    }
    if (!changed)
        return utf8;
    out.append(text.data() + copiedTo, text.size() - copiedTo);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray boundHtmlNesting(const QByteArray& utf8, int maxNesting)
{
    constexpr int kUnbounded = std::numeric_limits<int>::max();
    return boundHtmlMarkup(utf8, HtmlMarkupBounds{maxNesting, kUnbounded, kUnbounded, kUnbounded});
}

// Bump allocation in large blocks; nothing is freed before the whole arena goes. The
// blocks come from the page block resource, which keeps a few for the next parse.
class BoundedHtmlParse::Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        for (void* block : m_blocks)
            pageBlockResource()->deallocate(block, kBlock, kAlign);
    }

    static void* allocate(void* self, std::size_t size) { return static_cast<Arena*>(self)->take(size); }
    static void release(void*, void*) {}

private:
    static constexpr std::size_t kBlock = 256 * 1024;
    static constexpr std::size_t kAlign = alignof(std::max_align_t);

    void* newBlock()
    {
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.push_back(pageBlockResource()->allocate(kBlock, kAlign));
        return m_blocks.back();
    }

    void* take(std::size_t size)
    {
        size = (std::max<std::size_t>(size, 1) + kAlign - 1) / kAlign * kAlign;
        if (size > kBlock / 4) {
            // A growing vector's or text's new room, filled only as it grows: its pages
            // come on first touch, as the heap's do.
            m_large.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1));
            return m_large.back().get();
        }
        if (m_left < size) {
            m_next = static_cast<char*>(newBlock());
            m_left = kBlock;
        }
        void* taken = m_next;
        m_next += size;
        m_left -= size;
        return taken;
    }

    std::vector<void*> m_blocks;
    std::vector<std::unique_ptr<std::max_align_t[]>> m_large;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

BoundedHtmlParse::BoundedHtmlParse(const QString& html) : m_arena(std::make_unique<Arena>())
{
    QByteArray utf8 = html.toUtf8();
    if (utf8.size() > kMaxHtmlBytes) {
        qsizetype cut = kMaxHtmlBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    m_text = boundHtmlMarkup(utf8);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = m_arena.get();
    options.max_errors = 0;
    m_output = gumbo_parse_with_options(&options, m_text.constData(), static_cast<std::size_t>(m_text.size()));
}

// The arena holds the whole tree: dropping it frees everything at once.
BoundedHtmlParse::~BoundedHtmlParse() = default;

const GumboNode* BoundedHtmlParse::root() const
{
    return m_output ? m_output->root : nullptr;
}

const GumboNode* BoundedHtmlParse::body() const
{
    const GumboNode* html = root();
    if (!html || html->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector& children = html->v.element.children;
    for (unsigned int i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

} // namespace velmor::app
