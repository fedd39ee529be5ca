// Question records come from the service: their titles and categories are read as HTML, and
// their link lists are texts of comma-separated objects that the reader wraps in brackets.
// The input is read as a record (and, as text, as a link list); the entry holds text titles
// and categories, a link field that is null, a list or the value as it came, and buttons
// with non-empty titles only; the record alone forms at most one group.
#include "app/content/model/help/faq.h"
#include "app/foundation/text/bounded_json.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The raw bytes as a record's link text.
    const Json linkText(bytes);
    const FaqEntry fromText = faqEntryFromRecord(Json{{"field_links", linkText}});
    const Json& links = fromText["field_links"];
    if (!(links.is_null() || links.is_array() || links == linkText))
        __builtin_trap();
    if (decodeFaqLinks(linkText).has_value() != links.is_array())
        __builtin_trap();

    const std::optional<Json> record = parseJsonOrNone(bytes);
    if (!record)
        return 0;
    const FaqEntry entry = faqEntryFromRecord(*record);
    if (!entry.is_object())
        __builtin_trap();
    if (record->is_object()) {
        if (!entry["title"].is_string() || !entry["field_category"].is_string())
            __builtin_trap();
        const auto raw = record->find("field_links");
        const Json& read = entry["field_links"];
        if (!(read.is_null() || read.is_array() || (raw != record->end() && read == *raw)))
            __builtin_trap();
    }
    for (const FaqLink& link : faqLinks(entry)) {
        if (link.title.isEmpty())
            __builtin_trap();
    }
    (void)faqAnswer(entry);
    const Json groups = faqGroupsOf(Json::array({*record}), QStringLiteral("velmor"));
    if (!groups.is_object() || groups.size() > 1)
        __builtin_trap();
    return 0;
}
