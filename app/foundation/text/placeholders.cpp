/*
 * Fills placeholders in one pass from left to right, asking a lookup for the value of each name
 * found. The overloads with value maps supply a lookup that tries the caller's values first and
 * the built-in ones second. Inserted values are not scanned again, so a value that itself holds
 * "{{x}}" appears as written.
 */
#include "app/foundation/text/placeholders.h"

#include "app/foundation/text/char_class.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {

QString fillPlaceholdersWith(const QString& text, const PlaceholderLookup& lookup)
{
    const qsizetype n = text.size();
    QString out;
    // End of the source text already carried into `out`. It moves only on a replacement, so a
    // placeholder without a value is copied later along with the plain text around it.
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i + 1 < n) {
        if (text[i] != u'{' || text[i + 1] != u'{') {
            ++i;
            continue;
        }
        qsizetype openEnd = i;
        while (openEnd < n && text[openEnd] == u'{')
            ++openEnd;
        // The shortest run up to the first "}}", which must come before any line end.
        qsizetype j = openEnd;
        bool found = false;
        while (j + 1 < n && !isLineTerminator(text[j])) {
            if (text[j] == u'}' && text[j + 1] == u'}') {
                found = true;
                break;
            }
            ++j;
        }
        if (!found) {
            // No start inside this run of braces can end on this line either.
            i = openEnd;
            continue;
        }
        qsizetype closeEnd = j;
        while (closeEnd < n && text[closeEnd] == u'}')
            ++closeEnd;
        const qsizetype length = closeEnd - i;
        // Both brace runs have at least two characters, so the length is never negative. "{{}}"
        // has length 4 and asks the lookup for the empty name.
        const QStringView name = QStringView(text).mid(i + 2, length - 4);
        if (const auto value = lookup(name)) {
            if (out.isEmpty())
                out.reserve(n);
            out += QStringView(text).mid(copied, i - copied);
            out += *value;
            copied = closeEnd;
        }
        i = closeEnd;
    }
    // A replacement ends at least four characters into the text, so 0 means there was none and the
    // text is returned as it came.
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString fillPlaceholders(const QString& text, const PlaceholderValues& builtIns, const PlaceholderValues& args)
{
    return fillPlaceholdersWith(text, [&](QStringView name) -> std::optional<QString> {
        const QString key = name.toString();
        // A key present here wins even when its value is empty.
        if (const auto it = args.constFind(key); it != args.constEnd())
            return *it;
        if (const auto it = builtIns.constFind(key); it != builtIns.constEnd())
            return *it;
        return std::nullopt;
    });
}

std::optional<QString> fillPlaceholders(const std::optional<QString>& text, const PlaceholderValues& builtIns,
                                        const PlaceholderValues& args)
{
    if (!text)
        return std::nullopt;
    return fillPlaceholders(*text, builtIns, args);
}

PlaceholderValues placeholderValuesFromJson(const Json& map)
{
    PlaceholderValues values;
    if (!map.is_object())
        return values;
    for (const auto& [key, value] : map.items())
        values.insert(toQString(key), textForm(value));
    return values;
}

} // namespace velmor::app
