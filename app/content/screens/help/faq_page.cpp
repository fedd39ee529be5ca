/*
 * Loads the questions of the current language and turns them into maps for the view, which refers
 * back to groups, entries and links by position. The questions live in the language model; the
 * page keeps only the loading state and whether the help link opens. startLoad() numbers each load
 * and only the latest may end the loading. The link check runs beside it, once per page, and both
 * tasks test the alive flag before they touch the page again.
 */
#include "app/content/screens/help/faq_page.h"

#include "app/content/model/help/faq.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {
namespace {

// l10n-keys: faq_title faq_more empty_content refresh

const QUrl kFaqPageView(QStringLiteral("qrc:/Velmor/ContentScreens/help/qml/FaqPage.qml"));

QString faqLink()
{
    return RemoteConfig::value(QStringLiteral("faq_link")).value_or(QString());
}

// The entries of group `group` of the current language, with its category; none when out of
// range.
const Json* groupEntries(const Json& groups, int group, QString* category = nullptr)
{
    // Groups are counted in the same iteration order as groups() lists them, so the view's
    // position fits. For group 1 the first pass compares 0 and goes on, the second compares 1 and
    // matches; a negative position matches nothing. The result points into `groups`, which must
    // outlive it.
    int index = 0;
    for (const auto& [name, entries] : groups.items()) {
        if (index++ != group)
            continue;
        if (category)
            *category = toQString(name);
        return entries.is_array() ? &entries : nullptr;
    }
    return nullptr;
}

} // namespace

QVariantMap faqHeadingStyle()
{
    return {{QStringLiteral("body"), QStringLiteral("text-align: center; font-size: 20px")}};
}

QVariantMap faqAnswerStyle()
{
    return {{QStringLiteral("body"),
             QStringLiteral("font-size: 16px; line-height: 1.38; margin-left: 25px; margin-right: 25px")}};
}

