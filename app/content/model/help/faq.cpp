/*
 * Loads a language's questions into the locale model, grouped by category, and reads or changes
 * those groups for display. A fetched record passes through faqRecordKept, faqEntryFromRecord and
 * addFaqEntry into an object that maps each category to an array of entries. The open state is
 * kept in the same entries under "expanded", so a reload closes what was open. Loading notifies
 * the model's listeners; the two functions that set the open state leave that to their caller.
 */
#include "app/content/model/help/faq.h"

#include "app/content/model/rules/content_rules.h"
#include "app/content/model/web/content_links.h"
#include "app/content/model/web/web_contents.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/html_text.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"

#include <QPointer>

#include <stdexcept>

namespace velmor::app {
namespace {

// The text content of a field's value read as HTML; the empty text when it is absent.
QString htmlFieldText(const Json& record, const char* key)
{
    return htmlTextContent(textOfKey(record, key).value_or(QString()));
}

void setText(Json& entry, const char* key, const QString& text)
{
    entry[key] = toUtf8String(text);
}

// A link object with its "uri" made absolute (as plain text) and its "title" read as HTML.
Json readLink(Json link)
{
    if (!link.is_object())
        return link;
    if (const auto uri = link.find("uri"); uri != link.end()) {
        // A uri for which the rewriting gives nothing becomes null, which faqLinks reads as an
        // empty text.
        const std::optional<QString> rewritten = rewriteContentLinks(*uri, /*html=*/false);
        *uri = rewritten ? Json(toUtf8String(*rewritten)) : Json();
    }
    if (const auto title = link.find("title"); title != link.end() && !title->is_null())
        *title = toUtf8String(htmlTextContent(textForm(*title)));
    return link;
}

// The model is held by QPointer because it may be destroyed while the fetch is suspended, which is
// why it is tested again after the wait.
QCoro::Task<void> loadFaqOf(QPointer<LocaleModel> model, bool force)
{
    const auto client = serviceLocator().getIfReady<ApiClient>();
    if (!model || !client)
        co_return;
    // Read once before the fetch: the model's language may change meanwhile, and the fetched mark
    // and the stored groups must both belong to the language asked for.
    const QString language = model->language();
    const QString key = QString::fromLatin1(kFaqKey);
    // Without force, only a never fetched list or one the service says has changed since is
    // stale: the questions have no age limit.
    const bool stale = force ? !client->isInFlight(key)
                             : client->isStale(key, QString(), /*useServerTime=*/true, std::nullopt,
                                               /*notStaleWithoutServerTime=*/true, language);
    if (!stale)
        co_return;

    // Set before the first suspension so that a forced call arriving during the fetch sees the key
    // in flight and returns. Each way out below resets it, or later forced loads would stay
    // blocked.
    client->setInFlight(key, true);
    try {
        auto fetching = fetchWebContents(key, language);
        const Json records = co_await std::move(fetching);
        client->markFetched(key, QString(), false, language);
        if (!model) {
            client->setInFlight(key, false);
            co_return;
        }
        const QString source = appIdentity().source;
        Json& groups = model->faqByLanguage()[language];
        // Emptied first, so a reload replaces the questions instead of appending them a second
        // time.
        groups = Json::object();
        for (const Json& record : records) {
            if (!record.is_object())
                throw std::invalid_argument("a question record is not an object");
            if (faqRecordKept(record, source))
                addFaqEntry(groups, faqEntryFromRecord(record));
        }
        client->setInFlight(key, false);
        model->notifyListeners();
    } catch (...) {
        // Failures of the fetch and of a malformed record both end here and go to the model
        // instead of leaving the coroutine.
        client->setInFlight(key, false);
        if (model)
            model->handleError(std::current_exception());
    }
}

// The pointer leads into the model's own store, so changes through it stick. Using find adds no
// entry for a language that was not loaded.
Json* currentGroups(LocaleModel& model)
{
    auto& stores = model.faqByLanguage();
    const auto it = stores.find(model.language());
    return it == stores.end() || !it->is_object() ? nullptr : &*it;
}

} // namespace

bool faqRecordKept(const Json& record, const QString& appSource)
{
    // The questions name the apps they are for by source, not by app id.
    return appRuleKeeps(record, appSource);
}

std::optional<Json> decodeFaqLinks(const Json& value)
{
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    // The field holds comma-separated objects without enclosing brackets: {"uri":"a"},{"uri":"b"}
    // becomes an array of two. Empty text was turned away above, as it would otherwise parse as an
    // empty list.
    std::optional<Json> list = parseJsonOrNone("[" + value.get<std::string>() + "]");
    if (!list || !list->is_array())
        return std::nullopt;
    return list;
}

FaqEntry faqEntryFromRecord(const Json& record)
{
    if (!record.is_object())
        return Json::object();
    FaqEntry entry = record;
    setText(entry, "title", htmlFieldText(record, "title"));
    setText(entry, "field_category", htmlFieldText(record, "field_category"));
    // An absent field stays absent, while a present one that yields no text becomes null.
    for (const char* key : {"body", "field_app_content"}) {
        const auto field = record.find(key);
        if (field == record.end())
            continue;
        const std::optional<QString> html = rewriteContentLinks(*field, /*html=*/true);
        entry[key] = html ? Json(toUtf8String(*html)) : Json();
    }
    const auto links = record.find("field_links");
    if (links == record.end() || !links->is_string() || links->get_ref<const std::string&>().empty()) {
        // A missing, empty or non-text field becomes null and a readable one an array. Text that
        // does not parse takes neither branch and stays as copied, and faqLinks makes no buttons
        // from it.
        entry["field_links"] = nullptr;
    } else if (std::optional<Json> list = decodeFaqLinks(*links)) {
        Json read = Json::array();
        for (Json& link : *list)
            read.push_back(readLink(std::move(link)));
        entry["field_links"] = std::move(read);
    }
    return entry;
}

std::vector<FaqLink> faqLinks(const FaqEntry& entry)
{
    std::vector<FaqLink> buttons;
    const auto links = entry.find("field_links");
    if (links == entry.end() || !links->is_array())
        return buttons;
    for (const Json& link : *links) {
        if (!link.is_object())
            continue;
        const auto title = link.find("title");
        if (title == link.end() || !title->is_string() || title->get_ref<const std::string&>().empty())
            continue;
        // A link needs a title to become a button but not a uri; without one the button's target
        // is empty.
        buttons.push_back({toQString(title->get_ref<const std::string&>()), textOfKey(link, "uri").value_or(QString())});
    }
    return buttons;
}

QString faqAnswer(const FaqEntry& entry)
{
    // The app's own text goes first, and the body stands in when that is missing or empty.
    const QString appContent = textOfKey(entry, "field_app_content").value_or(QString());
    return appContent.isEmpty() ? textOfKey(entry, "body").value_or(QString()) : appContent;
}

void addFaqEntry(Json& groups, FaqEntry entry)
{
    if (!groups.is_object())
        groups = Json::object();
    const std::string category = toUtf8String(textOfKey(entry, "field_category").value_or(QString()));
    // A new category starts as null here and becomes an array below, so push_back has a list to
    // extend. An entry without a category goes under the empty name.
    Json& list = groups[category];
    if (!list.is_array())
        list = Json::array();
    list.push_back(std::move(entry));
}

Json faqGroupsOf(const Json& records, const QString& appSource)
{
    Json groups = Json::object();
    if (!records.is_array())
        return groups;
    for (const Json& record : records) {
        // A record that is not an object is skipped here, whereas loadFaqOf throws on one.
        if (record.is_object() && faqRecordKept(record, appSource))
            addFaqEntry(groups, faqEntryFromRecord(record));
    }
    return groups;
}

QCoro::Task<void> loadFaq(LocaleModel& model, bool force)
{
    return loadFaqOf(QPointer<LocaleModel>(&model), force);
}

Json faqForCurrentLanguage(const LocaleModel& model)
{
    const auto& stores = model.faqByLanguage();
    const auto it = stores.find(model.language());
    // The result is a copy, so changing it leaves the model as it was.
    return it == stores.end() || !it->is_object() ? Json::object() : *it;
}

// Sets the state of each entry in the current language, closing those that do not match. Case is
// ignored: "pay" opens "Payments" with `contain` and closes it without. No title closes them all,
// while an empty title with `contain` opens them all, because any text contains the empty one.
void expandFaqEntries(LocaleModel& model, const std::optional<QString>& title, bool contain)
{
    Json* groups = currentGroups(model);
    if (!groups)
        return;
    const QString wanted = title ? title->toLower() : QString();
    for (Json& entries : *groups) {
        if (!entries.is_array())
            continue;
        for (Json& entry : entries) {
            const QString own = textOfKey(entry, "title").value_or(QString()).toLower();
            const bool open = title && (contain ? own.contains(wanted) : own == wanted);
            if (open)
                entry["expanded"] = true;
            else
                entry.erase("expanded");
        }
    }
}

// The index counts within the category's own list, and an unknown category or an index out of
// range changes nothing. Closing stores false here, while expandFaqEntries removes the key, so
// both forms mean closed.
void setFaqEntryExpanded(LocaleModel& model, const QString& category, int index, bool expanded)
{
    Json* groups = currentGroups(model);
    if (!groups)
        return;
    const auto entries = groups->find(toUtf8String(category));
    if (entries == groups->end() || !entries->is_array() || index < 0 || index >= static_cast<int>(entries->size()))
        return;
    (*entries)[static_cast<std::size_t>(index)]["expanded"] = expanded;
}

} // namespace velmor::app
