#pragma once
// The poster that gift codes and referrals travel as: a card with a background picture, the
// brand's logo, the user's message and signature, the code and a QR code of the link, drawn
// by PosterView.qml over a PosterViewState. Two kinds share it, "store_credit" (the gift
// poster, through GiftPosterState) and "share" (the referral poster). Colours, pictures and
// labels can be changed per kind from the remote configuration; the configuration keys and
// the translation keys of a kind are the same key lists (posterKeyList).
#include "app/shell/style/brand_style.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmor::app {

inline constexpr const char* kGiftPosterKind = "store_credit";
inline constexpr const char* kSharePosterKind = "share";
// The default logo's asset template.
inline constexpr const char* kPosterLogoTemplate = "assets/images/alias/{{source}}/logo{{lang}}.png";

// "gift_poster_" + key (the kind "store_credit" only), kind + "_poster_" + key, "poster_" + key.
[[nodiscard]] QStringList posterKeyList(const QString& kind, const QString& key);
// The first value of posterKeyList(kind, key) the remote configuration holds (a null value
// counts as absent), in its text form; none when it holds none.
[[nodiscard]] std::optional<QString> posterConfigValue(const QString& kind, const QString& key);
// A colour written as an integer, decimal or hexadecimal after "0x" (an optional sign
// first), its low 32 bits read as alpha, red, green and blue; none when it is no such integer.
[[nodiscard]] std::optional<QRgb> parsePosterColor(const QString& text);
// posterConfigValue read by parsePosterColor; `fallback` when absent or not a colour.
[[nodiscard]] QColor posterConfigColor(const QString& kind, const QString& key, QColor fallback);

// The poster's accent and ground by the current brand style.
[[nodiscard]] QColor posterAccentColor();
[[nodiscard]] QColor posterGroundColor();
// The theme's poster background by the current brand style.
[[nodiscard]] QString posterThemeBackground();

// The code label's keys: posterKeyList(kind, "code_label"), then "gift_code_label" (the kind
// "store_credit" only), then kind + "_code_label".
[[nodiscard]] QStringList posterCodeLabelKeys(const QString& kind);
// The QR label's keys: posterKeyList(kind, "qr_alt_label") when `alternative`, then
// posterKeyList(kind, "qr_label").
[[nodiscard]] QStringList posterQrLabelKeys(const QString& kind, bool alternative);

// The gift poster's QR link: the card link; but when the code, the card link and the given
// link are all empty, the configured "store_credit_poster_link" (empty when not set).
[[nodiscard]] QString giftPosterQrLink(const QString& code, const std::optional<QString>& link, const QString& uid);
// The keys of a card state's badge: "gift_" + state + "_label", "store_credit_" + state +
// "_label", then the state itself.
[[nodiscard]] QStringList giftStateBadgeKeys(const QString& state);
// The gift poster's file name: "velmor_gift_", the card number made safe for a file name
// (or "poster" when nothing of it is left) and ".png".
[[nodiscard]] QString giftPosterFileName(const QString& cardNumber);

// The translation of the first key of `keys` that has one; the empty text when none has.
[[nodiscard]] QString firstTranslationOrEmpty(const QStringList& keys);

class PosterViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs, set by the view's user.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY inputsChanged)
    Q_PROPERTY(QString signature READ signature WRITE setSignature NOTIFY inputsChanged)
    // Empty: no code block (an 80-high space).
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY inputsChanged)
    // Empty: no QR row (a 92-high space).
    Q_PROPERTY(QString qrLink READ qrLink WRITE setQrLink NOTIFY inputsChanged)
    Q_PROPERTY(bool alternativeQrLabel READ alternativeQrLabel WRITE setAlternativeQrLabel NOTIFY inputsChanged)

    // What the view draws.
    Q_PROPERTY(QString signatureLine READ signatureLine NOTIFY inputsChanged)
    Q_PROPERTY(QString backgroundUrl READ backgroundUrl NOTIFY lookChanged)
    // The asset path of the theme's poster background.
    Q_PROPERTY(QString themeBackground READ themeBackground NOTIFY lookChanged)
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY lookChanged)
    // Empty until the default logo's path is known.
    Q_PROPERTY(QUrl defaultLogo READ defaultLogo NOTIFY defaultLogoChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY lookChanged)
    Q_PROPERTY(QColor textShadowColor READ textShadowColor NOTIFY lookChanged)
    Q_PROPERTY(QColor subtitleColor READ subtitleColor NOTIFY lookChanged)
    Q_PROPERTY(QColor subtitleShadowColor READ subtitleShadowColor NOTIFY lookChanged)
    Q_PROPERTY(QColor groundColor READ groundColor NOTIFY lookChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY lookChanged)
    // Text in the accent on the poster: the accent's shade that reads on the poster's ground.
    Q_PROPERTY(QColor accentTextColor READ accentTextColor NOTIFY lookChanged)
    Q_PROPERTY(QString codeLabel READ codeLabel NOTIFY lookChanged)
    Q_PROPERTY(QString qrLabel READ qrLabel NOTIFY lookChanged)

