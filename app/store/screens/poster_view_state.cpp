/*
 * Computes what the poster shows from remote configuration, translations and the brand style, and
 * paints its backdrop and QR code. Key lists run from the most specific name to the most general,
 * and the first usable entry wins. PosterViewState and GiftPosterState store inputs and derive
 * colours, labels and links on read, so their setters must emit the signal that the dependent
 * properties listen to. The painted items do the costly work in their setters and keep the image,
 * leaving paint() to draw it. The default logo is the one value that arrives later, from a
 * coroutine.
 */
#include "app/store/screens/poster_view_state.h"

#include "app/account/model/user_model.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/image_capture.h"
#include "app/shell/views/qr_code_view.h"
#include "app/store/records/store_links.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

// l10n-keys: poster_code_label poster_qr_label poster_qr_alt_label gift_used_label

namespace velmor::app {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;
// 179 of 255, about 70% opacity.
constexpr int kSubtitleAlpha = 179;

bool isGiftKind(const QString& kind)
{
    return kind == QLatin1String(kGiftPosterKind);
}

// The state may be destroyed while the path is being looked up, hence the QPointer, tested after
// the await. An empty path leaves the logo as it was.
QCoro::Task<void> resolveLogo(QPointer<PosterViewState> self, std::function<void(QUrl)> done)
{
    auto resolving = appIconAssetPath(QString::fromLatin1(kPosterLogoTemplate));
    const QString path = co_await std::move(resolving);
    if (self && !path.isEmpty())
        done(assetUrl(path));
}

} // namespace

QStringList posterKeyList(const QString& kind, const QString& key)
{
    QStringList keys;
    // For "store_credit" and "qr_label" the list is gift_poster_qr_label,
    // store_credit_poster_qr_label, poster_qr_label; for "share" it is share_poster_qr_label,
    // poster_qr_label. Callers stop at the first hit, so the order is the precedence.
    if (isGiftKind(kind))
        keys << QStringLiteral("gift_poster_") + key;
    keys << kind + QStringLiteral("_poster_") + key << QStringLiteral("poster_") + key;
    return keys;
}

std::optional<QString> posterConfigValue(const QString& kind, const QString& key)
{
    const Json& values = RemoteConfig::values();
    if (!values.is_object())
        return std::nullopt;
    for (const QString& name : posterKeyList(kind, key)) {
        const auto it = values.find(name.toStdString());
        // A null moves on to the next, more general key. Any other value ends the search, even one
        // that later fails to parse as a colour.
        if (it != values.end() && !it->is_null())
            return textForm(*it);
    }
    return std::nullopt;
}

std::optional<QRgb> parsePosterColor(const QString& text)
{
    const std::optional<qint64> value = parseDecimalOrHexInteger(text);
    if (!value)
        return std::nullopt;
    // Going through quint64 makes a negative number wrap: "-1" becomes 0xFFFFFFFF, opaque white.
    // The top byte is alpha, so "0xFFFF0000" is opaque red while "0xFF0000" has alpha 0 and is
    // fully transparent.
    return static_cast<QRgb>(static_cast<quint64>(*value) & 0xFFFFFFFFu);
}

QColor posterConfigColor(const QString& kind, const QString& key, QColor fallback)
{
    const std::optional<QString> value = posterConfigValue(kind, key);
    if (!value)
        return fallback;
    const std::optional<QRgb> colour = parsePosterColor(*value);
    return colour ? QColor::fromRgba(*colour) : fallback;
}

QColor posterAccentColor()
{
    return QColor::fromRgba(currentBrandStyle().isBrello() ? 0xFFF8B500u : 0xFF0EBA6Cu);
}

QColor posterGroundColor()
{
    return QColor::fromRgba(currentBrandStyle().isBrello() ? 0xFF122439u : 0xFF313F53u);
}

QString posterThemeBackground()
{
    return currentBrandStyle().isBrello() ? QStringLiteral("assets/images/themes/brello/poster_background.jpg")
                                          : QStringLiteral("assets/images/themes/zorvane/poster_background.jpg");
}

QStringList posterCodeLabelKeys(const QString& kind)
{
    // For "share" this gives share_poster_code_label, poster_code_label, share_code_label: the
    // label common to all posters is preferred to the kind's label from outside the poster.
    QStringList keys = posterKeyList(kind, QStringLiteral("code_label"));
    if (isGiftKind(kind))
        keys << QStringLiteral("gift_code_label");
    keys << kind + QStringLiteral("_code_label");
    return keys;
}

