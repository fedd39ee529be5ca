/*
 * Decides whether the configured home popup and the expiry notice are shown, and shows them. The
 * popup is limited by a count kept in the preferences and by the last shown text kept in the
 * secure store: once the count reaches the limit, only a different text opens it again. Its
 * coroutine waits many times, so it copies the stores into locals and tests a guarded pointer
 * before touching members after a wait. The expiry notice depends on the account alone and goes to
 * the snack bar queue.
 */
#include "app/content/screens/notices/home_popup.h"

#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/content/screens/notices/notice_popup.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/shell_seams.h"

#include <QPointer>

namespace velmor::app {

namespace {

// The store is taken by value, so the shared pointer keeps it alive until the write ends, even if
// the popup state is deleted meanwhile. storeCount() does the same with the preferences.
QCoro::Task<void> writeHomeNotice(std::shared_ptr<SecureStore> store, QString text)
{
    if (!store)
        co_return;
    auto writing = store->write(QString::fromLatin1(kHomeNoticeKey), std::move(text));
    const bool written = co_await std::move(writing);
    // A failed write is the store's to report; the next showing compares with what it kept.
    (void)written;
}

QCoro::Task<std::optional<QString>> readHomeNotice(std::shared_ptr<SecureStore> store)
{
    // No store gives nullopt, which showHomePopup() finds unequal to any configured text.
    if (!store)
        co_return std::nullopt;
    auto reading = store->read(QString::fromLatin1(kHomeNoticeKey));
    std::optional<QString> text = co_await std::move(reading);
    co_return text;
}

QCoro::Task<void> storeCount(std::shared_ptr<Preferences> preferences, qint64 count)
{
    if (!preferences)
        co_return;
    auto storing = preferences->setInt(QString::fromLatin1(kHomeNoticePopupCountKey), count);
    const bool stored = co_await std::move(storing);
    (void)stored;
}

} // namespace

HomePopupDependencies HomePopupDependencies::fromServiceLocator()
{
    HomePopupDependencies dependencies;
    dependencies.preferences = serviceLocator().get<Preferences>();
    // The secure store and the user model are looked up at each showing, while the preferences are
    // fetched once and kept.
    dependencies.currentSecureStore = [] { return serviceLocator().get<SecureStore>(); };
    dependencies.userModel = appUserModel;
    return dependencies;
}

HomePopupState::HomePopupState(HomePopupHost host, HomePopupDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_dependencies(std::move(dependencies))
{
}

HomePopupState::~HomePopupState() = default;

qint64 HomePopupState::homePopupCount()
{
    // Read from the preferences on first use and then kept in memory, where showHomePopup()
    // updates it ahead of the stored value. A missing value counts as 0.
    if (!m_count) {
        const auto& preferences = m_dependencies.preferences;
        m_count = preferences ? preferences->getInt(QString::fromLatin1(kHomeNoticePopupCountKey)).value_or(0) : 0;
    }
    return *m_count;
}

void HomePopupState::redraw()
{
    // The signal serves listeners of this object; the host callback passes the open state on to
    // the home page.
    emit changed();
    if (m_host.redraw)
        m_host.redraw();
}

MessageDialogOptions homePopupDialogOptions(const QString& text, bool linkOpens, bool notShowAgain,
                                            std::function<void(bool)> onNotShowAgainChanged)
{
    // l10n-keys: notice_home_title
    MessageDialogOptions options = noticeDialogOptions(QStringLiteral("notice_home_title"), text, linkOpens);
    options.notShowAgainValue = notShowAgain;
    options.notShowAgainLabel = shellSeams().translate(QStringLiteral("not_show_again"), std::nullopt);
    options.onNotShowAgainChanged = std::move(onNotShowAgainChanged);
    return options;
}

SnackBarRequest expiryNoticeRequest(qint64 days)
{
    const ShellSeams& shell = shellSeams();
    SnackBarRequest request;
    request.text = shell.fillPlaceholders(shell.translate(QStringLiteral("expiry_notice"), std::nullopt),
                                          {{QStringLiteral("days"), QString::number(days)}});
    request.duration = kExpiryNoticeDuration;
    request.background = QColor::fromRgba(kExpiryNoticeBackground);
    return request;
}

QCoro::Task<void> HomePopupState::showHomePopup()
{
    // Becomes null when the state is deleted during a wait; members may be used afterwards only if
    // it is still set.
    QPointer<HomePopupState> self(this);
    const std::shared_ptr<SecureStore> secure =
        m_dependencies.currentSecureStore ? m_dependencies.currentSecureStore() : m_dependencies.secureStore;
    const std::shared_ptr<Preferences> preferences = m_dependencies.preferences;

    const QString text = configuredText(QStringLiteral("home_popup"));
    if (text.isEmpty()) {
        // Forgotten, so that the same text configured again later counts as new.
        auto clearing = writeHomeNotice(secure, QString());
        co_await std::move(clearing);
        co_return;
    }

    const qint64 limit = RemoteConfig::popupDisplayLimit();
    // With a limit of 3, counts 0, 1 and 2 go straight on to the dialog. At 3 the last shown text
    // is read, and the same text ends the call.
    if (homePopupCount() >= limit) {
        auto reading = readHomeNotice(secure);
        const std::optional<QString> shownLast = co_await std::move(reading);
        if (!self || shownLast == text)
            co_return;
        // A new text starts its own count.
        m_notShowAgain = false;
        m_count = 0;
        redraw();
        auto storing = storeCount(preferences, 0);
        co_await std::move(storing);
        // A limit of 0 or less shows nothing, not even a new text, though the count has been reset
        // by then.
        if (!self || 0 >= limit)
            co_return;
    }

    const QString link = configuredText(QStringLiteral("home_popup_link"));
    auto checking = noticeLinkOpens(link);
    const bool linkOpens = co_await std::move(checking);
    // The link check may take time, and the home page can be gone when it ends. Stopping here
    // leaves the count and the stored text as they were, so this attempt uses up no showing.
    if (!self || !m_host.shown || !m_host.shown())
        co_return;

    // The box's value outlives the page, so that a ticked box still counts when the page
    // went away while the dialog was open.
    const auto ticked = std::make_shared<bool>(m_notShowAgain);
    MessageDialogOptions options = homePopupDialogOptions(text, linkOpens, m_notShowAgain, [self, ticked](bool value) {
        *ticked = value;
        // The dialog can outlive this state; the shared box has already taken the value by then.
        if (!self)
            return;
        self->m_notShowAgain = value;
        self->redraw();
    });
    // Set before redraw(), which passes it on to the home page.
    m_showing = true;
    // The showing counts as the dialog opens, not when it closes: a popup the user never
    // closed (the client ended, or stopped answering, with it open) is not shown again at
    // every launch.
    m_count = homePopupCount() + 1;
    // Kept in a local because the write below comes after a wait, when the state may be gone or
    // m_count changed by another call.
    const qint64 shownCount = *m_count;
    redraw();
    // The task starts when it is called and is awaited last, so both writes run while the dialog
    // is open. Awaiting it here would put them off until the user closes it.
    auto showing = showMessageDialog(noticeDialogContext(m_host.context), std::move(options));
    auto remembering = writeHomeNotice(secure, text);
    co_await std::move(remembering);
    auto counting = storeCount(preferences, shownCount);
    co_await std::move(counting);
    const RouteValue answer = co_await std::move(showing);

    if (self) {
        m_showing = false;
        // A ticked box uses up all remaining showings: with a limit of 3 and a count of 1, the
        // count becomes 3, and the popup stays away until the text changes.
        if (*ticked)
            m_count = limit;
        redraw();
    }
    // Outside the self test on purpose: it needs only locals, so the choice is stored even when
    // the state has been deleted.
    if (*ticked) {
        auto storing = storeCount(preferences, limit);
        co_await std::move(storing);
    }

    auto opening = openNoticeLink(link, linkOpens, answer, QStringLiteral("launch_url_home_notice"));
    co_await std::move(opening);
}

// Gives the whole days left when a notice is due, and nullopt without a signed-in session, for the
// "free" type, or when more than kExpiryNoticeDays remain.
std::optional<qint64> expiryNoticeDays(const UserModel* model)
{
    if (!model || !model->isLoggedIn() || !model->session())
        return std::nullopt;
    if (model->session()->type == QLatin1String("free"))
        return std::nullopt;
    // The cast drops the part of a day: 47 hours left give 1. The limit is compared with this
    // whole number, so a remainder of exactly kExpiryNoticeDays still gives a notice.
    const qint64 days = std::chrono::duration_cast<std::chrono::days>(model->remainingTime()).count();
    if (days > kExpiryNoticeDays)
        return std::nullopt;
    return days;
}

QCoro::Task<void> HomePopupState::showExpiryNotice()
{
    // The model is asked for at each call, so the notice follows the account signed in now; a
    // missing lookup counts as no model.
    const std::optional<qint64> days =
        expiryNoticeDays(m_dependencies.userModel ? m_dependencies.userModel() : nullptr);
    if (!days)
        co_return;
    (void)snackBarQueue().show(expiryNoticeRequest(*days));
}

} // namespace velmor::app