public:
    explicit PosterViewState(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PosterViewState)

    [[nodiscard]] QString kind() const { return m_kind; }
    void setKind(const QString& kind);
    [[nodiscard]] QString message() const { return m_message; }
    void setMessage(const QString& message);
    [[nodiscard]] QString signature() const { return m_signature; }
    void setSignature(const QString& signature);
    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString& code);
    [[nodiscard]] QString qrLink() const { return m_qrLink; }
    void setQrLink(const QString& link);
    [[nodiscard]] bool alternativeQrLabel() const { return m_alternativeQrLabel; }
    void setAlternativeQrLabel(bool alternative);

    // "— " and the signature; empty without one.
    [[nodiscard]] QString signatureLine() const;
    [[nodiscard]] QString backgroundUrl() const { return posterConfigValue(m_kind, QStringLiteral("bg_url")).value_or(QString()); }
    [[nodiscard]] QString themeBackground() const { return posterThemeBackground(); }
    [[nodiscard]] QString logoUrl() const { return posterConfigValue(m_kind, QStringLiteral("logo_url")).value_or(QString()); }
    [[nodiscard]] QUrl defaultLogo() const { return m_defaultLogo; }
    [[nodiscard]] QColor textColor() const;
    [[nodiscard]] QColor textShadowColor() const;
    [[nodiscard]] QColor subtitleColor() const;
    [[nodiscard]] QColor subtitleShadowColor() const;
    [[nodiscard]] QColor groundColor() const { return posterGroundColor(); }
    [[nodiscard]] QColor accentColor() const { return posterAccentColor(); }
    [[nodiscard]] QColor accentTextColor() const { return readableTextColor(posterAccentColor(), posterGroundColor()); }
    [[nodiscard]] QString codeLabel() const { return firstTranslationOrEmpty(posterCodeLabelKeys(m_kind)); }
    [[nodiscard]] QString qrLabel() const { return firstTranslationOrEmpty(posterQrLabelKeys(m_kind, m_alternativeQrLabel)); }

signals:
    void inputsChanged();
    // The configuration, the language or the brand style may have changed what is drawn.
    void lookChanged();
    void defaultLogoChanged();

private:
    void setInput(QString& field, const QString& value);
    void resolveDefaultLogo();

    QString m_kind = QString::fromLatin1(kSharePosterKind);
    QString m_message;
    QString m_signature;
    QString m_code;
    QString m_qrLink;
    bool m_alternativeQrLabel = false;
    QUrl m_defaultLogo;
};

// The poster's ground: its colour with rounded corners and, over it, a picture of the app's
// assets scaled to cover it, cut at the same corners (drawn, not layered, so that a capture
// shows exactly this whatever renders the window).
class PosterBackdrop : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor groundColor READ groundColor WRITE setGroundColor NOTIFY backdropChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY backdropChanged)
    // An asset path ("assets/images/..."); empty: the ground alone.
    Q_PROPERTY(QString picture READ picture WRITE setPicture NOTIFY backdropChanged)
    // Whether the picture was found and drawn.
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY backdropChanged)

public:
    explicit PosterBackdrop(QQuickItem* parent = nullptr);

    [[nodiscard]] QColor groundColor() const { return m_ground; }
    void setGroundColor(const QColor& colour);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] QString picture() const { return m_picture; }
    void setPicture(const QString& path);
    [[nodiscard]] bool pictureShown() const { return !m_image.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void backdropChanged();

private:
    QColor m_ground;
    qreal m_radius = 16;
    QString m_picture;
    QImage m_image;
};

// The poster's QR code: like QrCodeView, but drawn from a sharp picture of the code scaled
// smoothly into the box, so that its modules keep their proportions at the poster's small
// size and at any capture ratio.
class PosterQrCode : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool encodable READ encodable NOTIFY textChanged)

public:
    explicit PosterQrCode(QQuickItem* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] bool encodable() const { return !m_code.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QImage m_code;
};

// The gift poster's inputs turned into what its PosterView draws: the QR link, the
// alternative label and the state badge.
class GiftPosterState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    // Empty: no link given.
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY changed)
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY changed)
    Q_PROPERTY(QString qrLink READ qrLink NOTIFY changed)
    Q_PROPERTY(bool alternativeQrLabel READ alternativeQrLabel NOTIFY changed)
    // Empty: no badge.
    Q_PROPERTY(QString badge READ badge NOTIFY changed)

public:
    explicit GiftPosterState(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(GiftPosterState)

    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString& code);
    [[nodiscard]] QString link() const { return m_link; }
    void setLink(const QString& link);
    [[nodiscard]] QString state() const { return m_state; }
    void setState(const QString& state);

    // The card link (the given link, else the code's gift link for the current user), or the
    // configured poster link when there is neither a code nor a link.
    [[nodiscard]] QString qrLink() const;
    // Set when the card link is empty.
    [[nodiscard]] bool alternativeQrLabel() const;
    // The state's label; empty for no state, an enabled card or a state without a label.
    [[nodiscard]] QString badge() const;

signals:
    void changed();

private:
    [[nodiscard]] QString cardLink() const;

    QString m_code;
    QString m_link;
    QString m_state;
};

} // namespace velmor::app
