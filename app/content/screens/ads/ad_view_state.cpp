/*
 * Runs an ad view, inline or as an overlay, from its first showing to its release. The first setAd
 * goes through start and later ones swap the ad; both report the placement to AdStore as shown,
 * and a close reports it as closed once. Inline views close when their countdown ends or when the
 * user or language no longer fits. Overlays close by the user or the auto-dismiss timer, which
 * removes the entry and leads to onDispose. m_closed guards the release and m_ended the disposal.
 */
#include "app/content/screens/ads/ad_view_state.h"

#include "app/account/model/user_model.h"
#include "app/content/model/ads/ad_store.h"
#include "app/content/model/rules/content_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/bounded_json.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace velmor::app {
namespace {

// Raised in start and lowered in onDispose, for started overlays alone, so the two stay balanced.
int g_openOverlayAds = 0;

constexpr std::chrono::seconds kOverlayTick{1};

bool hasToken(const Json& record, const char* key, const char* token)
{
    return adTokens(record, key).contains(QLatin1String(token));
}

} // namespace

// Wraps the done signal in m_done, so later steps make the same call whether the owner passed a
// callback or listens for the signal.
AdViewState::AdViewState(QObject* parent)
    : ScreenState(parent)
    , m_done([this] { emit done(); })
    , m_createdAt(clock().elapsed())
{
}

AdViewState::AdViewState(PlacementAd ad, std::weak_ptr<OverlayEntry> entry, std::function<void()> done)
    : m_entry(std::move(entry))
    , m_done(std::move(done))
    , m_overlay(!m_entry.expired())
    , m_createdAt(clock().elapsed())
{
    setAd(std::move(ad));
}

AdViewState::~AdViewState()
{
    // Covers a view destroyed without having been removed. After an earlier disposal, the m_ended
    // check in onDispose makes this do nothing more.
    dispose();
}

int AdViewState::openOverlayAdCount()
{
    return g_openOverlayAds;
}

void AdViewState::showAd(const QString& placement, const QString& adJson)
{
    if (m_ended || adJson.isEmpty())
        return;
    const std::optional<Json> record = parseJsonOrNone(toUtf8String(adJson));
    if (!record || !record->is_object())
        return;
    // The text yields a separate record, so the store's shared one is preferred: buildMedia may
    // change the record's type, and that should hold for later views. Without a match the parsed
    // copy is used.
    AdRecordPtr shared = AdStore::instance().findShared(placement, *record);
    setAd(PlacementAd{placement, shared ? shared : std::make_shared<Json>(*record)});
}

void AdViewState::setAd(PlacementAd ad)
{
    if (m_ended || !ad.record)
        return;
    if (!m_started) {
        m_ad = std::move(ad);
        start();
        return;
    }
    // The same ad handed in again must not restart a running countdown. Once an inline countdown
    // has ended, the same ad counts as a new showing.
    if ((m_displayTimer.isActive() || m_overlay) && isSameAd(m_ad.placement, *m_ad.record, ad.placement, *ad.record))
        return;
    // Must precede the assignment to m_ad, which would lose the old placement. A view already
    // closed has reported this, and a second report would unbalance the store's shown and closed
    // calls.
    if (!m_closed)
        AdStore::instance().recordClosed(m_ad.placement);
    m_displayTimer.cancel();
    m_language = appLanguage();
    m_closed = false;
    m_ad = std::move(ad);
    AdStore::instance().recordShown(m_ad.placement);
    buildMedia();
    startDisplayCountdown();
    logDisplay();
    emit changed();
}

void AdViewState::start()
{
    m_started = true;
    m_language = appLanguage();
    AdStore::instance().recordShown(m_ad.placement);
    buildMedia();
    startDisplayCountdown();
    m_dismissLeft = adIntegerField(*m_ad.record, "field_auto_dismiss_time", 0, 0);
    if (m_overlay) {
        ++g_openOverlayAds;
        if (m_dismissLeft > 0)
            m_dismissTimer = clock().repeating(kOverlayTick, [this] { autoDismissTick(); }, this);
    }
    logDisplay();
    // Only inline views follow the user and the language; an overlay stays as it was opened. The
    // direct check is needed because the listeners report later changes, not a mismatch that
    // exists now.
    if (!m_overlay) {
        if (UserModel* user = appUserModel())
            addListener(connect(user, &UserModel::changed, this, [this] { checkAudience(); }));
        if (LocaleModel* locale = appLocaleModel())
            addListener(connect(locale, &LocaleModel::changed, this, [this] { checkLanguage(); }));
        checkAudience();
    }
    emit changed();
}

