#pragma once
// Regular expressions written in ECMAScript syntax (the service's configuration and our
// own rules use that dialect), run on QRegularExpression. The pattern is translated so
// that PCRE2 behaves as ECMAScript does: "$" does not match before a final newline, "."
// does not cross line terminators, \s is the ECMAScript blank set, \d \w \b are ASCII,
// "[^]" is any character, escapes of ordinary letters stand for the letter. Syntax that
// ECMAScript rejects (possessive quantifiers, inline flags, "(*" verbs) makes the pattern
// invalid. An invalid pattern matches nothing, and every match runs under a match limit
// so a hostile pattern cannot hang the UI thread: a match that hits the limit is no match.
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

class EcmaPattern {
public:
    static constexpr int kDefaultMatchLimit = 1'000'000;

    struct Options {
        bool caseInsensitive = false; // "i"
        bool multiLine = false;       // "m": ^ and $ also at line terminators
        bool dotAll = false;          // "s": "." also matches line terminators
        int matchLimit = kDefaultMatchLimit;
    };

    EcmaPattern() = default; // matches nothing
    explicit EcmaPattern(const QString& source);
    EcmaPattern(const QString& source, Options options);

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] const QString& source() const { return m_source; }
    // The PCRE2 pattern actually compiled (empty when invalid).
    [[nodiscard]] const QString& translated() const { return m_translated; }

    // Unanchored search, as ECMAScript's test().
    [[nodiscard]] bool hasMatch(const QString& subject) const;
    // The first match at or after offset; a QRegularExpressionMatch without a match when
    // there is none, the pattern is invalid or the limit was hit.
    [[nodiscard]] QRegularExpressionMatch match(const QString& subject, qsizetype offset = 0) const;
    // Every match from left to right, replaced by what the callback returns; after an
    // empty match the search goes on one character later. A search that hits the match
    // limit ends the scan there, the rest of the text kept.
    [[nodiscard]] QString replaceAll(const QString& subject,
                                     const std::function<QString(const QRegularExpressionMatch&)>& replacement) const;

private:
    QString m_source;
    QString m_translated;
    QRegularExpression m_regex;
    bool m_valid = false;
};

// The translation alone; an empty optional when the pattern is not valid ECMAScript.
// Whether a character is in ECMAScript's \s: WhiteSpace (tab, vertical tab, form feed,
// the byte-order mark, every space separator) or LineTerminator (line feed, carriage
// return, U+2028, U+2029). Unlike QChar::isSpace it leaves out U+0085.
[[nodiscard]] bool isEcmaSpace(QChar c);

[[nodiscard]] std::optional<QString> translateEcmaPattern(const QString& source, bool multiLine, bool dotAll);

} // namespace velmor::app
