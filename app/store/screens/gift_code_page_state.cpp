/*
 * Runs the poster screen of a single gift code: start() settles which credit is shown,
 * setStartTexts() fills the two poster texts, and redraw() passes the result to the form and the
 * share panel before it emits changed(). A credit found later, an edit, a reset and a saved text
 * each alter m_card, the texts or the drafts and then go through redraw() again, because link,
 * code and enabled state are worked out on demand and not stored. m_awaited marks a placeholder
 * card, and clearing it is what stops a late lookup from replacing a newer card. Replies to
 * asynchronous calls test an alive flag before they touch the page.
 */
#include "app/store/screens/gift_code_page_state.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/poster_view_state.h"

#include <QVariantMap>

namespace velmor::app {

namespace {

// The day is cut after the change to local time, so it can differ from the UTC day: 23:30 UTC on
// 2024-03-01 reads "2024-03-02" in a zone two hours ahead.
QString dayText(const DateTime& value)
{
    return value.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// Keeps the order given, and callers put the gift wording ahead of the store credit wording. The
// keys have to be Latin-1.
QStringList giftKeys(std::initializer_list<const char*> keys)
{
    QStringList list;
    for (const char* key : keys)
        list << QString::fromLatin1(key);
    return list;
}

QVariantMap detailRow(const QString& label, const QString& value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

} // namespace

// The key under which the signature draft is stored doubles as the translation key, so renaming it
// changes both the stored draft and the default text.
QString defaultPosterSignature(const PosterTranslate& translate)
{
    return translate({QString::fromLatin1(kPosterSignatureDraftKey)}, {});
}

GiftCodePageState::GiftCodePageState(GiftCodeRouteArgs args, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_args(std::move(args))
    , m_deps(std::move(dependencies))
    , m_captureKey(new CaptureKey(this))
    , m_texts(new PosterTexts(this))
{
    if (!m_deps.preferences)
        m_deps.preferences = serviceLocator().get<Preferences>();
    // The share panel takes over the page's translator and account model where it has none of its
    // own. This has to happen before the panel is built from m_deps.share further down.
    if (!m_deps.share.translate)
        m_deps.share.translate = m_deps.translate;
    if (!m_deps.share.userModel)
        m_deps.share.userModel = m_deps.userModel;

    const QString kind = QString::fromLatin1(kGiftPosterKind);
    // The callbacks are matched by position: edit, reset, save. The form and the share panel get
    // the same m_texts object, so both work on one pair of texts.
    m_form = new PosterTextFormState(kind, m_texts,
                                     PosterTextFormState::Callbacks{[this] { keepPosterDrafts(); },
                                                                    [this] { resetPosterTexts(); },
                                                                    [this] { savePosterTexts(); }},
                                     m_deps.translate, this);
    m_share = own(std::make_unique<CodeShareViewState>(
        kind, m_texts,
        CodeShareViewState::Callbacks{[this] { savePoster(); }, [this](QQuickItem* origin) { sharePoster(origin); }},
        m_deps.share));
    if (UserModel* model = m_deps.userModel()) {
        // A placeholder gives way to its record whenever the kept list comes to hold the
        // code, whoever loaded it.
        addListener(connect(model, &UserModel::changed, this, [this] {
            // Empty for a credit that came with the route or was already found, so ordinary
            // account changes leave the page and its texts alone.
            if (m_awaited.isEmpty())
                return;
            if (UserModel* user = m_deps.userModel()) {
                if (const std::optional<StoreCredit> found = findStoreCredit(*user, m_awaited))
                    takeFoundCard(*found);
            }
        }));
    }
}

GiftCodePageState::~GiftCodePageState()
{
    dispose();
}

// The order matters: the texts depend on the card, and redraw() compares the two. A card in the
// route wins over a code, and a route value that is not a StoreCredit leaves m_card empty, so the
// code is tried next.
void GiftCodePageState::start()
{
    if (m_args.card) {
        if (const StoreCredit* card = m_args.card->as<StoreCredit>())
            m_card = *card;
    }
    if (!m_card && m_args.cardNo && !m_args.cardNo->isEmpty())
        lookUp(*m_args.cardNo);
    setStartTexts();
    redraw();
}

// A code already in the account's list is taken at once. Otherwise a placeholder carrying just the
// number is shown and the list is loaded; without an account model the placeholder simply stays.
void GiftCodePageState::lookUp(const QString& code)
{
    UserModel* model = m_deps.userModel();
    if (model) {
        if (const std::optional<StoreCredit> found = findStoreCredit(*model, code)) {
            m_card = found;
            return;
        }
    }
    StoreCredit placeholder;
    placeholder.number = code;
    m_card = placeholder;
    // Set before the load starts, since both the load callback and the model's change listener
    // compare against it. Whichever comes first clears it in takeFoundCard(), and the other then
    // does nothing.
    m_awaited = code;
    if (!model)
        return;
    const AliveFlag alive = aliveFlag();
    GiftCodePageState* self = this;
    auto loading = m_deps.loadCredits(*model, kGiftLookupMaxAge, [alive, self, code] {
        // The alive flag is tested first because self may already be gone; the second test drops
        // an answer that is no longer awaited.
        if (!alive || self->m_awaited != code)
            return;
        if (UserModel* user = self->m_deps.userModel()) {
            if (const std::optional<StoreCredit> found = findStoreCredit(*user, code))
                self->takeFoundCard(*found);
        }
    });
    spawn(std::move(loading));
}

// Builds the texts again as well as the card, because the record may bring its own message, sender
// or plan name, which the placeholder lacked.
void GiftCodePageState::takeFoundCard(const StoreCredit& card)
{
    m_awaited.clear();
    m_card = card;
    setStartTexts();
    redraw();
}

void GiftCodePageState::setStartTexts()
{
    const std::optional<QString> message = m_card ? m_card->message : std::nullopt;
    const std::optional<QString> sender = m_card ? m_card->senderName : std::nullopt;
    // Only an absent text falls through to the draft and then the default. A card whose message is
    // the empty text shows an empty message, even when a draft exists.
    m_texts->setMessage(message ? *message : draft(kGiftMessageDraftKey).value_or(defaultPosterMessage()));
    m_texts->setSignature(sender ? *sender
                                 : draft(kPosterSignatureDraftKey).value_or(defaultPosterSignature(m_deps.translate)));
    // Passed as functions, not finished strings, so each call uses the card and the translation of
    // that moment.
    m_texts->followDefaults([this] { return defaultPosterMessage(); },
                            [this] { return defaultPosterSignature(m_deps.translate); });
}

// The form and the panel are brought up to date before changed() goes out, so whoever reacts to
// the signal finds them matching the card. A card that is missing or not enabled gives the panel
// neither link nor code.
void GiftCodePageState::redraw()
{
    m_form->setChanged(postersChanged());
    const bool enabled = cardEnabled();
    const QString shownLink = link();
    const QString shownCode = code();
    m_share->setLink(enabled && !shownLink.isEmpty() ? std::optional<QString>(shownLink) : std::nullopt,
                     m_deps.translate(giftKeys({"gift_link", "store_credit_link"}), {}));
    m_share->setCode(enabled && !shownCode.isEmpty() ? std::optional<QString>(shownCode) : std::nullopt,
                     m_deps.translate(giftKeys({"gift_code_label", "store_credit_code_label"}), {}));
    emit changed();
}

QString GiftCodePageState::title() const
{
    return m_deps.translate(giftKeys({"gift_poster_page_title", "store_credit_poster_page_title"}), {});
}

QString GiftCodePageState::code() const
{
    if (m_card && !m_card->number.isEmpty())
        return m_card->number;
    return m_args.cardNo.value_or(QString());
}

QString GiftCodePageState::uid() const
{
    const UserModel* model = m_deps.userModel();
    return model && model->session() ? model->session()->uid.value_or(QString()) : QString();
}

QString GiftCodePageState::link() const
{
    // A link given by the route is used as it is, even when empty; only an absent one is built
    // from the code and the uid.
    if (m_args.giftLink)
        return *m_args.giftLink;
    return m_deps.creditLink(code(), uid());
}

QString GiftCodePageState::posterLink() const
{
    const QString shown = link();
    if (code().isEmpty() && shown.isEmpty())
        return m_args.giftLink.value_or(QString());
    return shown;
}

QString GiftCodePageState::fileName() const
{
    return giftPosterFileName(code());
}

// Compares optionals with plain texts: a card with message "Hi" and no sender counts as changed
// even while "Hi" is shown, because the missing sender equals no signature.
bool GiftCodePageState::postersChanged() const
{
    const std::optional<QString> message = m_card ? m_card->message : std::nullopt;
    const std::optional<QString> sender = m_card ? m_card->senderName : std::nullopt;
    return message != m_texts->message() || sender != m_texts->signature();
}

// Without a card the plan name is empty. The text therefore changes once a placeholder is replaced
// by a record with a plan name.
QString GiftCodePageState::defaultPosterMessage() const
{
    const QString plan = m_card ? localizedValue(m_card->planName) : QString();
    return m_deps.translate(giftKeys({"gift_poster_msg", "store_credit_poster_msg"}), {{QStringLiteral("plan"), plan}});
}

// The expiry and used sections exclude each other, as both depend on isUsed(). An unused card with
// both dates gives "expiry", "created"; a used one gives "used", "created". The used section
// appears even if neither redeemer nor redemption time is known, with no rows.
QVariantList GiftCodePageState::details() const
{
    QVariantList sections;
    if (!m_card)
        return sections;
    const StoreCredit& card = *m_card;
    const PosterTranslate& t = m_deps.translate;
    if (!card.isUsed() && card.expirationDate) {
        sections << QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("expiry")},
            {QStringLiteral("title"),
             t(giftKeys({"gift_expiration_date_label", "store_credit_expiration_date_label", "expiration_date_label"}), {})},
            {QStringLiteral("subtitle"), dayText(*card.expirationDate)},
            {QStringLiteral("rows"), QVariantList{}}};
    }
    if (card.isUsed()) {
        QVariantList rows;
        if (!card.redeemer.isEmpty())
            rows << detailRow(t(giftKeys({"gift_redeemer_label", "store_credit_redeemer_label", "redeemer_label"}), {}),
                              card.redeemer);
        if (card.redeemTime)
            rows << detailRow(
                t(giftKeys({"gift_redeemed_date_label", "store_credit_redeemed_date_label", "redeemed_date_label"}), {}),
                dayText(*card.redeemTime));
        sections << QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("used")},
            {QStringLiteral("title"), t(giftKeys({"gift_code_used_title", "store_credit_used_title"}), {})},
            {QStringLiteral("subtitle"), t(giftKeys({"gift_code_used_subtitle", "store_credit_used_subtitle"}), {})},
            {QStringLiteral("rows"), rows}};
    }
    if (card.time) {
        sections << QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("created")},
            {QStringLiteral("title"), QString()},
            {QStringLiteral("subtitle"), QString()},
            {QStringLiteral("rows"),
             QVariantList{detailRow(
                 t(giftKeys({"gift_created_date_label", "store_credit_created_date_label", "created_date_label"}), {}),
                 dayText(*card.time))}}};
    }
    return sections;
}

