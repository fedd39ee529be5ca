/*
 * Backs the views that share a code or link: the poster's editable texts, the form that edits
 * them, and the panel that copies, shares or emails. Edits pass from the form into a PosterTexts
 * object, which announces changes and swaps untouched defaults when the language changes. The
 * panel reads its own PosterTexts pointer only when an email is sent, so the mail carries the
 * texts as they stand then. Sending is guarded by a busy action that the success and failure
 * handlers end. The free functions start coroutines detached, so their callers neither wait nor
 * learn the outcome.
 */
#include "app/store/screens/code_share_views.h"

#include "app/account/model/account_error.h"
#include "app/account/model/input_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/clipboard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/share_actions.h"
#include "app/shell/views/texts_notifier.h"
#include "app/store/model/credit_calls.h"
#include "app/store/screens/poster_view_state.h"

#include <utility>

namespace velmor::app {

namespace {

// The size of the success dialog's icon.
constexpr double kEmailSentIconSize = 60;

// Without a root context the dialog is dropped and the coroutine simply ends.
QCoro::Task<void> showOnRootNavigator(MessageDialogOptions options)
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context)
        co_return;
    auto showing = showMessageDialog(*context, std::move(options));
    co_await std::move(showing);
}

// Taking the text by value keeps it in the coroutine's frame, since the caller of the detached
// share has long returned.
QCoro::Task<void> shareTextQuietly(QString text, QRectF anchor)
{
    auto sharing = shareText(std::move(text), anchor);
    co_await std::move(sharing);
}

} // namespace

void copyOnRootNavigator(QString text, QString label)
{
    if (const std::optional<NavigationContext> context = rootNavigatorKey().currentContext())
        spawn(copyToClipboard(*context, std::move(text), std::move(label)));
}

void shareTextDetached(QString text, QRectF anchor)
{
    spawn(shareTextQuietly(std::move(text), anchor));
}

void showDialogOnRootNavigator(MessageDialogOptions options)
{
    spawn(showOnRootNavigator(std::move(options)));
}

// Placeholders are filled only when a text was found. Otherwise the empty text comes back, which
// lets a caller choose its own fallback, as onEmailSent does with the address.
QString translateFirstOrEmpty(const QStringList& keys, const PlaceholderValues& args)
{
    const QString text = firstTranslationOrEmpty(keys);
    return text.isEmpty() ? text : fillPlaceholders(text, PlaceholderValues{}, args);
}

// --- PosterTexts

PosterTexts::PosterTexts(QObject* parent)
    : QObject(parent)
{
}

void PosterTexts::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

void PosterTexts::setSignature(const QString& signature)
{
    if (m_signature == signature)
        return;
    m_signature = signature;
    emit changed();
}

// Records the present defaults as the baseline for languageChanged and leaves the message and
// signature as they are. A later call replaces the suppliers and the baseline but keeps the first
// connection, so one language change is handled once.
void PosterTexts::followDefaults(std::function<QString()> message, std::function<QString()> signature)
{
    m_defaultMessage = std::move(message);
    m_defaultSignature = std::move(signature);
    m_shownDefaultMessage = m_defaultMessage ? m_defaultMessage() : QString();
    m_shownDefaultSignature = m_defaultSignature ? m_defaultSignature() : QString();
    if (!m_following)
        m_following = connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, this, &PosterTexts::languageChanged);
}

// A text that still equals the old default moves to the new one, and any other text counts as the
// user's and stays. If the default goes from "Hello" to "Hallo", a message "Hello" becomes "Hallo"
// while "Hello Ann" is kept. Both baselines are exchanged before either setter emits, so a
// listener never meets one old and one new default.
void PosterTexts::languageChanged()
{
    const QString oldMessage = std::exchange(m_shownDefaultMessage, m_defaultMessage ? m_defaultMessage() : QString());
    const QString oldSignature =
        std::exchange(m_shownDefaultSignature, m_defaultSignature ? m_defaultSignature() : QString());
    if (m_message == oldMessage)
        setMessage(m_shownDefaultMessage);
    if (m_signature == oldSignature)
        setSignature(m_shownDefaultSignature);
}