FaqPageState::FaqPageState(NavigationContext context, FaqRouteArgs args, LocaleModel* locale, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_args(std::move(args))
    , m_locale(locale ? locale : appLocaleModel())
{
    // Any change of the model emits, because the translated texts are read anew on each call; only
    // a different language starts a load. startLoad() comes first so that the one signal also
    // shows the loading state.
    if (m_locale) {
        addListener(connect(m_locale.data(), &LocaleModel::changed, this, [this] {
            // The questions are the language's own: another language loads its list.
            if (m_locale->language() != m_loadLanguage)
                startLoad(false);
            emit changed();
        }));
    }
    startLoad(false);
    spawn(checkLink(aliveFlag(), this));
}

FaqPageState::~FaqPageState() = default;

void FaqPageState::startLoad(bool force)
{
    // Set before the task starts: a QCoro task runs at once up to its first suspension, and
    // without a language model load() finishes right there and clears the flag. No signal is sent
    // here; callers that need one emit it afterwards.
    m_loading = true;
    m_loadLanguage = m_locale ? m_locale->language() : QString();
    spawn(load(aliveFlag(), this, m_locale, force, ++m_loadGeneration));
}

// `self` is a raw pointer, so after the wait the alive flag must be tested before the generation
// is read through it. If a refresh raises the generation from 1 to 2 during the first load, that
// load finds 1 != 2 and leaves the loading state to the second.
QCoro::Task<void> FaqPageState::load(AliveFlag alive, FaqPageState* self, QPointer<LocaleModel> locale, bool force,
                                     int generation)
{
    if (locale) {
        auto loading = loadFaq(*locale, force);
        co_await std::move(loading);
    }
    // A later load (a refresh, another language) ends the page's loading.
    if (!alive || generation != self->m_loadGeneration)
        co_return;
    // Done before the signal, so the view's first look at the groups already has the route's
    // question open. The model is tested again because it may have gone during the wait.
    if (locale)
        expandFaqEntries(*locale, self->m_args.title, self->m_args.contain);
    self->m_loading = false;
    ++self->m_loadsCompleted;
    emit self->changed();
}

QCoro::Task<void> FaqPageState::checkLink(AliveFlag alive, FaqPageState* self)
{
    auto checking = canOpenUrl(faqLink());
    const bool openable = co_await std::move(checking);
    if (!alive)
        co_return;
    self->m_linkOpenable = openable;
    emit self->changed();
}

QString FaqPageState::translated(const char* key) const
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

QString FaqPageState::title() const
{
    return translated("faq_title");
}

bool FaqPageState::moreShown() const
{
    // An empty translation of the label also hides the button.
    return !m_loading && m_linkOpenable && !moreLabel().isEmpty();
}

QString FaqPageState::moreLabel() const
{
    return translated("faq_more");
}

bool FaqPageState::empty() const
{
    // Without a language model the page counts as empty once the load has ended.
    return !m_loading && (!m_locale || faqForCurrentLanguage(*m_locale).empty());
}

QString FaqPageState::emptyText() const
{
    return translated("empty_content");
}

QString FaqPageState::refreshLabel() const
{
    return translated("refresh");
}

QVariantList FaqPageState::groups() const
{
    QVariantList list;
    if (m_loading || !m_locale)
        return list;
    const Json groups = faqForCurrentLanguage(*m_locale);
    for (const auto& [category, entries] : groups.items()) {
        QVariantList rows;
        // A category whose value is not an array still gives a group, with no rows; leaving it out
        // would shift the positions that setExpanded() and openLink() receive.
        if (entries.is_array()) {
            for (const Json& entry : entries) {
                QVariantList links;
                for (const FaqLink& link : faqLinks(entry))
                    links.append(QVariantMap{{QStringLiteral("title"), link.title}, {QStringLiteral("uri"), link.uri}});
                // A missing or non-boolean flag counts as closed. The type is tested first because
                // get<bool>() throws on other types.
                const auto expanded = entry.find("expanded");
                rows.append(QVariantMap{
                    {QStringLiteral("title"), textOfKey(entry, "title").value_or(QString())},
                    {QStringLiteral("expanded"), expanded != entry.end() && expanded->is_boolean() && expanded->get<bool>()},
                    {QStringLiteral("answer"), faqAnswer(entry)},
                    {QStringLiteral("links"), links},
                });
            }
        }
        list.append(QVariantMap{{QStringLiteral("category"), toQString(category)}, {QStringLiteral("entries"), rows}});
    }
    return list;
}

void FaqPageState::setExpanded(int group, int entry, bool expanded)
{
    if (!m_locale)
        return;
    // The view knows the group by position, the model by category name.
    QString category;
    if (!groupEntries(faqForCurrentLanguage(*m_locale), group, &category))
        return;
    setFaqEntryExpanded(*m_locale, category, entry, expanded);
    emit expandedChanged(group, entry, expanded);
}

void FaqPageState::openMore()
{
    if (!moreShown())
        return;
    OpenUrlOptions options;
    options.type = QStringLiteral("launch_url_faq_more");
    spawn(openUrl(faqLink(), std::move(options)));
}

void FaqPageState::openLink(int group, int entry, int link)
{
    if (!m_locale)
        return;
    // Kept in a local for the whole method, since `entries` points into it.
    const Json groups = faqForCurrentLanguage(*m_locale);
    const Json* entries = groupEntries(groups, group);
    if (!entries || entry < 0 || entry >= static_cast<int>(entries->size()))
        return;
    const std::vector<FaqLink> links = faqLinks((*entries)[static_cast<std::size_t>(entry)]);
    if (link < 0 || link >= static_cast<int>(links.size()))
        return;
    OpenUrlOptions options;
    options.type = QStringLiteral("launch_url_faq");
    spawn(openUrl(links[static_cast<std::size_t>(link)].uri, std::move(options)));
}

void FaqPageState::refresh()
{
    startLoad(true);
    // Shows the loading state at once; the task signals again when it ends.
    emit changed();
}

RoutePage buildFaqPage(const NavigationContext& context, FaqRouteArgs args)
{
    RoutePage page;
    page.view = kFaqPageView;
    page.state = std::make_unique<FaqPageState>(context, std::move(args));
    return page;
}

} // namespace velmor::app
