// The bookmarks section on the app's router and virtual time: in-memory preferences over a
// store that counts its writes, a language model without tables, a logo service whose answer
// for each link comes after a latency of the test's choosing, and an add dialog the test
// answers.
#pragma once

#include "app/content/model/bookmarks/bookmarks.h"
#include "app/content/screens/bookmarks/bookmarks_section.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/text_form.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/run_task.h"

#include <map>
#include <memory>

namespace velmor::app::testing {

// Gives bookmark tests a section state whose every dependency is a lambda over the fixture's
// fields. A test fills the stored bookmarks or the default list, calls `start()`, and then reads
// the tiles, titles and stored texts. Logo answers wait on virtual time, so `advance()` makes them
// arrive, in an order set by their latencies. An opened dialog is kept in `m_dialog` and stays
// pending until `answerDialog()` completes it. The helpers that read the section need `start()`
// first.
inline QCoro::Task<std::optional<QByteArray>> noBuiltInTables(QString /*path*/)
{
    co_return std::nullopt;
}

// Each link's logo (none: an "ok" answer without one) after its latency (default 1 s).
struct LogoDesk {
    // Two links with 3 s and 1 s are answered in reverse order, which lets a test check late
    // answers.
    std::map<QString, std::chrono::milliseconds> latency;
    std::map<QString, QString> logos;
    // Holds each request as it is made, so links still waiting for their answer are listed too.
    QStringList asked;
};

// The desk is held by plain pointer across the delay, so it must outlive the request. The path and
// options are taken by value because a coroutine may use them after its caller has returned.
inline QCoro::Task<ReplyEnvelope> answerLogoFrom(LogoDesk* desk, QString /*path*/, RequestOptions options)
{
    // A request without a body or url is handled as an empty link, and still recorded.
    const QString url = options.body ? textOfKey(*options.body, "url").value_or(QString()) : QString();
    desk->asked << url;
    const auto late = desk->latency.find(url);
    co_await delay(late != desk->latency.end() ? late->second : std::chrono::milliseconds(1000));
    Json data{{"status", "ok"}};
    // The logo is looked up after the delay, so a test may still change it while the request is
    // under way.
    if (const auto logo = desk->logos.find(url); logo != desk->logos.end())
        data["base64_logo"] = toUtf8String(logo->second);
    co_return Json{{"data", std::move(data)}};
}

inline QCoro::Task<bool> openedAtOnce()
{
    co_return true;
}

// Awaits a copy of the completer in `m_answer`; completing that one lets this task return the
// answer.
inline QCoro::Task<RouteValue> answerWhenTold(Completer<RouteValue> answer)
{
    RouteValue value = co_await answer;
    co_return value;
}

// The "logo" key is always written, as an empty text when the site has none.
inline Json site(const char* title, const char* link, const char* logo = "")
{
    return Json{{"title", title}, {"link", link}, {"logo", logo}};
}

// The configuration's text of a default list.
inline QString defaultListOf(std::initializer_list<Json> entries)
{
    return toQString(Json(entries).dump());
}

class BookmarksTest : public AppRouterTest {
protected:
    BookmarksTest()
    {
        openGate();
        settle();
    }
    // The section is dropped first and pending work is run while the logo desk, locale and
    // preferences still exist, because its lambdas reach them through `this`.
    ~BookmarksTest() override
    {
        m_section.reset();
        settle();
    }

    // The lambdas read the fields when called, not when built, so a change to `m_tablet` or
    // `m_defaultList` after `start()` is seen at the next call.
    BookmarksSectionState::Dependencies dependencies()
    {
        BookmarksSectionState::Dependencies deps;
        deps.preferences = m_preferences;
        deps.locale = [this] { return &m_locale; };
        deps.logoRoutine = [this](QString path, RequestOptions options) {
            return answerLogoFrom(&m_logos, std::move(path), std::move(options));
        };
        deps.open = [this](QString link) {
            m_opened << link;
            return openedAtOnce();
        };
        deps.isTablet = [this] { return m_tablet; };
        deps.showDialog = [this](ConfirmDialogOptions options) {
            m_dialog = std::move(options);
            // Each dialog gets a new completer, so the answer to an earlier one cannot settle it.
            m_answer = Completer<RouteValue>();
            return answerWhenTold(m_answer);
        };
        deps.defaultList = [this] { return m_defaultList; };
        return deps;
    }

    // A second call replaces the section over the same preferences, much like opening it again
    // with what was stored before.
    BookmarksSectionState& start()
    {
        m_section = std::make_unique<BookmarksSectionState>(dependencies());
        settle();
        return *m_section;
    }

    // Returns void because `ASSERT_TRUE` needs a void function. Call it before `start()` to have
    // the section begin with these texts.
    void store(QStringList texts)
    {
        ASSERT_TRUE(runTask(m_clock, m_preferences->setStringList(QString::fromLatin1(kBookmarksKey), std::move(texts))));
    }
    // Nullopt means that no list was ever written, which differs from a stored empty list;
    // `storedEntries()` treats both as empty.
    [[nodiscard]] std::optional<QStringList> stored() const
    {
        return m_preferences->getStringList(QString::fromLatin1(kBookmarksKey));
    }
    [[nodiscard]] std::vector<Json> storedEntries() const
    {
        return decodeStoredBookmarks(stored().value_or(QStringList()));
    }

    // The five slots' kinds.
    [[nodiscard]] QStringList kinds() const
    {
        QStringList all;
        for (const QVariant& tile : m_section->tiles())
            all << tile.toMap().value(QStringLiteral("kind")).toString();
        return all;
    }
    // The index must be within the tiles, as `at` does not allow any other.
    [[nodiscard]] QVariantMap tile(int index) const { return m_section->tiles().at(index).toMap(); }
    [[nodiscard]] QStringList titles() const
    {
        QStringList all;
        for (const Json& entry : m_section->bookmarks())
            all << bookmarkText(entry, "title");
        return all;
    }

    void advance(std::chrono::milliseconds span)
    {
        m_clock.advance(span);
        settle();
    }

    // The open add dialog's body.
    [[nodiscard]] BookmarkDialogForm* form() const
    {
        // Null before the first dialog, or when its body is another kind of form. Answering does
        // not clear `m_dialog`, so the last dialog's options stay readable.
        return m_dialog ? dynamic_cast<BookmarkDialogForm*>(m_dialog->live.get()) : nullptr;
    }
    void answerDialog(RouteValue answer)
    {
        m_answer.complete(std::move(answer));
        settle();
    }

    // Kept apart from `m_preferences`, which writes through it, so a test can look at the raw
    // store and its write count.
    std::shared_ptr<fakes::FakePreferenceStore> m_store = std::make_shared<fakes::FakePreferenceStore>();
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(m_store, Preferences::Hooks{});
    LocaleModel m_locale{LocaleModel::Options{&noBuiltInTables, QStringLiteral("en_US")}};
    LogoDesk m_logos;
    QStringList m_opened;
    bool m_tablet = false;
    // Unset stands for a configuration without a default list, which is not the same as an empty
    // text.
    std::optional<QString> m_defaultList;
    std::optional<ConfirmDialogOptions> m_dialog;
    Completer<RouteValue> m_answer;
    std::unique_ptr<BookmarksSectionState> m_section;
};

} // namespace velmor::app::testing