void AdViewState::buildMedia()
{
    Json& record = *m_ad.record;
    bool coverAllowed = false;
    if (m_overlay) {
        // Fullscreen wins when a record carries both tokens, and a record with neither opens as a
        // dialog.
        if (hasToken(record, "field_behavior", "dialog_fullscreen"))
            m_presentation = AdPresentation::Fullscreen;
        else if (hasToken(record, "field_behavior", "dialog_float"))
            m_presentation = AdPresentation::Float;
        else
            m_presentation = AdPresentation::Dialog;
        coverAllowed = m_presentation == AdPresentation::Fullscreen;
    } else {
        coverAllowed = hasToken(record, "field_behavior", "anchor");
    }
    // An image ad without its image is a text ad, for every later view of the record too.
    if (isImageAdType(adType(record)) && adText(record, "field_remote_media").isEmpty())
        record["field_type"] = "text";
    // Read after the rewrite above, so an image ad without a picture is already treated as text in
    // this showing.
    const QString type = adType(record);
    m_imageFailed = false;
    m_cover = false;
    m_fit = false;
    if (isImageAdType(type)) {
        m_mediaKind = QStringLiteral("image");
        m_fit = AppContext::isTablet();
        // Tablets fit the image, so fit and cover are never both set. Elsewhere cover needs its
        // own token as well as a fullscreen overlay or an inline "anchor".
        m_cover = !m_fit && coverAllowed && hasToken(record, "field_behavior", "cover");
    } else if (type == QLatin1String("text")) {
        m_mediaKind = QStringLiteral("text");
    } else {
        m_mediaKind = QStringLiteral("none");
    }
}

// Counts in ticks whose length depends on the kind of view. A display time of 3 with a multiplier
// of 10 keeps an inline ad for 30 s, while an overlay counts 3 s. An inline ad with 0 still gets
// one tick; an overlay with 0 gets no countdown and can be dismissed at once.
void AdViewState::startDisplayCountdown()
{
    m_displayTimer.cancel();
    qint64 left = adIntegerField(*m_ad.record, "field_display_time", 0, 0);
    if (!m_overlay && left < 1)
        left = 1;
    m_displayLeft = left;
    if (left <= 0)
        return;
    const std::chrono::milliseconds tick =
        m_overlay ? std::chrono::milliseconds(kOverlayTick) : std::chrono::seconds(adsBannerTimeMultiplier());
    m_displayTimer = clock().repeating(tick, [this] { displayTick(); }, this);
}

void AdViewState::displayTick()
{
    --m_displayLeft;
    if (m_displayLeft >= 1) {
        emit changed();
        return;
    }
    // From 2, the first tick leaves 1 and the second arrives here with 0. For an overlay this
    // merely unlocks dismiss; an inline ad closes.
    m_displayTimer.cancel();
    emit changed();
    if (!m_overlay && !m_closed) {
        closeAndRelease();
        // Comes last because the owner may hand in the next ad from this call: setAd would ignore
        // the same ad while the timer was active, and would report the old one closed again if it
        // were not yet released.
        if (m_done)
            m_done();
    }
}

void AdViewState::autoDismissTick()
{
    --m_dismissLeft;
    if (m_dismissLeft > 0) {
        emit changed();
        return;
    }
    m_dismissTimer.cancel();
    Json values = eventValues();
    closeOverlay();
    // The time has run out, so 0 is reported. dismiss reports what was left: 5 s set and closed by
    // hand after 2 gives 3.
    values["duration"] = 0;
    logEvent(QStringLiteral("ad_dismiss"), std::move(values));
}

void AdViewState::dismiss()
{
    // The user cannot close an overlay while its display countdown is at 1 or more.
    // autoDismissTick does not ask for this, so a shorter dismiss time closes the ad earlier.
    if (!m_overlay || m_ended || m_displayLeft >= 1)
        return;
    Json values = eventValues();
    values["duration"] = std::max<qint64>(m_dismissLeft, 0);
    closeOverlay();
    logEvent(QStringLiteral("ad_dismiss"), std::move(values));
}

void AdViewState::onAdTap()
{
    // The guard runs from the creation of the view, not from the latest ad, so a swapped-in ad can
    // be tapped at once in an older view.
    if (m_ended || clock().elapsed() - m_createdAt < kTapGuard)
        return;
    const QString link = adText(*m_ad.record, "field_link");
    if (!link.isEmpty()) {
        OpenUrlOptions options;
        options.type = QStringLiteral("launch_url_ad");
        options.params = eventValues();
        // Spawned and not awaited, so the click report below does not depend on how the opening
        // ends. A tap on an ad without a link is reported too.
        spawn(openUrl(link, std::move(options)));
    }
    logEvent(QStringLiteral("ad_click_custom"), eventValues());
}

void AdViewState::imageFailed()
{
    if (m_imageFailed)
        return;
    m_imageFailed = true;
    emit changed();
}

void AdViewState::logDisplay()
{
    const QString shownTitle = title();
    // Titles are remembered across swaps: a view that shows A, B and A again reports two displays.
    // Different ads with the same title count as one.
    if (m_loggedTitles.contains(shownTitle))
        return;
    m_loggedTitles << shownTitle;
    logEvent(QStringLiteral("ad_display"), eventValues());
}

void AdViewState::checkAudience()
{
    if (m_overlay || m_closed || m_ended)
        return;
    const UserModel* user = appUserModel();
    // Without a user model the ad is matched as for a non-admin with an empty class.
    const bool isAdmin = user && user->hasRole(QStringLiteral("admin"));
    const QString userClass = user ? user->userClass() : QString();
    if (adMatchesUser(*m_ad.record, isAdmin, userClass))
        return;
    m_displayTimer.cancel();
    closeAndRelease();
    emit changed();
    // start runs this check inside setAd, so waiting for the end of the frame keeps the owner from
    // being called back in the middle of its own showAd call.
    if (m_done)
        addPostFrameCallback([this] { m_done(); });
}