QStringList posterQrLabelKeys(const QString& kind, bool alternative)
{
    QStringList keys;
    // The alternative keys go in front of the normal ones instead of replacing them, so an
    // untranslated alternative still ends in the ordinary label.
    if (alternative)
        keys << posterKeyList(kind, QStringLiteral("qr_alt_label"));
    keys << posterKeyList(kind, QStringLiteral("qr_label"));
    return keys;
}

QString giftPosterQrLink(const QString& code, const std::optional<QString>& link, const QString& uid)
{
    // A given link wins and the code is then not used. The configured link is a last resort for an
    // empty code; a code whose built link comes out empty keeps the empty result.
    const bool linkGiven = link && !link->isEmpty();
    const QString cardLink = linkGiven ? *link : buildStoreCreditLink(code, uid);
    if (code.isEmpty() && cardLink.isEmpty() && !linkGiven)
        return RemoteConfig::value(QStringLiteral("store_credit_poster_link")).value_or(QString());
    return cardLink;
}

QStringList giftStateBadgeKeys(const QString& state)
{
    return {QStringLiteral("gift_") + state + QStringLiteral("_label"),
            QStringLiteral("store_credit_") + state + QStringLiteral("_label"), state};
}

QString giftPosterFileName(const QString& cardNumber)
{
    QString number = safeFileName(cardNumber);
    // Otherwise a number with nothing usable in it would give the bare name "velmor_gift_.png".
    if (number.isEmpty())
        number = QStringLiteral("poster");
    return QStringLiteral("velmor_gift_") + number + QStringLiteral(".png");
}