// --- PosterTextFormState

PosterTextFormState::PosterTextFormState(QString kind, PosterTexts* texts, Callbacks callbacks,
                                         PosterTranslate translate, QObject* parent)
    : QObject(parent)
    , m_kind(std::move(kind))
    , m_texts(texts)
    , m_callbacks(std::move(callbacks))
    , m_translate(translate ? std::move(translate) : PosterTranslate(translateFirstOrEmpty))
{
}

void PosterTextFormState::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
}

void PosterTextFormState::setChanged(bool changed)
{
    if (m_changed == changed)
        return;
    m_changed = changed;
    emit changedChanged();
}

// "save" and "reset" are looked up as they are, the same for every kind. Other keys go through
// posterKeyList together with the kind.
QString PosterTextFormState::text(const QString& key) const
{
    if (key == QLatin1String("save") || key == QLatin1String("reset"))
        return m_translate({key}, {});
    return m_translate(posterKeyList(m_kind, key), {});
}

// The text is stored before onChange runs, so the callback can read the new value. It is called
// even when the setter found nothing to change.
void PosterTextFormState::editSignature(const QString& text)
{
    m_texts->setSignature(text);
    if (m_callbacks.onChange)
        m_callbacks.onChange();
}

void PosterTextFormState::editMessage(const QString& text)
{
    m_texts->setMessage(text);
    if (m_callbacks.onChange)
        m_callbacks.onChange();
}

// Works only while the changed flag is set, and leaves that flag alone: clearing it takes a call
// to setChanged. reset() has no such condition.
void PosterTextFormState::save()
{
    if (m_callbacks.onSave && m_changed)
        m_callbacks.onSave();
}

void PosterTextFormState::reset()
{
    if (m_callbacks.onReset)
        m_callbacks.onReset();
}

// --- CodeShareViewState

void savePosterDetached(QPointer<QObject> page, QPointer<CaptureKey> key, QString fileName, QString successMessage)
{
    // The QPointers become null if the page or the capture key is destroyed while the detached
    // save is still running.
    spawn(savePosterToDownloads(std::move(page), std::move(key), std::move(fileName), std::move(successMessage)));
}

void sharePosterDetached(QPointer<QObject> page, QPointer<QQuickItem> origin, QPointer<CaptureKey> key,
                         QString fileName)
{
    spawn(sharePosterImage(std::move(page), std::move(origin), std::move(key), std::move(fileName)));
}

CodeShareViewState::CodeShareViewState(QString kind, PosterTexts* texts, Callbacks callbacks,
                                       Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_kind(std::move(kind))
    , m_texts(texts)
    , m_callbacks(std::move(callbacks))
    , m_deps(std::move(dependencies))
    , m_email(new EmailCompletionState(this))
{
    if (!m_deps.userModel)
        m_deps.userModel = appUserModel;
    if (!m_deps.translate)
        m_deps.translate = translateFirstOrEmpty;
    m_action = BusyAction({}, [this] { emit changed(); });
    // Any edit of the address clears a shown error.
    addListener(connect(m_email, &EmailCompletionState::edited, this, [this] { setError(QString()); }));
}

// A missing link is kept as the empty string, which copyLink and shareLink ignore and send() turns
// back into no link. The signal goes out even when nothing differs.
void CodeShareViewState::setLink(const std::optional<QString>& link, const QString& label)
{
    m_link = link.value_or(QString());
    m_linkLabel = label;
    emit sectionsChanged();
}

void CodeShareViewState::setCode(const std::optional<QString>& code, const QString& label)
{
    m_code = code.value_or(QString());
    m_codeLabel = label;
    emit sectionsChanged();
}

// Takes the keys as one comma-separated string: "a,b" becomes the list a, b. The parts are not
// trimmed, so a space after a comma would belong to the key.
QString CodeShareViewState::text(const QString& keys) const
{
    return m_deps.translate(keys.split(QLatin1Char(',')), {});
}

void CodeShareViewState::savePoster()
{
    if (m_callbacks.onSave)
        m_callbacks.onSave();
}

void CodeShareViewState::sharePoster(QQuickItem* origin)
{
    if (m_callbacks.onShare)
        m_callbacks.onShare(origin);
}

void CodeShareViewState::copyLink()
{
    if (!m_link.isEmpty())
        m_deps.copy(m_link, m_link);
}

void CodeShareViewState::copyCode()
{
    if (!m_code.isEmpty())
        m_deps.copy(m_code, m_code);
}

void CodeShareViewState::shareLink(QQuickItem* origin)
{
    if (!m_link.isEmpty())
        m_deps.shareText(m_link, m_deps.originOf(origin));
}

void CodeShareViewState::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit changed();
}

