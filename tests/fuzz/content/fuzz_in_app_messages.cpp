// The first byte picks the reader, the rest is its text: 0 a reply's item list (JSON), as
// the account model reads it; anything else a title or body for its preview. Neither may
// crash, and what they yield must hold together: messages with text titles and bodies,
// integer dates, no more messages than items, an order newest first with the undated last;
// previews without blanks at either end, runs of white space or anything left of a tag,
// which a second pass leaves as they are.
#include "app/account/model/in_app_message_items.h"
#include "app/content/screens/messages/preview_text.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/ecma_pattern.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace {

using namespace velmor::app;

void checkItems(std::string_view text)
{
    const std::optional<Json> items = parseJsonOrNone(text);
    if (!items || !items->is_array())
        return;
    Json messages;
    try {
        messages = inAppMessagesFromItems(*items);
    } catch (const std::invalid_argument&) {
        return;
    }
    if (!messages.is_array() || messages.size() > items->size())
        __builtin_trap();
    const auto holds = [](const Json& message, const char* key, bool (Json::*kind)() const noexcept) {
        const auto it = message.find(key);
        return it != message.end() && ((*it).*kind)();
    };
    for (const Json& message : messages) {
        if (!holds(message, "title", &Json::is_string) || !holds(message, "message", &Json::is_string))
            __builtin_trap();
        if (message.contains("date") && !holds(message, "date", &Json::is_number_integer))
            __builtin_trap();
        if (message.contains("route") && !holds(message, "route", &Json::is_string))
            __builtin_trap();
    }
    const Json sorted = sortInAppMessagesByDate(messages);
    if (sorted.size() != messages.size())
        __builtin_trap();
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (compareInAppMessagesByDate(sorted[i - 1], sorted[i]) > 0)
            __builtin_trap();
    }
}

void checkPreview(const QString& text)
{
    const QString preview = htmlToPreviewText(text);
    if (preview.startsWith(QLatin1Char(' ')) || preview.endsWith(QLatin1Char(' ')) || preview.contains(QStringLiteral("  ")))
        __builtin_trap();
    for (const QChar c : preview) {
        if (c != QLatin1Char(' ') && isEcmaSpace(c))
            __builtin_trap();
    }
    const qsizetype open = preview.indexOf(QLatin1Char('<'));
    if (open >= 0 && preview.indexOf(QLatin1Char('>'), open) >= 0)
        __builtin_trap();
    if (htmlToPreviewText(preview) != preview || collapsedWhiteSpace(preview) != preview)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 0)
        checkItems(rest);
    else
        checkPreview(QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())));
    return 0;
}
