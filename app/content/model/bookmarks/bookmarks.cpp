/*
 * Converts bookmark lists between their texts and JSON entries. The default list is all or nothing
 * and comes out normalised, while the stored list loses just its unreadable texts and keeps extra
 * fields, which encodeBookmarks writes back.
 */
#include "app/content/model/bookmarks/bookmarks.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {

QString bookmarkText(const Json& entry, const char* key)
{
    return textOfKey(entry, key).value_or(QString());
}

Json normaliseBookmark(const Json& entry)
{
    // Building from three fixed keys drops any other field and turns values into text, so a title
    // of 7 becomes "7".
    return Json{{"title", toUtf8String(bookmarkText(entry, "title"))},
                {"link", toUtf8String(bookmarkText(entry, "link"))},
                {"logo", toUtf8String(bookmarkText(entry, "logo"))}};
}

std::vector<Json> decodeDefaultBookmarks(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return {};
    const std::optional<Json> decoded = parseJsonOrNone(toUtf8String(*text));
    if (!decoded || !decoded->is_array())
        return {};
    std::vector<Json> bookmarks;
    bookmarks.reserve(decoded->size());
    for (const Json& entry : *decoded) {
        // One unreadable entry makes the whole default list unreadable.
        if (!entry.is_object())
            return {};
        bookmarks.push_back(normaliseBookmark(entry));
    }
    return bookmarks;
}

std::vector<Json> decodeStoredBookmarks(const QStringList& texts)
{
    std::vector<Json> bookmarks;
    for (const QString& text : texts) {
        std::optional<Json> decoded = parseJsonOrNone(toUtf8String(text));
        if (decoded && decoded->is_object())
            bookmarks.push_back(std::move(*decoded));
    }
    return bookmarks;
}

QStringList encodeBookmarks(const std::vector<Json>& bookmarks)
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(bookmarks.size()));
    for (const Json& entry : bookmarks)
        texts << toQString(entry.dump(-1, ' ', false, Json::error_handler_t::replace));
    return texts;
}

Json newBookmark(const QString& name, const QString& link)
{
    return Json{{"title", toUtf8String(name.isEmpty() ? link : name)}, {"link", toUtf8String(link)}, {"logo", ""}};
}

} // namespace velmor::app
