/*
 * Works out what a referral poster shows and drives the page around it, plus the home card that
 * opens the share page. The page state holds one PosterTexts object that the form and the share
 * panel both use; the form's callbacks store or clear the drafts and then redraw, while the
 * panel's callbacks save or share the poster through the capture key. SharePosterState separately
 * resolves a poster's inputs with sharePosterLook. Services arrive as replaceable functions in the
 * Dependencies structs.
 */
#include "app/store/screens/share_poster_page_state.h"

#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/style/brand_style.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/check_in_card_state.h"
#include "app/store/screens/gift_code_page_state.h"
#include "app/store/screens/poster_view_state.h"

namespace velmor::app {

SharePosterLook sharePosterLook(const QString& code, const std::optional<QString>& link, const QString& message,
                                const std::function<QString(const QString&)>& referralLink,
                                const std::function<std::optional<QString>(const QString&)>& configValue,
                                const std::function<QString(const QString&)>& translateKey)
{
    SharePosterLook look;
    look.code = code;
    // A given link wins even when it is empty; the referral link is built only when none was
    // given.
    const QString posterLink = link ? *link : referralLink(code);
    look.qrLink = posterLink;
    // All three conditions are needed: an empty link that was given on purpose keeps qrLink empty
    // and so hides the QR row, instead of bringing in the configured link.
    if (code.isEmpty() && posterLink.isEmpty() && !link)
        look.qrLink = configValue(QStringLiteral("share_poster_link")).value_or(QString());
    // Judged by posterLink, not qrLink, so a QR code carrying the configured link gets the
    // alternative label.
    look.alternativeQrLabel = posterLink.isEmpty();
    look.message = message.isEmpty() ? translateKey(QString::fromLatin1(kShareMessageDraftKey)) : message;
    return look;
}

// --- SharePosterState

SharePosterState::SharePosterState(QObject* parent)
    : QObject(parent)
{
}

void SharePosterState::set(QString& field, const QString& value)
{
    // Setting an equal value emits nothing, which matters because one changed signal serves every
    // property and makes all of their bindings read again.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void SharePosterState::setCode(const QString& code)
{
    set(m_code, code);
}

void SharePosterState::setLink(const QString& link)
{
    set(m_link, link);
}

void SharePosterState::setMessage(const QString& message)
{
    set(m_message, message);
}

void SharePosterState::setLinkGiven(bool given)
{
    if (m_linkGiven == given)
        return;
    m_linkGiven = given;
    emit changed();
}

SharePosterLook SharePosterState::look() const
{
    // Computed anew on each read and never cached, so the setters may run in any order. The link
    // counts only while m_linkGiven is set, whatever m_link holds.
    return sharePosterLook(
        m_code, m_linkGiven ? std::optional<QString>(m_link) : std::nullopt, m_message, referralLinkFor,
        RemoteConfig::value,
        // The poster shows the key itself when it has no translation.
        [](const QString& key) {
            const QString text = translateFirstOrEmpty({key});
            return text.isEmpty() ? key : text;
        });
}

// --- SharePosterPageState

SharePosterPageState::SharePosterPageState(SharePosterRouteArgs args, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_args(std::move(args))
    , m_deps(std::move(dependencies))
    , m_captureKey(new CaptureKey(this))
    , m_texts(new PosterTexts(this))
{
    // The locator is asked only when the caller supplied no preferences. The result may still be
    // null, so each later use checks it.
    if (!m_deps.preferences)
        m_deps.preferences = serviceLocator().get<Preferences>();
    // Has to happen before the share panel is built below, as the panel receives m_deps.share
    // then.
    if (!m_deps.share.translate)
        m_deps.share.translate = m_deps.translate;

    const QString kind = QString::fromLatin1(kSharePosterKind);
    // Both callbacks end in redraw, which uses m_share, so neither may run before the panel below
    // exists.
    m_form = new PosterTextFormState(
        kind, m_texts, PosterTextFormState::Callbacks{[this] { keepDrafts(); }, [this] { resetTexts(); }, {}},
        m_deps.translate, this);
    m_form->setChanged(true);
    m_share = own(std::make_unique<CodeShareViewState>(
        kind, m_texts,
        CodeShareViewState::Callbacks{[this] { savePoster(); }, [this](QQuickItem* origin) { sharePoster(origin); }},
        m_deps.share));

    const std::optional<QString> message =
        m_deps.preferences ? m_deps.preferences->getString(QString::fromLatin1(kShareMessageDraftKey)) : std::nullopt;
    const std::optional<QString> signature =
        m_deps.preferences ? m_deps.preferences->getString(QString::fromLatin1(kPosterSignatureDraftKey)) : std::nullopt;
    // Only a missing draft takes the default; a draft stored as empty text stays empty.
    m_texts->setMessage(message.value_or(defaultMessage()));
    m_texts->setSignature(signature.value_or(defaultSignature()));
    // Passed as functions rather than strings, so each call asks translate afresh.
    m_texts->followDefaults([this] { return defaultMessage(); }, [this] { return defaultSignature(); });
    if (UserModel* model = appUserModel())
        addListener(connect(model, &UserModel::changed, this, [this] { redraw(); }));
    // The panel gets its link and code only in redraw, so this first call fills it.
    redraw();
}

SharePosterPageState::~SharePosterPageState()
{
    // Called here because m_deps and the other members are already destroyed by the time the base
    // destructor runs.
    dispose();
}

QString SharePosterPageState::title() const
{
    return m_deps.translate({QStringLiteral("share_poster_page_title"), QStringLiteral("share_action_title")}, {});
}

QString SharePosterPageState::code() const
{
    // A uid from the route wins over the session even when it is empty.
    if (m_args.uid)
        return *m_args.uid;
    return m_deps.sessionUid().value_or(QString());
}

QString SharePosterPageState::link() const
{
    if (m_args.referralLink)
        return *m_args.referralLink;
    return m_deps.referralLink(code());
}

std::optional<QString> SharePosterPageState::posterLink() const
{
    const QString shown = link();
    // With neither code nor link, the route's value tells two cases apart: an empty route link
    // counts as given and shows no QR code, while none lets sharePosterLook fall back to the
    // configured link. With a code, even an empty link is handed on as given.
    if (code().isEmpty() && shown.isEmpty())
        return m_args.referralLink;
    return shown;
}

QString SharePosterPageState::defaultMessage() const
{
    return m_deps.translate({QString::fromLatin1(kShareMessageDraftKey)}, {});
}

QString SharePosterPageState::defaultSignature() const
{
    return defaultPosterSignature(m_deps.translate);
}

void SharePosterPageState::redraw()
{
    const QString shownLink = link();
    const QString shownCode = code();
    // Empty texts are turned into none for the panel, and both values are set before changed is
    // emitted, so listeners find the panel up to date.
    m_share->setLink(shownLink.isEmpty() ? std::nullopt : std::optional<QString>(shownLink),
                     m_deps.translate({QStringLiteral("referral_link")}, {}));
    m_share->setCode(shownCode.isEmpty() ? std::nullopt : std::optional<QString>(shownCode),
                     m_deps.translate({QStringLiteral("referral_code")}, {}));
    emit changed();
}

void SharePosterPageState::keepDrafts()
{
    // The writes are started without waiting for them; redraw does not read the preferences, so it
    // need not wait either. Without preferences the edits last only as long as the page.
    if (m_deps.preferences) {
        spawn(m_deps.preferences->setString(QString::fromLatin1(kShareMessageDraftKey), m_texts->message()));
        spawn(m_deps.preferences->setString(QString::fromLatin1(kPosterSignatureDraftKey), m_texts->signature()));
    }
    redraw();
}

void SharePosterPageState::resetTexts()
{
    m_texts->setMessage(defaultMessage());
    m_texts->setSignature(defaultSignature());
    // The drafts are removed rather than overwritten with the defaults, so the next page finds
    // none and takes the default texts of that moment.
    if (m_deps.preferences) {
        spawn(m_deps.preferences->remove(QString::fromLatin1(kShareMessageDraftKey)));
        spawn(m_deps.preferences->remove(QString::fromLatin1(kPosterSignatureDraftKey)));
    }
    redraw();
}

void SharePosterPageState::savePoster()
{
    // One name serves both the file and the saved message, so the two cannot differ.
    const QString file = QString::fromLatin1(kSharePosterFileName);
    m_deps.savePoster(this, m_captureKey, file, posterSavedMessage(file));
}

void SharePosterPageState::sharePoster(QQuickItem* origin)
{
    m_deps.sharePoster(this, origin, m_captureKey, QString::fromLatin1(kSharePosterFileName));
}

// --- ShareHomeCardState

ShareHomeCardState::ShareHomeCardState(QObject* parent)
    : ShareHomeCardState(Dependencies{}, parent)
{
}

ShareHomeCardState::ShareHomeCardState(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

QString ShareHomeCardState::label() const
{
    return m_deps.translate({QStringLiteral("share_home")}, {});
}

bool ShareHomeCardState::iconAbove() const
{
    return currentBrandStyle().isBrello();
}

void ShareHomeCardState::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    emit changed();
}

QVariantMap ShareHomeCardState::look() const
{
    // This card has no checked-in state, so only the focus varies its look.
    return cardLookMap(/*checkedIn=*/false, m_focused);
}

QColor ShareHomeCardState::textColor() const
{
    // The colours are written as alpha, red, green, blue; the leading FF makes both opaque.
    if (currentBrandStyle().isBrello() || m_focused)
        return QColor::fromRgba(0xFF000000u);
    return QColor::fromRgba(0xFFFFFFFFu);
}

void ShareHomeCardState::press()
{
    m_deps.openRoute(QStringLiteral("share"));
}

} // namespace velmor::app
