#pragma once
// The frequently asked questions: web contents of the type "faq", kept per language on the
// language model, filtered by the app's source and grouped by category.
//
// A FaqEntry is the service's record with its readings in place of the raw fields:
//   "title", "field_category"   the text content of the value read as HTML
//   "body", "field_app_content" HTML with its relative links made absolute
//   "field_links"               a list of {"uri", "title"} decoded from the record's text of
//                               comma-separated objects; null when the record has none; the
//                               record's value as received when it cannot be decoded
//   "expanded"                  set by the page: the question shows opened
// Every other field stays as received.
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

namespace velmor::app {

class LocaleModel;

using FaqEntry = Json;

// The fetch marker and content type of the questions.
inline constexpr const char* kFaqKey = "faq";

// Whether a record is for the app: "field_apps" names no source (empty parts dropped), or
// names `appSource` (both lower-cased).
[[nodiscard]] bool faqRecordKept(const Json& record, const QString& appSource);

// The entry of a record (an object; anything else gives an empty object).
[[nodiscard]] FaqEntry faqEntryFromRecord(const Json& record);

// The decoded link list of a "field_links" value: none when it is absent, no text, empty,
// or does not decode as a list when wrapped in "[" and "]".
[[nodiscard]] std::optional<Json> decodeFaqLinks(const Json& value);

// One link button of an entry.
struct FaqLink {
    QString title;
    QString uri;
    friend bool operator==(const FaqLink&, const FaqLink&) = default;
};
// The link buttons of an entry: each element of its "field_links" list that is an object
// whose "title" is non-empty text; none when "field_links" is no list.
[[nodiscard]] std::vector<FaqLink> faqLinks(const FaqEntry& entry);
// What the opened question shows: "field_app_content" when it is not empty, else "body",
// else the empty text.
[[nodiscard]] QString faqAnswer(const FaqEntry& entry);

// Appends the entry to the list of its category in `groups` (a JSON object), making the
// category's list on its first entry.
void addFaqEntry(Json& groups, FaqEntry entry);

// The groups of records in the service's order, for `appSource`.
[[nodiscard]] Json faqGroupsOf(const Json& records, const QString& appSource);

// Loads the questions of the model's current language when they are stale (with `force`:
// whenever no load of them is in flight) and notifies the model's listeners. Never fails:
// an error goes to the model's handleError, and the groups built until then stay.
QCoro::Task<void> loadFaq(LocaleModel& model, bool force = false);

// The category map of the model's current language; an empty object when there is none.
[[nodiscard]] Json faqForCurrentLanguage(const LocaleModel& model);

// Marks the entries of the current language opened or closed for a page asked to open
// `title`: an entry whose lower-cased title equals the lower-cased `title` (or, with
// `contain`, holds it) gets "expanded" true, every other loses it; without a title every
// entry loses it.
void expandFaqEntries(LocaleModel& model, const std::optional<QString>& title, bool contain);

// Sets "expanded" of the entry at `index` of `category` in the current language.
void setFaqEntryExpanded(LocaleModel& model, const QString& category, int index, bool expanded);

} // namespace velmor::app
