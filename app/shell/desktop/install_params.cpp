/*
 * Turns the clipboard text into install parameters and keeps them for the process. The text is
 * percent-decoded, cut down to its query part, split into pairs and merged into one JSON object
 * that the lookups read. Decoding comes before splitting, so an escaped "&" or "=" separates like
 * a plain one. applyInstallSource has to run after the reading, or it finds no source.
 */
#include "app/shell/desktop/install_params.h"

#include "app/foundation/async/async_error.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_plugins.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/ecma_pattern.h"
#include "velmor/engine/plugins/clipboard.h"

#include <QByteArray>
#include <QStringDecoder>

#include <exception>

namespace velmor::app {

namespace {

Json& params()
{
    static Json values = Json::object();
    return values;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

// Refers to the live object, so a later read of the clipboard shows through it.
const Json& installParams()
{
    return params();
}

std::optional<QString> installParam(const QString& key)
{
    const auto it = params().find(key.toStdString());
    if (it == params().end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string&>());
}

void resetInstallParamsForTesting()
{
    params() = Json::object();
}

QString decodeUriText(const QString& text)
{
    QString decoded;
    decoded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('%')) {
            decoded += text[i];
            ++i;
            continue;
        }
        // A run of escapes is one UTF-8 byte sequence.
        const qsizetype runStart = i;
        QByteArray bytes;
        while (i < text.size() && text[i] == QLatin1Char('%')) {
            // Both digits must lie inside the text, so "%4" at the end is refused; "%4A" gives 4 *
            // 16 + 10 = 74, the byte of "J".
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw UriDecodeError("Illegal percent encoding in URI at position " + std::to_string(i));
            bytes.append(static_cast<char>(high * 16 + low));
            i += 3;
        }
        // Stateless makes a sequence cut off at the end of the run count as an error rather than
        // wait for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString chunk = utf8.decode(bytes);
        if (utf8.hasError())
            throw UriDecodeError("Invalid UTF-8 in the escapes at position " + std::to_string(runStart));
        decoded += chunk;
    }
    return decoded;
}

QString cutAddressPart(QString text)
{
    if (text.isEmpty())
        return text;
    // Cuts again while a "?" stands before the first "=": "p?q?a=1" becomes "q?a=1", then "a=1". A
    // "?" after the first "=" stays as part of the text.
    while (true) {
        const qsizetype question = text.indexOf(QLatin1Char('?'));
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (question < 0 || equals < 0 || question > equals)
            return text;
        text.remove(0, question + 1);
    }
}

std::vector<std::pair<QString, QString>> installPairsOf(const QString& text)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString& rawPiece : text.split(QLatin1Char('&'))) {
        QString piece;
        piece.reserve(rawPiece.size());
        for (const QChar c : rawPiece) {
            if (!isEcmaSpace(c))
                piece += c;
        }
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // Drops a piece without "=" or with nothing before it. Only the first "=" splits, so
        // "a=b=c" gives "a" and "b=c", and "a=" keeps an empty value.
        if (equals <= 0)
            continue;
        pairs.emplace_back(piece.left(equals), piece.mid(equals + 1));
    }
    return pairs;
}

QCoro::Task<void> readInstallParamsFromClipboard(std::function<void(double)> progress)
{
    if (!progress)
        progress = setStartupProgress;
    try {
        const auto clipboard = requireDesktopPlugin<engine::plugins::Clipboard>("clipboard");
        const QString raw = (co_await clipboard->text()).value_or(QString());
        QString text;
        try {
            text = decodeUriText(raw);
        } catch (const UriDecodeError& error) {
            logProduction(QStringLiteral("Uri decode exception: ") + QString::fromUtf8(error.what()));
            progress(11);
            // Text that cannot be decoded is used as it stands, so the steps below run either way.
            text = raw;
        }
        logProduction("Tlfcs");
        text = cutAddressPart(std::move(text));
        logProduction("Tlfcc");
        progress(12);
        // Entries from an earlier read stay, and a repeated key takes its last value.
        for (const auto& [key, value] : installPairsOf(text))
            params()[key.toStdString()] = value.toStdString();
        progress(13);
    } catch (...) {
        logProduction(describeException(std::current_exception()));
        progress(14);
    }
}

void applyInstallSource()
{
    if (const auto source = installParam(QStringLiteral("source")))
        AppContext::setSource(*source);
}

} // namespace velmor::app
