/*
 * Rewrites an ECMAScript regular expression in PCRE syntax, so that QRegularExpression can run it
 * with the ECMAScript meaning. `Translator` walks the source once, appending to its output, and
 * switches between two sets of rules, one inside a character class and one outside. A construct it
 * refuses ends the walk and no pattern results. `EcmaPattern` puts match limits before the
 * translation, compiles it and sets `m_valid` only when both steps succeed; its matching methods
 * test that flag first.
 */
#include "app/foundation/text/ecma_pattern.h"

#include "app/foundation/text/char_class.h"

#include <optional>

namespace velmor::app {
namespace {

// ECMAScript WhiteSpace and LineTerminator, as members of a character class.
constexpr QLatin1StringView kSpaceMembers(
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}");
// Everything else, for \S inside a class.
constexpr QLatin1StringView kNonSpaceMembers(
    "\\x{0}-\\x{8}\\x{e}-\\x{1f}\\x{21}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}\\x{200b}-\\x{2027}"
    "\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}\\x{3001}-\\x{fefe}\\x{ff00}-\\x{10ffff}");
// Class members without brackets, so the same text serves in both "[...]" and "[^...]".
constexpr QLatin1StringView kLineTerminators("\\n\\r\\x{2028}\\x{2029}");

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}


bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Good for one run: the position and output are not reset. Each handler starts with `m_i` on the
// character it handles and must move it past what it consumed, or `run` would not end; false means
// the pattern is refused.
class Translator {
public:
    Translator(const QString& source, bool multiLine, bool dotAll)
        : m_s(source), m_multiLine(multiLine), m_dotAll(dotAll)
    {
    }

    std::optional<QString> run()
    {
        while (m_i < m_s.size()) {
            if (!(m_inClass ? classChar() : plainChar()))
                return std::nullopt;
        }
        // Refuses a class or group left open at the end, such as "[a" or "(a".
        if (m_inClass || m_depth != 0)
            return std::nullopt;
        return m_out;
    }

private:
    // Past the end this gives a null QChar, which equals none of the characters looked for, so
    // callers can look ahead without checking the length.
    QChar at(qsizetype k) const { return k < m_s.size() ? m_s[k] : QChar(); }

    // \xHH, \uHHHH, \cX and the rest shared by both contexts; false when unknown here.
    bool sharedEscape(QChar c)
    {
        // Entered with `m_i` on the letter after the backslash.
        switch (c.unicode()) {
        case u'f': case u'n': case u'r': case u't':
            m_out += QLatin1Char('\\') + c;
            ++m_i;
            return true;
        // PCRE reads \v as any vertical white space, ECMAScript as U+000B alone, hence the code
        // point.
        case u'v':
            m_out += QLatin1String("\\x{b}");
            ++m_i;
            return true;
        case u'x':
            // Two hex digits are needed: "\x41" becomes "\x{41}", while "\x4g" yields "x" and
            // leaves "4g" to be read as ordinary characters.
            if (isHex(at(m_i + 1)) && isHex(at(m_i + 2))) {
                m_out += QLatin1String("\\x{") + m_s.mid(m_i + 1, 2) + QLatin1Char('}');
                m_i += 3;
            } else {
                m_out += QLatin1Char('x');
                ++m_i;
            }
            return true;
        case u'u':
            if (isHex(at(m_i + 1)) && isHex(at(m_i + 2)) && isHex(at(m_i + 3)) && isHex(at(m_i + 4))) {
                m_out += QLatin1String("\\x{") + m_s.mid(m_i + 1, 4) + QLatin1Char('}');
                m_i += 5;
            } else {
                m_out += QLatin1Char('u');
                ++m_i;
            }
            return true;
        case u'c':
            if (isAsciiLetter(at(m_i + 1))) {
                m_out += QLatin1String("\\c") + at(m_i + 1);
                m_i += 2;
            } else {
                m_out += QLatin1String("\\\\c"); // a backslash, then "c"
                ++m_i;
            }
            return true;
        default:
            return false;
        }
    }

    // Letters must lose the backslash, since PCRE gives many of them a meaning: "\Q" would start a
    // quoted run and "\A" would be an anchor.
    void identityEscape(QChar c)
    {
        // Letters stand for themselves; anything else escaped stays a literal in PCRE too.
        if (isAsciiLetter(c) || isAsciiDigit(c))
            m_out += c;
        else
            m_out += QLatin1Char('\\') + c;
        ++m_i;
    }