void AdViewState::checkLanguage()
{
    // The language is compared because the model can also notify without a change of language, as
    // onDispose asks it to when an overlay ends.
    if (m_overlay || m_closed || m_ended || appLanguage() == m_language)
        return;
    closeAndRelease();
    emit changed();
}

void AdViewState::closeAndRelease()
{
    if (m_closed)
        return;
    m_closed = true;
    AdStore::instance().recordClosed(m_ad.placement);
}

void AdViewState::closeOverlay()
{
    // The local shared pointer keeps the entry alive while it is being removed. Removal reaches
    // dispose through the onRemoved hook set in insertOverlayAd; without an inserted entry,
    // dispose is called directly.
    const std::shared_ptr<OverlayEntry> entry = m_entry.lock();
    if (entry && entry->inserted())
        entry->remove();
    else
        dispose();
}

void AdViewState::onDispose()
{
    if (m_ended)
        return;
    // Set before anything else, so a call that comes back here through m_done returns at once.
    m_ended = true;
    // A view that never got an ad has reported nothing to the store and is not in the overlay
    // count.
    if (!m_started)
        return;
    closeAndRelease();
    m_displayTimer.cancel();
    m_dismissTimer.cancel();
    if (!m_overlay)
        return;
    // Lowered before m_done or the notification, so whoever reacts to them no longer finds this ad
    // in openOverlayAdCount.
    --g_openOverlayAds;
    if (m_done) {
        m_done();
        return;
    }
    // The screens pick their ads again once this one is gone.
    if (LocaleModel* locale = appLocaleModel()) {
        // The queued call runs after this view may be gone, so it captures just the model, guarded
        // against the model's own destruction.
        QPointer<LocaleModel> model(locale);
        QMetaObject::invokeMethod(
            locale, [model] {
                if (model)
                    model->notifyListeners();
            },
            Qt::QueuedConnection);
    }
}

QString AdViewState::title() const
{
    return m_ad.record ? adText(*m_ad.record, "title") : QString();
}

QString AdViewState::presentationName() const
{
    if (!m_overlay)
        return QStringLiteral("inline");
    switch (m_presentation) {
    case AdPresentation::Fullscreen:
        return QStringLiteral("fullscreen");
    case AdPresentation::Float:
        return QStringLiteral("float");
    case AdPresentation::Dialog:
        break;
    }
    return QStringLiteral("dialog");
}

QString AdViewState::imageUrl() const
{
    return m_ad.record ? adText(*m_ad.record, "field_remote_media") : QString();
}

bool AdViewState::showText() const
{
    if (bodyHtml().isEmpty())
        return false;
    // The body stands in for an image that failed to load; while the image is usable, the text
    // stays hidden.
    return m_mediaKind == QLatin1String("text") || (m_mediaKind == QLatin1String("image") && m_imageFailed);
}

QString AdViewState::bodyHtml() const
{
    return m_ad.record ? adText(*m_ad.record, "body") : QString();
}

QVariantMap AdViewState::textStyle() const
{
    return {{QStringLiteral("body"),
             QStringLiteral("color: #000000; background-color: #FFFFFF; font-size: 16px; line-height: 1.38; margin: 0")}};
}

bool AdViewState::hasLink() const
{
    return m_ad.record && !adText(*m_ad.record, "field_link").isEmpty();
}

QString AdViewState::adLabel() const
{
    const ShellSeams& shell = shellSeams();
    return shell.translate ? shell.translate(QStringLiteral("ad_label"), std::nullopt) : QStringLiteral("ad_label");
}

QString AdViewState::countText(const char* key, qint64 value) const
{
    const QString number = QString::number(value);
    const ShellSeams& shell = shellSeams();
    const QString text = shell.translate ? shell.translate(QString::fromLatin1(key), QString()) : QString();
    // Without a translation or a placeholder filler the bare number is shown, such as "5".
    if (text.isEmpty() || !shell.fillPlaceholders)
        return number;
    return shell.fillPlaceholders(text, {{QStringLiteral("time"), number}});
}

QString AdViewState::closeText() const
{
    if (!m_overlay)
        return {};
    // The auto-dismiss countdown takes precedence when both are running. With neither left, the
    // empty text means there is no time to show.
    if (m_dismissLeft > 0)
        return countText("ads_dismiss_time", m_dismissLeft);
    if (m_displayLeft >= 1)
        return countText("ads_display_time", m_displayLeft);
    return {};
}

Json AdViewState::eventValues() const
{
    return Json{{"region", toUtf8String(m_ad.placement)}, {"title", toUtf8String(title())}};
}

void AdViewState::logEvent(const QString& name, Json parameters) const
{
    // Without a ready analytics service the event is dropped, not kept for later.
    if (auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(logEventDetached(std::move(analytics), name, std::move(parameters)));
}

} // namespace velmor::app