void GiftCodePageState::savePoster()
{
    savePosterTexts();
    // Taken once, so the saved file and the message about it carry the same name.
    const QString file = fileName();
    m_deps.savePoster(this, m_captureKey, file, posterSavedMessage(file));
}

void GiftCodePageState::sharePoster(QQuickItem* origin)
{
    savePosterTexts();
    m_deps.sharePoster(this, origin, m_captureKey, fileName());
}

void GiftCodePageState::savePosterTexts()
{
    const QString number = code();
    UserModel* model = m_deps.userModel();
    if (number.isEmpty() || !model)
        return;
    const AliveFlag alive = aliveFlag();
    GiftCodePageState* self = this;
    auto saving = m_deps.updateTexts(*model, number, m_texts->message(), m_texts->signature(),
                                     [alive, self](const std::optional<StoreCredit>& updated) {
                                         // A reply without a record leaves the card, the texts and
                                         // the drafts as they were.
                                         if (!alive || !updated)
                                             return;
                                         // The texts are not set again here, so anything typed
                                         // while the save was running stays and is compared with
                                         // the new record. Clearing m_awaited keeps a lookup still
                                         // under way from starting the texts over.
                                         self->m_card = updated;
                                         self->m_awaited.clear();
                                         self->redraw();
                                     });
    spawn(std::move(saving));
}