    // Tries the escapes special to the current context, then the shared ones, then digits, and
    // last the identity escape, which accepts whatever is left. Only a backslash at the very end
    // of the source fails.
    bool escape()
    {
        ++m_i; // the backslash
        if (m_i >= m_s.size())
            return false;
        const QChar c = m_s[m_i];
        if (m_inClass) {
            switch (c.unicode()) {
            case u'd': case u'D': case u'w': case u'W':
                m_out += QLatin1Char('\\') + c;
                ++m_i;
                return true;
            case u's':
                m_out += kSpaceMembers;
                ++m_i;
                return true;
            // A class cannot hold a negated class, so the complement is written out as ranges;
            // outside a class "[^...]" does the job.
            case u'S':
                m_out += kNonSpaceMembers;
                ++m_i;
                return true;
            // Inside a class this is the backspace character, U+0008, not a word boundary.
            case u'b':
                m_out += QLatin1String("\\x{8}");
                ++m_i;
                return true;
            case u'-':
                m_out += QLatin1String("\\-");
                ++m_i;
                return true;
            default:
                break;
            }
            if (sharedEscape(c))
                return true;
            if (isAsciiDigit(c)) { // octal in a class, as PCRE reads it
                m_out += QLatin1Char('\\') + c;
                ++m_i;
                return true;
            }
            identityEscape(c);
            return true;
        }
        switch (c.unicode()) {
        // These pass unchanged because the pattern is compiled without Qt's Unicode properties
        // option, so they go by ASCII, as in ECMAScript.
        case u'd': case u'D': case u'w': case u'W': case u'b': case u'B':
            m_out += QLatin1Char('\\') + c;
            ++m_i;
            // A word boundary consumes nothing, so a quantifier after it, as in "\b+", is refused.
            m_canRepeat = c != u'b' && c != u'B';
            return true;
        case u's':
            m_out += QLatin1Char('[') + kSpaceMembers + QLatin1Char(']');
            ++m_i;
            m_canRepeat = true;
            return true;
        case u'S':
            m_out += QLatin1String("[^") + kSpaceMembers + QLatin1Char(']');
            ++m_i;
            m_canRepeat = true;
            return true;
        case u'k':
            // Only "\k" is written here; the "<" and the name after it are read next as ordinary
            // characters. Without "<" it is the letter k.
            if (at(m_i + 1) == u'<') {
                m_out += QLatin1String("\\k");
                ++m_i;
            } else {
                m_out += QLatin1Char('k');
                ++m_i;
            }
            m_canRepeat = true;
            return true;
        default:
            break;
        }
        // Set before the shared escapes are tried, so that each escape handled from here on can
        // take a quantifier.
        m_canRepeat = true;
        if (sharedEscape(c))
            return true;
        if (isAsciiDigit(c)) {
            // A lone \0 is the NUL character. With another digit after it, it goes the way of the
            // other numbers below.
            if (c == u'0' && !isAsciiDigit(at(m_i + 1))) {
                m_out += QLatin1String("\\x{0}");
                ++m_i;
                return true;
            }
            m_out += QLatin1Char('\\');
            // The digits are copied as one run, so "\12" reaches PCRE whole, which decides between
            // a back reference and an octal code.
            while (m_i < m_s.size() && isAsciiDigit(m_s[m_i]))
                m_out += m_s[m_i++];
            return true;
        }
        identityEscape(c);
        return true;
    }

    // {n}, {n,} or {n,m} starting at m_i; its length, or 0 when it is a literal brace.
    qsizetype braceQuantifierLength() const
    {
        // For "{2,5}" the scan stops on the brace at m_i + 4 and the length is 5. "{,5}" has no
        // first number and gives 0. Whether the bounds are in order is not checked here.
        qsizetype k = m_i + 1;
        const qsizetype firstDigits = k;
        while (k < m_s.size() && isAsciiDigit(m_s[k]))
            ++k;
        if (k == firstDigits)
            return 0;
        if (k < m_s.size() && m_s[k] == u',') {
            ++k;
            while (k < m_s.size() && isAsciiDigit(m_s[k]))
                ++k;
        }
        if (k < m_s.size() && m_s[k] == u'}')
            return k - m_i + 1;
        return 0;
    }

    // Copies a quantifier of the given length if the item before it can be repeated.
    bool quantifier(qsizetype length)
    {
        if (!m_canRepeat)
            return false; // "nothing to repeat", and no possessive or doubled quantifiers
        m_out += m_s.mid(m_i, length);
        m_i += length;
        // The lazy mark must be taken here, because a "?" reaching plainChar after a quantifier
        // would be refused.
        if (at(m_i) == u'?') { // lazy
            m_out += QLatin1Char('?');
            ++m_i;
        }
        m_canRepeat = false;
        return true;
    }