void CodeShareViewState::sendByEmail()
{
    spawn(send());
}

// Checks run before the action begins, so a bad address shows its error without making the view
// busy. The address is trimmed first, and that trimmed form is what gets validated, sent and shown
// in the success dialog.
QCoro::Task<void> CodeShareViewState::send()
{
    if (m_action.busy())
        co_return;
    const QString address = m_email->text().trimmed();
    if (!m_deps.isEmailAddress(address)) {
        setError(m_deps.translate({QStringLiteral("email_invalid")}, {}));
        co_return;
    }
    UserModel* model = m_deps.userModel();
    // The model is tested first because begin() must not start an action for which no email call,
    // and so no handler to end it, would follow.
    if (!model || !m_action.begin())
        co_return;
    // The view may be destroyed while the email is on its way, so both handlers test this flag
    // before they touch `self`.
    const AliveFlag alive = aliveFlag();
    CodeShareViewState* self = this;
    const std::optional<QString> code = m_code.isEmpty() ? std::nullopt : std::optional<QString>(m_code);
    const std::optional<QString> link = m_link.isEmpty() ? std::nullopt : std::optional<QString>(m_link);
    auto sending = m_deps.emailPoster(
        *model, address, m_kind, code, m_texts->signature(), m_texts->message(), link,
        [alive, self](std::exception_ptr error) {
            if (alive)
                self->onEmailFailed(std::move(error));
        },
        [alive, self, address] {
            if (alive)
                self->onEmailSent(address);
        });
    co_await std::move(sending);
}

void CodeShareViewState::onEmailSent(const QString& address)
{
    if (!mounted())
        return;
    // The field is emptied and the action ended before the dialog goes up, so the view is ready
    // for another address behind it.
    m_error.clear();
    m_email->setText(QString());
    m_action.end();
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed("check_circle"), kEmailSentIconSize, posterAccentColor());
    options.title = m_deps.translate(
        {m_kind + QStringLiteral("_code_email_success_title"), QStringLiteral("code_email_success_title")}, {});
    const QString message =
        m_deps.translate({m_kind + QStringLiteral("_code_email_success_msg"), QStringLiteral("code_email_success_msg")},
                         {{QStringLiteral("email"), address}});
    // With no translated message the dialog still names the recipient by showing the bare address.
    options.message = message.isEmpty() ? address : message;
    m_deps.showDialog(std::move(options));
}

void CodeShareViewState::onEmailFailed(std::exception_ptr error)
{
    if (!mounted())
        return;
    const std::optional<QString> message = errorMessageOf(error);
    // The error's own message wins when it has one; a missing and an empty message both lead to
    // the general text. It is stored before the action ends, so a listener told of the end already
    // finds it.
    m_error = message && !message->isEmpty() ? *message : m_deps.translate({QStringLiteral("error_503")}, {});
    m_action.end();
}

} // namespace velmor::app
