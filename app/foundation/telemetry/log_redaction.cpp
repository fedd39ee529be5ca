/*
 * Strips secrets from log values in two forms. redactJson walks a JSON tree and replaces members
 * by name, while redactText works on flat text in three passes: literal known values, credentials
 * after "Bearer" or "Basic", then name and value pairs through redactPairs. Both forms leave the
 * decision on a name to isSecretName. The scanning helpers return exclusive end positions, so that
 * redactPairs can jump over a whole value at once.
 */
#include "app/foundation/telemetry/log_redaction.h"

#include <QRegularExpression>

#include <array>
#include <string_view>

namespace velmor::app {

namespace {

// Looked for anywhere inside the folded name, so entries must be lower-case letters or digits
// without separators: "receipt-data" folds to "receiptdata" and is hit by "receipt".
constexpr std::array kSecretParts{
    std::string_view("token"),      std::string_view("password"),   std::string_view("passwd"),
    std::string_view("passphrase"), std::string_view("secret"),     std::string_view("receipt"),
    std::string_view("wallet"),     std::string_view("signature"),  std::string_view("privatekey"),
    std::string_view("apikey"),     std::string_view("appkey"),     std::string_view("authorization"),
    std::string_view("cookie"),     std::string_view("captcha"),    std::string_view("credential"),
};

// Compared with the whole folded name, because as parts they would hit ordinary words: "pin" sits
// in "shipping", "pass" in "compass".
constexpr std::array kSecretNames{
    std::string_view("pwd"),  std::string_view("pass"),    std::string_view("key"),
    std::string_view("sign"), std::string_view("code"),    std::string_view("body"),
    std::string_view("otp"),  std::string_view("pin"),     std::string_view("address"),
    std::string_view("sessionid"), std::string_view("verificationdata"),
};

// Names ending in "code" or "key" that name no secret.
constexpr std::array kPlainNames{
    std::string_view("errorcode"),    std::string_view("statuscode"),  std::string_view("countrycode"),
    std::string_view("langcode"),     std::string_view("languagecode"), std::string_view("dialcode"),
    std::string_view("isocode"),      std::string_view("currencycode"), std::string_view("reasoncode"),
    std::string_view("regioncode"),   std::string_view("versioncode"), std::string_view("exitcode"),
    std::string_view("resultcode"),   std::string_view("responsecode"), std::string_view("httpcode"),
    std::string_view("cachekey"),     std::string_view("routekey"),    std::string_view("translationkey"),
    std::string_view("sortkey"),
};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    for (std::string_view candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// Accepts '-' and '.' besides letters, digits and '_', so "receipt-data" is judged as one name.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
           || u == '.';
}

bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Line breaks are left out on purpose: a name, its separator and the start of its value must share
// one line.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The closing brackets and quotes are here so that punctuation around a bare value stays in the
// text.
bool endsBareValue(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('&')
           || c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}') || c == QLatin1Char('"')
           || c == QLatin1Char('\'') || c == QLatin1Char('#');
}

// The end (exclusive) of a quoted text that opens at `start`; the end of the line when it
// never closes.
qsizetype quotedEnd(const QString& text, qsizetype start)
{
    // `start` must be the index of a quote; only the same kind of quote closes the text.
    const QChar quote = text.at(start);
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            // Steps over the escaped character, so \" does not close the text. A backslash at the
            // very end moves past the size, which ends the loop.
            ++i;
            continue;
        }
        if (c == quote)
            return i + 1;
        if (c == QLatin1Char('\n'))
            return i;
    }
    return text.size();
}

// The end (exclusive) of a bracketed map or list that opens at `start`; quoted texts
// inside are skipped. The end of the text when it never closes.
qsizetype bracketEnd(const QString& text, qsizetype start)
{
    // Both kinds of bracket share one counter, and `start` must be on an opening one. For {a:[1]}
    // the depth goes 1, 2, 1, 0 and the result is 7.
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // One less than the end, since the loop's own ++i follows.
            i = quotedEnd(text, i) - 1;
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (--depth == 0)
                return i + 1;
        }
    }
    return text.size();
}