    // Copies only the opening of a group and counts it in `m_depth`; the body goes through the
    // main loop and plainChar handles the closing bracket. Nothing can be repeated right after the
    // opening, so "(+a)" is refused.
    bool group()
    {
        if (at(m_i + 1) == u'*')
            return false; // verbs are not ECMAScript
        if (at(m_i + 1) != u'?') {
            m_out += QLatin1Char('(');
            ++m_i;
            ++m_depth;
            m_canRepeat = false;
            return true;
        }
        const QChar kind = at(m_i + 2);
        qsizetype length = 0;
        if (kind == u':') {
            length = 3;
        } else if (kind == u'=' || kind == u'!') {
            length = 3;
        } else if (kind == u'<' && (at(m_i + 3) == u'=' || at(m_i + 3) == u'!')) {
            length = 4;
        } else if (kind == u'<') {
            qsizetype k = m_i + 3;
            const auto nameChar = [](QChar ch, bool first) {
                return isAsciiLetter(ch) || ch == u'_' || ch == u'$' || (!first && isAsciiDigit(ch));
            };
            if (!nameChar(at(k), true))
                return false;
            while (k < m_s.size() && nameChar(m_s[k], false))
                ++k;
            if (at(k) != u'>')
                return false;
            // For "(?<ab>" the scan ends on ">" at m_i + 5, so the length is 6.
            length = k - m_i + 1;
        } else {
            return false; // inline flags and other PCRE groups
        }
        m_out += m_s.mid(m_i, length);
        m_i += length;
        ++m_depth;
        m_canRepeat = false;
        return true;
    }

    bool plainChar()
    {
        const QChar c = m_s[m_i];
        switch (c.unicode()) {
        case u'\\':
            return escape();
        case u'[':
            // PCRE takes a "]" right after the opening as a member, so the empty forms need their
            // own output: "[]a]" is an empty class followed by "a]" and becomes "(?!)a]".
            if (at(m_i + 1) == u']') { // matches nothing
                m_out += QLatin1String("(?!)");
                m_i += 2;
            } else if (at(m_i + 1) == u'^' && at(m_i + 2) == u']') { // any character
                m_out += QLatin1String("[\\s\\S]");
                m_i += 3;
            } else {
                m_out += QLatin1Char('[');
                ++m_i;
                if (at(m_i) == u'^') {
                    m_out += QLatin1Char('^');
                    ++m_i;
                }
                m_inClass = true;
            }
            // Set when the class opens; classChar leaves it alone, so it still holds for a
            // quantifier after the closing "]".
            m_canRepeat = true;
            return true;
        case u'.':
            // Written as a class because what PCRE's own dot leaves out depends on its newline
            // setting, not on the four ECMAScript terminators.
            if (m_dotAll)
                m_out += QLatin1String("[\\s\\S]");
            else
                m_out += QLatin1String("[^") + kLineTerminators + QLatin1Char(']');
            ++m_i;
            m_canRepeat = true;
            return true;
        case u'$':
            // PCRE's "$" would also match before a newline at the end of the subject; "\z" matches
            // at the very end only.
            if (m_multiLine)
                m_out += QLatin1String("(?=[") + kLineTerminators + QLatin1String("]|\\z)");
            else
                m_out += QLatin1String("\\z");
            ++m_i;
            m_canRepeat = false;
            return true;
        case u'^':
            // PCRE's multiline option is not used, so "^" means the start of the subject, and the
            // lookbehind adds the places after a line terminator.
            if (m_multiLine)
                m_out += QLatin1String("(?:^|(?<=[") + kLineTerminators + QLatin1String("]))");
            else
                m_out += QLatin1Char('^');
            ++m_i;
            m_canRepeat = false;
            return true;
        case u'(':
            return group();
        case u')':
            // A ")" with no open group refuses the whole pattern.
            if (m_depth == 0)
                return false;
            --m_depth;
            m_out += QLatin1Char(')');
            ++m_i;
            m_canRepeat = true;
            return true;
        case u'*': case u'+': case u'?':
            return quantifier(1);
        case u'{': {
            // A brace that forms no quantifier, as in "a{" or "a{,5}", is escaped so that PCRE
            // takes it literally too.
            const qsizetype length = braceQuantifierLength();
            if (length > 0)
                return quantifier(length);
            m_out += QLatin1String("\\{");
            ++m_i;
            m_canRepeat = true;
            return true;
        }
        case u'}':
            m_out += QLatin1String("\\}");
            ++m_i;
            m_canRepeat = true;
            return true;
        case u'|':
            m_out += c;
            ++m_i;
            // A new alternative starts empty, so "a|*" has nothing to repeat.
            m_canRepeat = false;
            return true;
        default:
            m_out += c;
            ++m_i;
            m_canRepeat = true;
            return true;
        }
    }

