/*
 * Runs a fixed grid of bookmark slots: it loads the list, fetches logos that are lacking, opens a
 * tapped bookmark and adds new ones through a dialog. The list in memory is what the tiles show,
 * and a change to it is followed by changed() and a write of the whole list to the preferences.
 * Logo fetches and the add dialog run as detached coroutines that hold the section weakly and
 * check it again after waiting. While the dialog is open, the typed link lives in the section and
 * the typed name in the dialog's form.
 */
#include "app/content/screens/bookmarks/bookmarks_section.h"

#include "app/content/model/bookmarks/bookmarks.h"
#include "app/content/model/web/web_address.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/message_dialog.h"

#include <QSizeF>
#include <QUrl>
#include <QVariantMap>

namespace velmor::app {
namespace {

// l10n-keys: bookmark_title, save, edit, bookmark_popup_add, bookmark_popup_title
// l10n-keys: bookmark_popup_name, placeholder_bookmark_name, bookmark_popup_url, required
const char* const kDialogContent = "qrc:/Velmor/ContentScreens/bookmarks/qml/BookmarkDialogContent.qml";

// The confirm button while the link is empty.
constexpr QRgb kGreyedConfirm = 0xFF9E9E9Eu;

// Without a locale model the text comes from the shell's own translation hook, so callers may pass
// null.
QString translated(LocaleModel* locale, const QString& key)
{
    return locale ? locale->translate(key) : shellSeams().translate(key, std::nullopt);
}

// The link and the opener are taken by value because the coroutine runs detached and may outlast
// its caller. The outcome of the opening is dropped.
QCoro::Task<void> openQuietly(std::function<QCoro::Task<bool>(QString)> open, QString link)
{
    auto opening = open ? open(std::move(link)) : openAddress(std::move(link));
    const bool opened = co_await std::move(opening);
    (void)opened;
}

// Holding the shared pointer in the coroutine keeps the preferences alive until the write has
// ended, even when the section is gone by then.
QCoro::Task<void> storeQuietly(std::shared_ptr<Preferences> preferences, QStringList texts)
{
    auto writing = preferences->setStringList(QString::fromLatin1(kBookmarksKey), std::move(texts));
    const bool stored = co_await std::move(writing);
    (void)stored;
}

} // namespace

// ---------------------------------------------------------------- the add dialog's body

BookmarkDialogForm::BookmarkDialogForm(BookmarksSectionState* section, QObject* parent)
    : DialogLiveState(parent),
      m_section(section)
{
}

bool BookmarkDialogForm::linkEmpty() const
{
    // A form without a section counts as having an empty link.
    return !m_section || m_section->linkEmpty();
}

QString BookmarkDialogForm::nameLabel() const
{
    return translated(appLocaleModel(), QStringLiteral("bookmark_popup_name"));
}

QString BookmarkDialogForm::nameHint() const
{
    return translated(appLocaleModel(), QStringLiteral("placeholder_bookmark_name"));
}

QString BookmarkDialogForm::linkLabel() const
{
    return translated(appLocaleModel(), QStringLiteral("bookmark_popup_url"));
}

QString BookmarkDialogForm::requiredText() const
{
    return translated(appLocaleModel(), QStringLiteral("required"));
}

void BookmarkDialogForm::setName(const QString& text)
{
    // No signal is sent, since the name is read only once, after the dialog has been confirmed.
    m_name = text.trimmed();
}

void BookmarkDialogForm::setLink(const QString& text)
{
    // The link goes to the section because the confirm guard and the button colour ask there.
    // Trimming comes first, so a link of spaces alone counts as empty and cannot be confirmed.
    if (m_section)
        m_section->setTypedLink(text.trimmed());
    emit changed();
}

// ---------------------------------------------------------------- the section

BookmarksSectionState::BookmarksSectionState(Dependencies dependencies, QObject* parent)
    : ScreenState(parent),
      m_deps(std::move(dependencies)),
      m_preferences(m_deps.preferences ? m_deps.preferences : serviceLocator().getIfReady<Preferences>())
{
    loadBookmarks();
}

BookmarksSectionState::~BookmarksSectionState()
{
    dispose();
}

LocaleModel* BookmarksSectionState::locale() const
{
    return m_deps.locale ? m_deps.locale() : appLocaleModel();
}

QString BookmarksSectionState::text(const char* key) const
{
    return translated(locale(), QString::fromLatin1(key));
}

QString BookmarksSectionState::title() const
{
    return text("bookmark_title");
}

QString BookmarksSectionState::editLabel() const
{
    // The label names what the next tap does, so it reads "save" while editing is on.
    return text(m_editMode ? "save" : "edit");
}

QColor BookmarksSectionState::editIconColor() const
{
    return currentBrandStyle().isBrello() ? QColor(Qt::black) : QColor(Qt::white);
}

QVariantList BookmarksSectionState::tiles() const
{
    const int count = static_cast<int>(m_bookmarks.size());
    QVariantList cells;
    for (int i = 0; i < kBookmarkSlots; ++i) {
        QVariantMap tile{{QStringLiteral("index"), i}};
        // The filled slots come first, then one add slot, then empty ones. With 2 bookmarks, cells
        // 0 and 1 are bookmarks and cell 2 is the add cell; once the bookmarks fill the slots
        // there is no add cell.
        if (i < count) {
            const Json& entry = m_bookmarks[static_cast<std::size_t>(i)];
            tile.insert(QStringLiteral("kind"), QStringLiteral("bookmark"));
            tile.insert(QStringLiteral("label"), translated(locale(), bookmarkText(entry, "title")));
            tile.insert(QStringLiteral("logo"), bookmarkText(entry, "logo"));
            tile.insert(QStringLiteral("busy"), m_busy.count(i) > 0);
        } else if (i == count) {
            tile.insert(QStringLiteral("kind"), QStringLiteral("add"));
            tile.insert(QStringLiteral("label"), text("bookmark_popup_add"));
            tile.insert(QStringLiteral("logo"), QString());
            tile.insert(QStringLiteral("busy"), false);
        } else {
            tile.insert(QStringLiteral("kind"), QStringLiteral("empty"));
        }
        cells.append(tile);
    }
    return cells;
}

void BookmarksSectionState::loadBookmarks()
{
    const std::optional<QStringList> stored =
        m_preferences ? m_preferences->getStringList(QString::fromLatin1(kBookmarksKey)) : std::nullopt;
    // A stored list that is empty still counts as stored, so the defaults are used only when
    // nothing is stored or there are no preferences to ask.
    if (stored) {
        m_bookmarks = decodeStoredBookmarks(*stored);
    } else {
        const std::optional<QString> defaults = m_deps.defaultList
                                                    ? m_deps.defaultList()
                                                    : RemoteConfig::value(QString::fromLatin1(kBookmarkDefaultKey));
        // The defaults are not written here. They reach the preferences with the first later save,
        // such as the one after a logo fetch, an addition or a deletion.
        m_bookmarks = decodeDefaultBookmarks(defaults);
    }
    emit changed();
    fetchMissingBookmarkLogos();
}

void BookmarksSectionState::saveBookmarks()
{
    // The list is encoded before the write starts, so later edits do not alter what this write
    // stores. Without preferences the changes last only as long as the section.
    if (m_preferences)
        spawn(storeQuietly(m_preferences, encodeBookmarks(m_bookmarks)));
}

void BookmarksSectionState::fetchMissingBookmarkLogos()
{
    bool started = false;
    for (std::size_t i = 0; i < m_bookmarks.size(); ++i) {
        const Json& entry = m_bookmarks[i];
        if (!bookmarkText(entry, "logo").isEmpty())
            continue;
        // Marked before the fetch starts, because a fetch can end at once when there is no locale
        // model, and its end must find the mark to clear it.
        m_busy.insert(static_cast<int>(i));
        started = true;
        fetchBookmarkLogo(static_cast<int>(i), bookmarkText(entry, "link"));
    }
    if (started)
        emit changed();
}

void BookmarksSectionState::fetchBookmarkLogo(int index, QString link)
{
    spawn(runLogoFetch(QPointer<BookmarksSectionState>(this), QPointer<LocaleModel>(locale()), index, std::move(link),
                       m_deps.logoRoutine));
}

QCoro::Task<void> BookmarksSectionState::runLogoFetch(QPointer<BookmarksSectionState> self,
                                                      QPointer<LocaleModel> model, int index, QString link,
                                                      WebLogoRoutine routine)
{
    if (!model) {
        // Nobody to ask: as a fetch that found nothing in time, without a write.
        if (self && self->mounted())
            self->onLogoTimedOut(index);
        co_return;
    }
    // Shared with the callback, so the callback never writes to a string that has gone, even if
    // the load outlives the wait.
    auto logo = std::make_shared<QString>();
    bool inTime = true;
    try {
        auto loading = loadWebLogo(
            *model, [](std::exception_ptr) {}, [logo](const QString& fetched) { *logo = fetched; }, link,
            std::move(routine));
        auto racing = withTimeout(std::move(loading), kWebLogoBound);
        // The result is false when the time bound ran out first. That differs from a load that
        // ended without a logo, which is still in time and leads to a save.
        inTime = co_await std::move(racing);
    } catch (...) {
        // A failure in time counts as a fetch that ended without a logo.
        logo->clear();
    }
    // The section may have been destroyed or unmounted during the wait, so nothing of it is
    // touched before this check.
    if (!self || !self->mounted())
        co_return;
    if (inTime)
        self->onLogoFetched(index, link, *logo);
    else
        self->onLogoTimedOut(index);
}

void BookmarksSectionState::onLogoFetched(int index, const QString& link, const QString& logo)
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_bookmarks.size()) {
        Json& entry = m_bookmarks[static_cast<std::size_t>(index)];
        // The list may have changed during the fetch, so the index alone does not identify the
        // bookmark. If a fetch began for B at index 1 of A, B, C and A was then deleted, index 1
        // is now C; its link differs and B's logo is not put on it.
        if (bookmarkText(entry, "link") == link)
            entry["logo"] = toUtf8String(logo);
    }
    m_busy.erase(index);
    emit changed();
    saveBookmarks();
}

