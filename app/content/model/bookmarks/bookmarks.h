#pragma once
// The user's bookmarks: site tiles kept in the preference "bookmarks" as a list of texts,
// each the JSON of one entry {title, link, logo}, in display order. Until that key has been
// written, the configuration's "bookmark_default" (a JSON text holding such a list) stands
// in for it. The readers here never fail: whatever cannot be read is left out.
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmor::app {

inline constexpr const char* kBookmarksKey = "bookmarks";
inline constexpr const char* kBookmarkDefaultKey = "bookmark_default";
// The section shows at most this many tiles; further entries are kept but not shown.
inline constexpr int kBookmarkSlots = 5;

// An entry's text under `key` ("title", "link", "logo"): a text as it is, another value in
// its text form, the empty text when missing or null (stored entries are kept as they were
// read, so any of them may be missing).
[[nodiscard]] QString bookmarkText(const Json& entry, const char* key);

// The entry reduced to its three texts, each empty when missing.
[[nodiscard]] Json normaliseBookmark(const Json& entry);

// The default list: a non-empty text that decodes to a list of objects gives those entries,
// normalised, in order. Anything else (no text, an empty one, no JSON, no list, an entry
// that is no object) gives the empty list.
[[nodiscard]] std::vector<Json> decodeDefaultBookmarks(const std::optional<QString>& text);

// The stored list: each text that decodes to a JSON object, in order and as it is; texts
// that fail to decode or hold anything else are skipped.
[[nodiscard]] std::vector<Json> decodeStoredBookmarks(const QStringList& texts);

// The list as it is stored: each entry's compact JSON.
[[nodiscard]] QStringList encodeBookmarks(const std::vector<Json>& bookmarks);

// The entry a confirmed add dialog makes: the name when not empty, else the link, as its
// title; the link as typed (already trimmed); no logo yet.
[[nodiscard]] Json newBookmark(const QString& name, const QString& link);

} // namespace velmor::app
