// The default bookmarks come from the service's configuration and the stored ones from the
// preference file. The input is read twice: as the configuration's text of the default list,
// and, split at newlines, as the stored texts. Whatever arrives, the default list is all or
// nothing with three texts per entry, the stored list keeps only objects, and writing a read
// list and reading it back gives the same list.
#include "app/content/model/bookmarks/bookmarks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

using namespace velmor::app;

void checkEntries(const std::vector<Json>& entries)
{
    if (decodeStoredBookmarks(encodeBookmarks(entries)) != entries)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    const std::vector<Json> defaults = decodeDefaultBookmarks(text);
    for (const Json& entry : defaults) {
        if (!entry.is_object() || entry.size() != 3 || !entry["title"].is_string() || !entry["link"].is_string()
            || !entry["logo"].is_string())
            __builtin_trap();
        if (normaliseBookmark(entry) != entry)
            __builtin_trap();
    }
    checkEntries(defaults);

    const QStringList texts = text.split(QLatin1Char('\n'));
    const std::vector<Json> stored = decodeStoredBookmarks(texts);
    if (stored.size() > static_cast<std::size_t>(texts.size()))
        __builtin_trap();
    for (const Json& entry : stored) {
        if (!entry.is_object())
            __builtin_trap();
        (void)bookmarkText(entry, "title");
        (void)bookmarkText(entry, "link");
    }
    checkEntries(stored);
    return 0;
}