QString firstTranslationOrEmpty(const QStringList& keys)
{
    // Asked with an empty default, a key without a text answers the empty text.
    for (const QString& key : keys) {
        QString text = shellSeams().translate(key, QString());
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// --- PosterViewState

PosterViewState::PosterViewState(QObject* parent)
    : QObject(parent)
{
    connect(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged, this, &PosterViewState::lookChanged);
    if (LocaleModel* locale = appLocaleModel())
        connect(locale, &LocaleModel::changed, this, &PosterViewState::lookChanged);
    resolveDefaultLogo();
}

void PosterViewState::resolveDefaultLogo()
{
    QPointer<PosterViewState> self(this);
    // The callback runs once the lookup has finished, possibly after the constructor has returned,
    // so it captures the guarded pointer and not this. An unchanged URL emits nothing.
    spawn(resolveLogo(self, [self](QUrl url) {
        if (!self || self->m_defaultLogo == url)
            return;
        self->m_defaultLogo = std::move(url);
        emit self->defaultLogoChanged();
    }));
}

// `field` is the caller's own member, changed in place. It suits inputs that no lookChanged
// property depends on; the kind and the alternative label need setters of their own.
void PosterViewState::setInput(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    emit inputsChanged();
}

void PosterViewState::setKind(const QString& kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    emit inputsChanged();
    // The kind selects the configuration and translation keys, so colours, pictures and labels
    // have to be read again as well as the inputs.
    emit lookChanged();
}

void PosterViewState::setMessage(const QString& message) { setInput(m_message, message); }
void PosterViewState::setSignature(const QString& signature) { setInput(m_signature, signature); }
void PosterViewState::setCode(const QString& code) { setInput(m_code, code); }
void PosterViewState::setQrLink(const QString& link) { setInput(m_qrLink, link); }

void PosterViewState::setAlternativeQrLabel(bool alternative)
{
    if (m_alternativeQrLabel == alternative)
        return;
    m_alternativeQrLabel = alternative;
    emit inputsChanged();
    // qrLabel is notified by lookChanged, so with inputsChanged alone the view would keep the old
    // label.
    emit lookChanged();
}

QString PosterViewState::signatureLine() const
{
    return m_signature.isEmpty() ? QString() : QStringLiteral("— ") + m_signature;
}

QColor PosterViewState::textColor() const
{
    return posterConfigColor(m_kind, QStringLiteral("text_color"), QColor::fromRgba(kWhite));
}

QColor PosterViewState::textShadowColor() const
{
    return posterConfigColor(m_kind, QStringLiteral("text_shadow_color"), QColor::fromRgba(kBlack));
}

QColor PosterViewState::subtitleColor() const
{
    // The accent, faded as the poster draws it, in the shade that reads on its ground.
    QColor faded = posterAccentColor();
    faded.setAlpha(kSubtitleAlpha);
    const QColor fallback = readableTextColor(faded, posterGroundColor());
    // A configured colour is used as written, with its own alpha; the fade belongs to the fallback
    // alone.
    return posterConfigColor(m_kind, QStringLiteral("subtitle_color"), fallback);
}

QColor PosterViewState::subtitleShadowColor() const
{
    return posterConfigColor(m_kind, QStringLiteral("subtitle_shadow_color"), QColor::fromRgba(kBlack));
}

// --- PosterBackdrop

PosterBackdrop::PosterBackdrop(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PosterBackdrop::setGroundColor(const QColor& colour)
{
    if (m_ground == colour)
        return;
    m_ground = colour;
    emit backdropChanged();
    // The signal refreshes bindings but does not redraw the item; update() schedules the repaint.
    update();
}

void PosterBackdrop::setRadius(qreal radius)
{
    // The comparison is relative: 16 to 0 counts as a change, and 0 to 0 does not.
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit backdropChanged();
    update();
}

void PosterBackdrop::setPicture(const QString& path)
{
    if (m_picture == path)
        return;
    m_picture = path;
    // A missing asset draws nothing: the ground shows.
    m_image = path.isEmpty() ? QImage() : QImage(assetResourcePath(path));
    // Sent after the image is replaced, because pictureShown reads m_image.
    emit backdropChanged();
    update();
}

void PosterBackdrop::paint(QPainter* painter)
{
    const QRectF box(QPointF(0, 0), QSizeF(width(), height()));
    painter->setRenderHint(QPainter::Antialiasing);
    // Without this the rounded rectangle would get an outline in the painter's current pen.
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_ground);
    painter->drawRoundedRect(box, m_radius, m_radius);
    // Covering scales by the larger ratio: a 400 by 200 picture needs 200 by 100 to cover a 100 by
    // 100 box and hangs over two sides. The box and radius are passed along so that the overhang
    // is cut at the ground's corners.
    if (!m_image.isNull())
        paintPictureInBox(painter, m_image, CachedImage::fittedRect(QStringLiteral("cover"), QSizeF(m_image.size()), box.size()),
                          box, m_radius);
}

// --- PosterQrCode

PosterQrCode::PosterQrCode(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void PosterQrCode::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    // Encoding happens once per text, not per repaint. Text that cannot be encoded leaves a null
    // image, which makes encodable false and paint() draw nothing.
    const std::optional<QrMatrix> matrix = encodeQr(text);
    // Eight pixels a module: sharp enough to be scaled down to any size the poster has.
    m_code = matrix ? renderQr(*matrix, 8) : QImage();
    emit textChanged();
    update();
}

void PosterQrCode::paint(QPainter* painter)
{
    if (m_code.isNull())
        return;
    // The code stays square and centred: in a 120 by 80 box the side is 80, with 20 free at the
    // left and right.
    const qreal side = std::min(width(), height());
    // Without smoothing, a size that is not a whole multiple of the modules would draw some of
    // them wider than others.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_code);
}

// --- GiftPosterState

GiftPosterState::GiftPosterState(QObject* parent)
    : QObject(parent)
{
    // The user's uid goes into the built link and the language decides the badge, so both models
    // can change the results without any input being set.
    if (UserModel* user = appUserModel())
        connect(user, &UserModel::changed, this, &GiftPosterState::changed);
    if (LocaleModel* locale = appLocaleModel())
        connect(locale, &LocaleModel::changed, this, &GiftPosterState::changed);
}

void GiftPosterState::setCode(const QString& code)
{
    if (m_code == code)
        return;
    m_code = code;
    emit changed();
}

void GiftPosterState::setLink(const QString& link)
{
    if (m_link == link)
        return;
    m_link = link;
    emit changed();
}

void GiftPosterState::setState(const QString& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit changed();
}

QString GiftPosterState::cardLink() const
{
    if (!m_link.isEmpty())
        return m_link;
    const UserModel* user = appUserModel();
    // No user, no session and no uid all become an empty uid, and the link is still built from the
    // code.
    const QString uid = user && user->session() ? user->session()->uid.value_or(QString()) : QString();
    return buildStoreCreditLink(m_code, uid);
}

QString GiftPosterState::qrLink() const
{
    const UserModel* user = appUserModel();
    const QString uid = user && user->session() ? user->session()->uid.value_or(QString()) : QString();
    // The empty member stands for "no link given" and is handed over as nullopt.
    return giftPosterQrLink(m_code, m_link.isEmpty() ? std::nullopt : std::optional<QString>(m_link), uid);
}

bool GiftPosterState::alternativeQrLabel() const
{
    // Tests the card link and not qrLink(): when the QR code falls back to the configured poster
    // link, the alternative label is still the one wanted.
    return cardLink().isEmpty();
}

QString GiftPosterState::badge() const
{
    // "enable" is the normal state and gets no badge. A state such as "used" tries
    // gift_used_label, store_credit_used_label, then used, and stays without a badge if none has a
    // text.
    if (m_state.isEmpty() || m_state == QLatin1String("enable"))
        return QString();
    return firstTranslationOrEmpty(giftStateBadgeKeys(m_state));
}

} // namespace velmor::app