// Nothing is written here: the entry keeps its empty logo, so the next load of the list tries the
// fetch again.
void BookmarksSectionState::onLogoTimedOut(int index)
{
    m_busy.erase(index);
    emit changed();
}

void BookmarksSectionState::toggleEditMode()
{
    m_editMode = !m_editMode;
    emit changed();
}

void BookmarksSectionState::tapSlot(int index)
{
    if (m_editMode || index < 0)
        return;
    // The index right after the last bookmark is the add slot, as in tiles(). Taps on empty slots,
    // and all taps in edit mode, do nothing.
    const int count = static_cast<int>(m_bookmarks.size());
    if (index < count && index < kBookmarkSlots)
        openBookmark(index);
    else if (index == count && count < kBookmarkSlots)
        showAddBookmarkDialog();
}

void BookmarksSectionState::openBookmark(int index)
{
    // The index must be in range; tapSlot checks it. The entry is a reference into the list, so
    // link and title are copied out before the opening starts.
    const Json& entry = m_bookmarks[static_cast<std::size_t>(index)];
    const QString link = bookmarkText(entry, "link");
    const QString title = bookmarkText(entry, "title");
    // The opening is not awaited, so the tap is logged whether or not the link opens.
    spawn(openQuietly(m_deps.open, link));
    std::shared_ptr<AnalyticsService> analytics =
        m_deps.analytics ? m_deps.analytics() : serviceLocator().getIfReady<AnalyticsService>();
    if (analytics)
        spawn(logEventDetached(std::move(analytics), QStringLiteral("bookmark_tap"),
                               Json{{"title", toUtf8String(title)}, {"link", toUtf8String(link)}}));
}