// One pass from left to right: `out` holds the redacted form of the text before `i`, and each
// branch moves `i` forward, either copying or replacing.
QString redactPairs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool startsName = isNameStart(c) && (i == 0 || !isNameChar(text.at(i - 1)));
        if (!startsName) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype nameEnd = i;
        while (nameEnd < text.size() && isNameChar(text.at(nameEnd)))
            ++nameEnd;
        const QStringView name = QStringView(text).mid(i, nameEnd - i);
        qsizetype k = nameEnd;
        // The closing quote of a quoted name ("token": ...).
        if (k < text.size() && i > 0 && (text.at(k) == QLatin1Char('"') || text.at(k) == QLatin1Char('\''))
            && text.at(i - 1) == text.at(k))
            ++k;
        while (k < text.size() && isBlank(text.at(k)))
            ++k;
        const bool paired = k < text.size() && (text.at(k) == QLatin1Char(':') || text.at(k) == QLatin1Char('='));
        // Just the name is copied here, so what follows it is scanned in its turn: in
        // data={"token":"x"} the inner pair is still found.
        if (!paired || !isSecretName(name)) {
            out.append(name);
            i = nameEnd;
            continue;
        }
        ++k;
        while (k < text.size() && isBlank(text.at(k)))
            ++k;
        // Keeps the name, its closing quote, the blanks and the separator as written: "token":
        // "abc" becomes "token": "<redacted>".
        out.append(QStringView(text).mid(i, k - i));
        if (k >= text.size()) {
            i = k;
            continue;
        }
        const QChar first = text.at(k);
        if (first == QLatin1Char('"') || first == QLatin1Char('\'')) {
            const qsizetype end = quotedEnd(text, k);
            out.append(first);
            out.append(QLatin1String(kRedacted));
            // The closing quote is added when the source has one. The length test keeps a lone
            // opening quote at the end of the text from counting as its own closing quote.
            if (end > k + 1 && text.at(end - 1) == first)
                out.append(first);
            i = end;
        } else if (first == QLatin1Char('{') || first == QLatin1Char('[')) {
            // The brackets go too: body={"a":1} ok becomes body=<redacted> ok.
            out.append(QLatin1String(kRedacted));
            i = bracketEnd(text, k);
        } else {
            // The character that ends the run is left for the main loop: token=abc&lang=en becomes
            // token=<redacted>&lang=en. An empty run gets no marker.
            qsizetype end = k;
            while (end < text.size() && !endsBareValue(text.at(end)))
                ++end;
            if (end > k)
                out.append(QLatin1String(kRedacted));
            i = end;
        }
    }
    return out;
}

} // namespace

bool isSecretName(QStringView name)
{
    // Folding lowers ASCII letters, keeps digits and drops the rest, so "API-Key", "api_key" and
    // "apiKey" all become "apikey".
    std::string folded;
    folded.reserve(static_cast<std::size_t>(name.size()));
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            folded.push_back(static_cast<char>(u - 'A' + 'a'));
        else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            folded.push_back(static_cast<char>(u));
    }
    // Must come before the suffix test below, which would catch "errorcode". The match is on the
    // whole name, so "last_error_code" still counts as secret.
    if (folded.empty() || isOneOf(folded, kPlainNames))
        return false;
    if (isOneOf(folded, kSecretNames))
        return true;
    for (std::string_view part : kSecretParts) {
        if (folded.find(part) != std::string::npos)
            return true;
    }
    const std::string_view view(folded);
    return view.ends_with("code") || view.ends_with("key") || view.ends_with("body");
}

// A member with a secret name is replaced without descending, so a whole map under it disappears.
// Strings under other names are returned unchanged; their content is a matter for redactText.
Json redactJson(const Json& value)
{
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [name, member] : value.items()) {
            if (isSecretName(toQString(name)))
                out[name] = kRedacted;
            else
                out[name] = redactJson(member);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value)
            out.push_back(redactJson(item));
        return out;
    }
    return value;
}

QString redactText(const QString& text, const QStringList& knownSecrets)
{
    QString out = text;
    for (const QString& secret : knownSecrets) {
        // Short values would blank out ordinary words.
        if (secret.size() >= 6)
            out.replace(secret, QLatin1String(kRedacted));
    }
    static const QRegularExpression credential(QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]+"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Keeps the scheme word as it was written and puts one blank before the marker.
    out.replace(credential, QStringLiteral("\\1 ") + QLatin1String(kRedacted));
    // Must run after the credential pass. In "Authorization: Bearer abc" a bare value ends at the
    // blank, so running first it would replace "Bearer" and leave "abc" standing.
    return redactPairs(out);
}

} // namespace velmor::app