    bool classChar()
    {
        const QChar c = m_s[m_i];
        switch (c.unicode()) {
        case u']':
            m_out += QLatin1Char(']');
            ++m_i;
            m_inClass = false;
            return true;
        case u'\\':
            return escape();
        case u'[':
            m_out += QLatin1String("\\["); // no POSIX classes in ECMAScript
            ++m_i;
            return true;
        default:
            m_out += c;
            ++m_i;
            return true;
        }
    }

    // A reference, so the source must outlive the translator.
    const QString& m_s;
    const bool m_multiLine;
    const bool m_dotAll;
    QString m_out;
    qsizetype m_i = 0;
    int m_depth = 0;
    bool m_inClass = false;
    // Whether the last item written can take a quantifier. It starts false, so a leading "*" is
    // refused.
    bool m_canRepeat = false;
};

} // namespace

// Must agree with `kSpaceMembers`: the Separator_Space category supplies U+0020, U+00A0, U+1680,
// U+2000 to U+200A, U+202F, U+205F and U+3000, and the rest are named here.
bool isEcmaSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0xFEFF || u == 0x2028 || u == 0x2029
           || c.category() == QChar::Separator_Space;
}

std::optional<QString> translateEcmaPattern(const QString& source, bool multiLine, bool dotAll)
{
    return Translator(source, multiLine, dotAll).run();
}

EcmaPattern::EcmaPattern(const QString& source) : EcmaPattern(source, Options{}) {}

EcmaPattern::EcmaPattern(const QString& source, Options options) : m_source(source)
{
    const auto translated = translateEcmaPattern(source, options.multiLine, options.dotAll);
    if (!translated)
        return;
    // A limit of zero or less selects the default.
    const int limit = options.matchLimit > 0 ? options.matchLimit : kDefaultMatchLimit;
    // PCRE accepts these settings only at the very start of a pattern. They bound the
    // backtracking; a search that exceeds them ends without a match. The number is filled in
    // before the translation is appended, so a "%1" in the pattern itself is left alone.
    const QString compiled = QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%1)").arg(limit) + *translated;
    QRegularExpression::PatternOptions patternOptions = QRegularExpression::NoPatternOption;
    if (options.caseInsensitive)
        patternOptions |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression regex(compiled, patternOptions);
    if (!regex.isValid())
        return;
    regex.optimize();
    m_regex = std::move(regex);
    m_translated = *translated;
    m_valid = true;
}

bool EcmaPattern::hasMatch(const QString& subject) const
{
    return m_valid && m_regex.match(subject).hasMatch();
}

QRegularExpressionMatch EcmaPattern::match(const QString& subject, qsizetype offset) const
{
    if (!m_valid)
        return {};
    return m_regex.match(subject, offset);
}

// With "x*" replaced by "-", "ab" becomes "-a-b-": the empty matches at 0, 1 and 2 each add a
// dash, and the letters between are copied along.
QString EcmaPattern::replaceAll(const QString& subject,
                                const std::function<QString(const QRegularExpressionMatch&)>& replacement) const
{
    if (!m_valid)
        return subject;
    // As ECMAScript's global replace: each search starts where the last match ended, and
    // an empty match moves the start one character on (never retrying a non-empty match
    // at the same place, as PCRE's global matching does). A surrogate pair counts as one
    // character, so a search never starts inside it.
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    // The end position counts as well, so an empty match after the last character is found.
    while (from <= subject.size()) {
        const QRegularExpressionMatch m = m_regex.match(subject, from);
        if (!m.hasMatch())
            break;
        out += QStringView(subject).mid(copied, m.capturedStart() - copied);
        out += replacement(m);
        // `copied` and `from` part ways after an empty match: the character stepped over is not
        // yet in the output and goes out with the next piece or the tail.
        copied = m.capturedEnd();
        from = m.capturedEnd();
        if (m.capturedLength() == 0) {
            const bool pair = from + 1 < subject.size() && subject.at(from).isHighSurrogate() &&
                              subject.at(from + 1).isLowSurrogate();
            from += pair ? 2 : 1;
        }
    }
    out += QStringView(subject).mid(copied);
    return out;
}

} // namespace velmor::app