void BookmarksSectionState::deleteBookmark(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_bookmarks.size())
        return;
    m_bookmarks.erase(m_bookmarks.begin() + index);
    m_busy.erase(index);
    emit changed();
    saveBookmarks();
}

void BookmarksSectionState::setTypedLink(const QString& link)
{
    m_typedLink = link;
    // Kept apart from the text itself: the end of a dialog sets this flag back to true but leaves
    // the last typed link in place.
    m_linkEmpty = link.isEmpty();
    emit changed();
}

ConfirmDialogOptions BookmarksSectionState::addBookmarkDialogOptions(const std::shared_ptr<BookmarkDialogForm>& form)
{
    ConfirmDialogOptions options;
    options.title = text("bookmark_popup_title");
    DialogView content;
    content.source = QUrl(QString::fromLatin1(kDialogContent));
    // The content gets a bare pointer that owns nothing. The form is kept alive by the options'
    // live member and by runAddDialog.
    content.properties.insert(QStringLiteral("form"), QVariant::fromValue<QObject*>(form.get()));
    options.content = {content};
    QPointer<BookmarksSectionState> self(this);
    // Both this guard and the colour below ask the section at the time of the call. If the section
    // has gone, confirming is refused and the button is grey.
    options.confirmGuard = [self] { return self && !self->linkEmpty(); };
    options.confirmLabel = text("bookmark_popup_add");
    options.liveConfirmColor = [self] {
        return !self || self->linkEmpty() ? QColor::fromRgba(kGreyedConfirm) : currentBrandStyle().accentColor();
    };
    options.live = form;
    options.showCancel = true;
    const bool tablet = m_deps.isTablet ? m_deps.isTablet() : AppContext::isTablet();
    if (tablet)
        options.maxSize = QSizeF(kTabletDialogBound, kTabletDialogBound);
    return options;
}

