#pragma once
// The referral poster page (route "sharePoster"): the user's referral poster (kind "share")
// with the personalisation form (no save button) and the share panel; the poster is saved
// or shared as "velmor_poster.png". Its texts start from the local drafts ("share_poster_msg",
// "poster_sender_name") and are kept there after every edit until the user resets them.
// Also the share home card, the home screen's button to the share page.
#include "app/shell/router/app_routes.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/image_capture.h"
#include "app/shell/views/screen_state.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/code_share_views.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class Preferences;

inline constexpr const char* kShareMessageDraftKey = "share_poster_msg";
inline constexpr const char* kSharePosterFileName = "velmor_poster.png";

// What the referral poster draws for a code and a link (none: not given).
struct SharePosterLook {
    QString code;
    // Empty: no QR row.
    QString qrLink;
    bool alternativeQrLabel = false;
    QString message;
};
// The poster link is the given link, else referralLinkFor(code); with neither a code nor a
// poster link and no link given, the QR code carries the configured "share_poster_link". An
// empty message shows translate("share_poster_msg").
[[nodiscard]] SharePosterLook sharePosterLook(const QString& code, const std::optional<QString>& link,
                                              const QString& message,
                                              const std::function<QString(const QString&)>& referralLink,
                                              const std::function<std::optional<QString>(const QString&)>& configValue,
                                              const std::function<QString(const QString&)>& translateKey);

// SharePoster.qml's inputs turned into what its PosterView draws.
class SharePosterState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY changed)
    // Whether `link` was given (an empty given link is still given).
    Q_PROPERTY(bool linkGiven READ linkGiven WRITE setLinkGiven NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString qrLink READ qrLink NOTIFY changed)
    Q_PROPERTY(bool alternativeQrLabel READ alternativeQrLabel NOTIFY changed)
    Q_PROPERTY(QString shownMessage READ shownMessage NOTIFY changed)

public:
    explicit SharePosterState(QObject* parent = nullptr);

    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString& code);
    [[nodiscard]] QString link() const { return m_link; }
    void setLink(const QString& link);
    [[nodiscard]] bool linkGiven() const { return m_linkGiven; }
    void setLinkGiven(bool given);
    [[nodiscard]] QString message() const { return m_message; }
    void setMessage(const QString& message);
    [[nodiscard]] QString qrLink() const { return look().qrLink; }
    [[nodiscard]] bool alternativeQrLabel() const { return look().alternativeQrLabel; }
    [[nodiscard]] QString shownMessage() const { return look().message; }

signals:
    void changed();

private:
    [[nodiscard]] SharePosterLook look() const;
    void set(QString& field, const QString& value);

    QString m_code;
    QString m_link;
    bool m_linkGiven = false;
    QString m_message;
};

class SharePosterPageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(CaptureKey* captureKey READ captureKey CONSTANT)
    Q_PROPERTY(PosterTexts* texts READ texts CONSTANT)
    Q_PROPERTY(PosterTextFormState* form READ form CONSTANT)
    Q_PROPERTY(CodeShareViewState* sharePanel READ sharePanel CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // The link the poster is given, and whether one is.
    Q_PROPERTY(QString posterLink READ posterLinkText NOTIFY changed)
    Q_PROPERTY(bool posterLinkGiven READ posterLinkGiven NOTIFY changed)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        // The current session's uid, whoever is signed in; none without one.
        std::function<std::optional<QString>()> sessionUid = []() -> std::optional<QString> {
            const std::optional<User>& session = currentSession();
            return session ? std::optional<QString>(session->uid) : std::nullopt;
        };
        std::shared_ptr<Preferences> preferences;
        PosterTranslate translate = translateFirstOrEmpty;
        std::function<QString(const QString& code)> referralLink = referralLinkFor;
        SavePoster savePoster = savePosterDetached;
        SharePoster sharePoster = sharePosterDetached;
        CodeShareViewState::Dependencies share;
    };

    explicit SharePosterPageState(SharePosterRouteArgs args, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~SharePosterPageState() override;

    [[nodiscard]] CaptureKey* captureKey() const { return m_captureKey; }
    [[nodiscard]] PosterTexts* texts() const { return m_texts; }
    [[nodiscard]] PosterTextFormState* form() const { return m_form; }
    [[nodiscard]] CodeShareViewState* sharePanel() const { return m_share; }
    [[nodiscard]] QString title() const;
    // The route's uid, else the session's, else the empty text.
    [[nodiscard]] QString code() const;
    // The route's link, else referralLinkFor(code).
    [[nodiscard]] QString link() const;
    // The link handed to the poster: link(), but with neither a code nor a link, the route's
    // own link as it came (none without one).
    [[nodiscard]] std::optional<QString> posterLink() const;
    [[nodiscard]] QString posterLinkText() const { return posterLink().value_or(QString()); }
    [[nodiscard]] bool posterLinkGiven() const { return posterLink().has_value(); }

    // The session changed: the poster and the panel follow.
    void redraw();
    void keepDrafts();
    void resetTexts();
    Q_INVOKABLE void savePoster();
    Q_INVOKABLE void sharePoster(QQuickItem* origin);

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void changed();

private:
    [[nodiscard]] QString defaultMessage() const;
    [[nodiscard]] QString defaultSignature() const;

    SharePosterRouteArgs m_args;
    Dependencies m_deps;
    CaptureKey* m_captureKey;
    PosterTexts* m_texts;
    PosterTextFormState* m_form;
    CodeShareViewState* m_share;
};

// The share home card: the label "share_home" with an icon, in the rewards cards' style
// (brandCardDecoration); a press opens the share page.
class ShareHomeCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool iconAbove READ iconAbove NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(QVariantMap look READ look NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)

public:
    struct Dependencies {
        PosterTranslate translate = translateFirstOrEmpty;
        // openRoute with the app's navigator context.
        std::function<void(const QString& name)> openRoute = [](const QString& name) {
            velmor::app::openRoute(name, rootNavigatorKey().currentContext());
        };
    };

    explicit ShareHomeCardState(QObject* parent = nullptr);
    ShareHomeCardState(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] QString label() const;
    // The Brello style puts the icon above the label, the Zorvane style before it.
    [[nodiscard]] bool iconAbove() const;
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] QVariantMap look() const;
    // Black with the Brello style and while focused, white otherwise.
    [[nodiscard]] QColor textColor() const;
    Q_INVOKABLE void press();

signals:
    void changed();

private:
    Dependencies m_deps;
    bool m_focused = false;
};

} // namespace velmor::app
