#pragma once
// The gift code page (route "giftCode"): one store credit as its poster, with, while the
// code is unused, the personalisation form and the share panel, and a details card with the
// code's dates and its redemption. The credit comes with the route ("card"), or is looked
// up by its code ("card_no") in the account model's credit list: a placeholder record with
// the code stands in until the list holds the code. The poster texts start from the credit's
// own texts, else from the local drafts ("store_credit_poster_msg", "poster_sender_name",
// kept only while the credit has no text of its own), else from the defaults.
#include "app/account/model/user_model.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/image_capture.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/credit_calls.h"
#include "app/store/records/store_credit.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/code_share_views.h"

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class Preferences;

inline constexpr const char* kGiftMessageDraftKey = "store_credit_poster_msg";
inline constexpr const char* kPosterSignatureDraftKey = "poster_sender_name";
// How old the credit list may be when a code is looked up.
inline constexpr std::chrono::seconds kGiftLookupMaxAge{60};

// The translation of "poster_sender_name"; the empty text without one.
[[nodiscard]] QString defaultPosterSignature(const PosterTranslate& translate);

class GiftCodePageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(CaptureKey* captureKey READ captureKey CONSTANT)
    Q_PROPERTY(PosterTexts* texts READ texts CONSTANT)
    Q_PROPERTY(PosterTextFormState* form READ form CONSTANT)
    Q_PROPERTY(CodeShareViewState* sharePanel READ sharePanel CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // The link the poster is given; empty: none (the poster's own fallbacks apply).
    Q_PROPERTY(QString posterLink READ posterLink NOTIFY changed)
    Q_PROPERTY(QString cardState READ cardState NOTIFY changed)
    Q_PROPERTY(bool cardEnabled READ cardEnabled NOTIFY changed)
    // The details card's sections, in order: {kind ("expiry", "used", "created"), title,
    // subtitle, rows: [{label, value}]}; empty: no details card.
    Q_PROPERTY(QVariantList details READ details NOTIFY changed)

public:
    using LoadCredits = std::function<QCoro::Task<void>(UserModel& model, std::optional<std::chrono::milliseconds> maxAge,
                                                        StoreCreditsCallback onLoaded)>;
    using UpdateTexts = std::function<QCoro::Task<void>(UserModel& model, QString cardNumber, QString message,
                                                        QString senderName, StoreCreditCallback onDone)>;

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        std::shared_ptr<Preferences> preferences;
        PosterTranslate translate = translateFirstOrEmpty;
        LoadCredits loadCredits = loadStoreCredits;
        UpdateTexts updateTexts = updatePosterText;
        SavePoster savePoster = savePosterDetached;
        SharePoster sharePoster = sharePosterDetached;
        // buildStoreCreditLink.
        std::function<QString(const QString& code, const QString& uid)> creditLink = buildStoreCreditLink;
        // The share panel's own.
        CodeShareViewState::Dependencies share;
    };

    // Members not given are the app's models, translations and actions as declared; the
    // preferences are looked up here.
    explicit GiftCodePageState(GiftCodeRouteArgs args, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~GiftCodePageState() override;

    // The card, the lookup of a code and the starting texts.
    void start();

    [[nodiscard]] CaptureKey* captureKey() const { return m_captureKey; }
    [[nodiscard]] PosterTexts* texts() const { return m_texts; }
    [[nodiscard]] PosterTextFormState* form() const { return m_form; }
    [[nodiscard]] CodeShareViewState* sharePanel() const { return m_share; }
    [[nodiscard]] const std::optional<StoreCredit>& card() const { return m_card; }
    [[nodiscard]] QString title() const;
    // The card's number, else the route's code, else the empty text.
    [[nodiscard]] QString code() const;
    // The current user's uid, signed in or guest; empty without one.
    [[nodiscard]] QString uid() const;
    // The route's link when given, else the code's gift link.
    [[nodiscard]] QString link() const;
    [[nodiscard]] QString posterLink() const;
    [[nodiscard]] QString fileName() const;
    [[nodiscard]] QString cardState() const { return m_card ? m_card->state : QString(); }
    [[nodiscard]] bool cardEnabled() const { return m_card && m_card->isEnabled(); }
    // The texts differ from the card's own (an absent text differs from every text).
    [[nodiscard]] bool postersChanged() const;
    [[nodiscard]] QVariantList details() const;
    [[nodiscard]] QString defaultPosterMessage() const;

    // The share panel's actions: the texts saved (not awaited), then the poster saved or shared.
    Q_INVOKABLE void savePoster();
    Q_INVOKABLE void sharePoster(QQuickItem* origin);
    // Sends the texts of a non-empty code; a returned record becomes the card.
    void savePosterTexts();
    void resetPosterTexts();
    // After every edit: the drafts of the texts the card lacks, then a redraw.
    void keepPosterDrafts();

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void changed();

private:
    void lookUp(const QString& code);
    void takeFoundCard(const StoreCredit& card);
    void setStartTexts();
    void redraw();
    void storeDraft(const char* key, const QString& value);
    void removeDraft(const char* key);
    [[nodiscard]] std::optional<QString> draft(const char* key) const;

    GiftCodeRouteArgs m_args;
    Dependencies m_deps;
    CaptureKey* m_captureKey;
    PosterTexts* m_texts;
    PosterTextFormState* m_form;
    CodeShareViewState* m_share;
    std::optional<StoreCredit> m_card;
    // The code of a placeholder card while its record is awaited; empty otherwise.
    QString m_awaited;
};

} // namespace velmor::app