void BookmarksSectionState::showAddBookmarkDialog()
{
    auto form = std::make_shared<BookmarkDialogForm>(this);
    ConfirmDialogOptions options = addBookmarkDialogOptions(form);
    auto dialog = m_deps.showDialog ? m_deps.showDialog(std::move(options))
                                    : showConfirmDialog(m_deps.context.value_or(NavigationContext()), std::move(options));
    // The form is moved only now, after the options were built from it. runAddDialog needs it to
    // read the name when the dialog has closed.
    spawn(runAddDialog(QPointer<BookmarksSectionState>(this), std::move(form), std::move(dialog)));
}

QCoro::Task<void> BookmarksSectionState::runAddDialog(QPointer<BookmarksSectionState> self,
                                                      std::shared_ptr<BookmarkDialogForm> form,
                                                      QCoro::Task<RouteValue> dialog)
{
    const RouteValue answer = co_await std::move(dialog);
    if (!self || !self->mounted())
        co_return;
    // Every dialog wants a link typed before it confirms; the name starts empty in each.
    self->m_linkEmpty = true;
    // A dismissed dialog still sends changed(), because the flag above was reset and the views
    // must see it.
    if (!isConfirmed(answer) || self->m_typedLink.isEmpty()) {
        emit self->changed();
        co_return;
    }
    // The size before the append is the new bookmark's index: with 4 bookmarks the new one gets 4.
    // It must be read before push_back.
    const int index = static_cast<int>(self->m_bookmarks.size());
    const QString link = self->m_typedLink;
    self->m_bookmarks.push_back(newBookmark(form->name(), link));
    self->m_busy.insert(index);
    emit self->changed();
    // Saved before the logo is fetched, so the bookmark is kept even if the fetch times out; a
    // fetch that ends in time saves the list again.
    self->saveBookmarks();
    self->fetchBookmarkLogo(index, link);
}

} // namespace velmor::app