// Goes back to the card's own text or the default, passing over the draft, unlike setStartTexts().
void GiftCodePageState::resetPosterTexts()
{
    const std::optional<QString> message = m_card ? m_card->message : std::nullopt;
    const std::optional<QString> sender = m_card ? m_card->senderName : std::nullopt;
    m_texts->setMessage(message.value_or(defaultPosterMessage()));
    m_texts->setSignature(sender.value_or(defaultPosterSignature(m_deps.translate)));
    // The draft keys contain no gift code, so one draft serves all credits without a text of their
    // own. It is removed only if this card is such a credit.
    if (!message)
        removeDraft(kGiftMessageDraftKey);
    if (!sender)
        removeDraft(kPosterSignatureDraftKey);
    redraw();
}

// Each text is judged by itself: a card with a message but no sender stores only the signature. No
// card at all counts as having neither text.
void GiftCodePageState::keepPosterDrafts()
{
    if (!m_card || !m_card->message)
        storeDraft(kGiftMessageDraftKey, m_texts->message());
    if (!m_card || !m_card->senderName)
        storeDraft(kPosterSignatureDraftKey, m_texts->signature());
    redraw();
}

// Without preferences there is no draft, and the caller falls back to the default text.
std::optional<QString> GiftCodePageState::draft(const char* key) const
{
    if (!m_deps.preferences)
        return std::nullopt;
    return m_deps.preferences->getString(QString::fromLatin1(key));
}

// The write is started and not awaited, so the page does not learn whether it succeeded.
void GiftCodePageState::storeDraft(const char* key, const QString& value)
{
    if (m_deps.preferences)
        spawn(m_deps.preferences->setString(QString::fromLatin1(key), value));
}

void GiftCodePageState::removeDraft(const char* key)
{
    if (m_deps.preferences)
        spawn(m_deps.preferences->remove(QString::fromLatin1(key)));
}

} // namespace velmor::app
