// The gift code page, the referral poster page, their two panels and the share home card on
// virtual time, over the account model and a scripted service: the card from the route or
// looked up by its code (with its placeholder), the starting texts, the drafts and their
// reset, the links and file names, the texts saved before a save or share; the form's save
// button, the e-mail send with its refusals, and the referral poster's code and link.
#include "app/foundation/config/remote_config.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/store/model/credit_requests.h"
#include "app/store/records/store_links.h"
#include "app/store/screens/gift_code_page_state.h"
#include "app/store/screens/share_poster_page_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QMap>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Runs the gift code and referral poster pages over scripted replies and checks their texts,
// links, requests and views. The fixture signs in an account harness, sets a configuration and a
// small text table, and hands the pages dependencies that write to a log or a dialog list where
// the app would save, copy or share. A test opens a page with openGift or openSharePoster, acts on
// its form or panel, drains the pending work and then reads the page, the preferences, the log or
// the recorded requests. The configuration and the brand style are shared across tests, so what a
// test changes there has to be put back.
const QString kCredits = QString::fromLatin1(kStoreCreditsPath);
const QString kPosterText = QString::fromLatin1(kPosterTextPath);
const QString kEmail = QString::fromLatin1(kEmailPosterPath);

// Sets the status on the given data and wraps the result, so okReply({{"credits", list}}) becomes
// {"data": {"credits": list, "status": "ok"}}. Called without data it still gives an object that
// carries the status.
ReplyEnvelope okReply(Json data = Json::object())
{
    data["status"] = "ok";
    return Json{{"data", std::move(data)}};
}

// The smallest record the tests need. It has no message and no sender_name, which is what makes a
// card one without texts of its own; a test that wants such texts adds the keys. The English plan
// name fills {{plan}}, so the default gift text reads "A gift: Monthly".
Json creditMap(const char* number, const char* state)
{
    return Json{{"number", number}, {"plan_name", {{"en", "Monthly"}}}, {"state", state}, {"issuer", "1001"},
                {"redeemer", ""}};
}

StoreCredit creditOf(Json map)
{
    return StoreCredit::fromJson(map);
}

RouteObject cardObject(const StoreCredit& card)
{
    return RouteObject::make(card);
}

class PosterPagesTest : public VirtualTimeTest {
protected:
    PosterPagesTest()
    {
        h.start();
        h.signIn();
        m_texts = {
            {"gift_poster_msg", "A gift: {{plan}}"},
            {"poster_sender_name", "A friend"},
            {"share_poster_msg", "Join me"},
            {"error_503", "Busy"},
            {"email_invalid", "Bad address"},
            {"code_email_success_msg", "Sent to {{email}}"},
            {"gift_poster_page_title", "Gift code"},
            {"gift_link", "Gift link"},
            {"gift_code_label", "Gift code"},
            {"gift_code_used_title", "Used"},
            {"gift_redeemer_label", "Redeemed by"},
            {"gift_redeemed_date_label", "Redeemed on"},
            {"gift_created_date_label", "Created on"},
            {"gift_expiration_date_label", "Valid until"},
        };
        configure({{"store_credit_link", "https://gift.example.com/"}, {"referral_link", "https://ref.example.com/"}});
    }
    // The configuration is static and outlives the fixture, so an empty one is left behind;
    // otherwise the links set here would reach the next test.
    ~PosterPagesTest() override { RemoteConfig::setConfigMap(Json{{"config", Json::object()}}); }

    // Replaces the whole configuration instead of merging into it. A test that passes only
    // share_poster_link therefore also drops the referral_link the constructor had set.
    static void configure(const Json& values)
    {
        RemoteConfig::setConfigMap(Json{{"config", values}}, QStringLiteral("en"));
    }

    // Gives the text of the first key the table knows, with its placeholders filled from the
    // arguments, or an empty string if it knows none. The table is read at each call, so a test
    // may add or remove a text after the dependencies have been built.
    PosterTranslate translate()
    {
        return [this](const QStringList& keys, const PlaceholderValues& args) {
            for (const QString& key : keys) {
                if (m_texts.contains(key))
                    return fillPlaceholders(m_texts.value(key), PlaceholderValues{}, args);
            }
            return QString();
        };
    }

    CodeShareViewState::Dependencies shareDeps()
    {
        CodeShareViewState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.translate = translate();
        deps.isEmailAddress = [](const QString& text) { return text.contains(QLatin1Char('@')) && text.contains('.'); };
        deps.copy = [this](QString text, QString) { m_log << QStringLiteral("copy ") + text; };
        deps.shareText = [this](QString text, QRectF) { m_log << QStringLiteral("share text ") + text; };
        deps.originOf = [](QQuickItem*) { return QRectF(0, 0, 1, 1); };
        deps.showDialog = [this](MessageDialogOptions options) { m_dialogs.push_back(std::move(options)); };
        return deps;
    }

    // `settle`: let the work the page starts finish (a lookup's load among it).
    std::unique_ptr<GiftCodePageState> openGift(GiftCodeRouteArgs args, bool settle = true)
    {
        GiftCodePageState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.preferences = h.m_preferences;
        deps.translate = translate();
        // The file name is all that is logged, as no image is captured or written; it is also how
        // the tests see that a save got through.
        deps.savePoster = [this](QPointer<QObject>, QPointer<CaptureKey>, QString file, QString) {
            m_log << QStringLiteral("save ") + file;
        };
        deps.sharePoster = [this](QPointer<QObject>, QPointer<QQuickItem>, QPointer<CaptureKey>, QString file) {
            m_log << QStringLiteral("share ") + file;
        };
        deps.share = shareDeps();
        auto page = std::make_unique<GiftCodePageState>(std::move(args), std::move(deps));
        // Starting is a separate step after construction. With `settle` false the page is returned
        // while its lookup may still be waiting for a delayed reply, which is how the placeholder
        // can be observed.
        page->start();
        if (settle)
            h.drain();
        return page;
    }

    // Opens the referral page and lets its first work finish; unlike the gift page it needs no
    // start call. The uid comes from m_sessionUid and not from the harness's session, so a test
    // has to set that field even though the fixture has signed in.
    std::unique_ptr<SharePosterPageState> openSharePoster(SharePosterRouteArgs args)
    {
        SharePosterPageState::Dependencies deps;
        deps.sessionUid = [this]() -> std::optional<QString> { return m_sessionUid; };
        deps.preferences = h.m_preferences;
        deps.translate = translate();
        deps.savePoster = [this](QPointer<QObject>, QPointer<CaptureKey>, QString file, QString) {
            m_log << QStringLiteral("save ") + file;
        };
        deps.share = shareDeps();
        auto page = std::make_unique<SharePosterPageState>(std::move(args), std::move(deps));
        h.drain();
        return page;
    }

    // An empty optional means that nothing is stored under the key, which the tests use to tell a
    // removed draft from an empty one.
    std::optional<QString> pref(const char* key) { return h.m_preferences->getString(QString::fromLatin1(key)); }

    // Built on the clock of the base class, which is constructed earlier and destroyed later, so
    // the harness can hold on to it throughout.
    AccountHarness h{m_clock};
    QMap<QString, QString> m_texts;
    QStringList m_log;
    std::vector<MessageDialogOptions> m_dialogs;
    // Empty by default, which the referral page sees as nobody being signed in.
    std::optional<QString> m_sessionUid;
};

TEST_F(PosterPagesTest, AnUnknownCodeShowsAPlaceholderUntilAListHoldsIt)
{
    const struct {
        const char* name;
        // How the list comes to hold the code: the lookup's own load, or a later one.
        bool byTheLookup;
    } cases[] = {{"the lookup's load", true}, {"a load while the list was fresh", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one model, so the list and the record of what was fetched are cleared.
        // With either left over, the second case could find its card at once or skip the request.
        h.model().storeCredits().clear();
        h.model().api()->resetFetchState();
        Json list = Json::array({creditMap("OTHER", "enable")});
        if (c.byTheLookup)
            list.push_back(creditMap("GC1", "enable"));
        // The two-second delay leaves time to look at the page before the reply arrives. In the
        // second case this reply holds only OTHER.
        h.m_service.reply(kCredits, okReply({{"credits", list}}), 2s);
        GiftCodeRouteArgs args;
        args.cardNo = QStringLiteral("GC1");
        auto page = openGift(args, /*settle=*/false);
        ASSERT_TRUE(page->card());
        EXPECT_EQ(page->card()->number, QStringLiteral("GC1"));
        EXPECT_EQ(page->cardState(), QString()) << "the placeholder";
        EXPECT_FALSE(page->cardEnabled()) << "no form and no panel";
        // The panel gets no code although the placeholder card already carries the number GC1, so
        // a code that has not been found cannot be shared.
        EXPECT_EQ(page->sharePanel()->code(), QString());
        m_clock.advance(2s);
        h.drain();
        if (!c.byTheLookup) {
            EXPECT_FALSE(page->cardEnabled()) << "the fetched list lacks it";
            // The list now counts as freshly fetched, so the fetch state is reset before loading
            // again. The load goes through the model and not through the page, so the page has to
            // notice the changed list by itself.
            h.m_service.reply(kCredits, okReply({{"credits", {creditMap("GC1", "enable")}}}));
            h.model().api()->resetFetchState();
            runTask(m_clock, loadStoreCredits(h.model()));
        }
        EXPECT_TRUE(page->cardEnabled());
        EXPECT_EQ(page->cardState(), QStringLiteral("enable"));
        EXPECT_EQ(page->sharePanel()->code(), QStringLiteral("GC1"));
        EXPECT_EQ(page->texts()->message(), QStringLiteral("A gift: Monthly")) << "texts from the record";
    }
}

TEST_F(PosterPagesTest, StartingTextsComeFromTheCardThenTheDraftsThenTheDefaults)
{
    // Only the message has a draft. The signature therefore falls through to the default "A
    // friend" in the rows whose card names no sender.
    runTask(m_clock, h.m_preferences->setString(QStringLiteral("store_credit_poster_msg"), QStringLiteral("drafted")));
    const struct {
        const char* name;
        Json card;
        QString message;
        QString signature;
    } cases[] = {
        {"own texts", [] { Json m = creditMap("A", "enable"); m["message"] = "mine"; m["sender_name"] = "Me"; return m; }(),
         "mine", "Me"},
        {"a present but empty message",
         [] { Json m = creditMap("B", "enable"); m["message"] = ""; return m; }(), "", "A friend"},
        {"no texts", creditMap("C", "enable"), "drafted", "A friend"},
    };
    // The second row marks the boundary: a message that is present but empty counts as the card's
    // own, so the field stays empty and "drafted" is not used. Only a card without the key falls
    // back to the draft.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GiftCodeRouteArgs args;
        args.card = cardObject(creditOf(c.card));
        auto page = openGift(args);
        EXPECT_EQ(page->texts()->message(), c.message);
        EXPECT_EQ(page->texts()->signature(), c.signature);
    }
}

TEST_F(PosterPagesTest, DraftsAreSharedByCardsWithoutTextsAndRemovedByReset)
{
    GiftCodeRouteArgs first;
    first.card = cardObject(creditOf(creditMap("A", "enable")));
    auto page = openGift(first);
    EXPECT_EQ(page->texts()->message(), QStringLiteral("A gift: Monthly")) << "the default";
    EXPECT_TRUE(page->form()->isChanged()) << "the card has no texts";
    page->form()->editMessage(QStringLiteral("typed"));
    page->form()->editSignature(QStringLiteral("Sam"));
    // The edits reach the preferences through pending work, so they are drained before the stored
    // values are read.
    h.drain();
    EXPECT_EQ(pref("store_credit_poster_msg"), QStringLiteral("typed"));
    EXPECT_EQ(pref("poster_sender_name"), QStringLiteral("Sam"));
    // The first page is destroyed before the next one opens, so "typed" and "Sam" can reach card B
    // only through the preferences.
    page.reset();

    GiftCodeRouteArgs second;
    second.card = cardObject(creditOf(creditMap("B", "enable")));
    page = openGift(second);
    EXPECT_EQ(page->texts()->message(), QStringLiteral("typed"));
    EXPECT_EQ(page->texts()->signature(), QStringLiteral("Sam"));
    // The reset has two effects, both checked below: the fields go back to the defaults and both
    // stored keys disappear. An empty string left in storage would fail the nullopt checks.
    page->form()->reset();
    h.drain();
    EXPECT_EQ(page->texts()->message(), QStringLiteral("A gift: Monthly"));
    EXPECT_EQ(page->texts()->signature(), QStringLiteral("A friend"));
    EXPECT_EQ(pref("store_credit_poster_msg"), std::nullopt);
    EXPECT_EQ(pref("poster_sender_name"), std::nullopt);

    // A card with texts of its own keeps no drafts.
    Json own = creditMap("C", "enable");
    own["message"] = "mine";
    own["sender_name"] = "Me";
    GiftCodeRouteArgs third;
    third.card = cardObject(creditOf(own));
    page = openGift(third);
    EXPECT_FALSE(page->form()->isChanged());
    // The edit counts as a change against the card's own text, yet the draft key stays absent.
    // Were it written, the text of this card would turn up on the next card that has none.
    page->form()->editMessage(QStringLiteral("changed"));
    h.drain();
    EXPECT_TRUE(page->form()->isChanged());
    EXPECT_EQ(pref("store_credit_poster_msg"), std::nullopt);
}

TEST_F(PosterPagesTest, LinksAndFileNamesFollowTheCodeAndTheUser)
{
    const struct {
        const char* name;
        std::optional<QString> code;
        std::optional<QString> giftLink;
        bool signedIn;
        QString link;
        QString file;
    } cases[] = {
        {"a code, signed in", QStringLiteral("GC7"), std::nullopt, true, "https://gift.example.com/?sc=GC7&u=",
         "velmor_gift_GC7.png"},
        {"a code, no uid", QStringLiteral("GC7"), std::nullopt, false, "https://gift.example.com/?sc=GC7",
         "velmor_gift_GC7.png"},
        {"a given link", QStringLiteral("GC7"), QStringLiteral("https://x.example/g"), true, "https://x.example/g",
         "velmor_gift_GC7.png"},
        {"no code", std::nullopt, std::nullopt, true, "", "velmor_gift_poster.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn)
            h.signIn();
        else
            h.model().setSession(std::nullopt);
        // Forgets the requests of the rows before, so that the count at the end of the loop is for
        // this row alone.
        h.m_service.clear();
        Json map = creditMap("", "enable");
        GiftCodeRouteArgs args;
        if (c.code) {
            map["number"] = toUtf8String(*c.code);
            args.card = cardObject(creditOf(map));
        }
        args.giftLink = c.giftLink;
        auto page = openGift(args);
        // The uid is known only at run time, so the table's link stops at "&u=" and the uid is
        // added here. A given link is expected unchanged, and without a session the link has no u
        // parameter at all.
        QString expected = c.link;
        if (c.signedIn && !c.giftLink && c.code)
            expected += h.model().session()->uid.value_or(QString());
        EXPECT_EQ(page->link(), expected);
        EXPECT_EQ(page->fileName(), c.file);
        // Saving and sharing each post the texts once, hence two replies for a row with a code and
        // none for the row without.
        for (int i = 0; c.code && i < 2; ++i)
            h.m_service.reply(kPosterText, okReply());
        page->savePoster();
        page->sharePoster(nullptr);
        h.drain();
        // The log grows over the rows, so just its last two lines are compared. Their order also
        // shows that the save came through before the share.
        EXPECT_EQ(m_log.mid(m_log.size() - 2), (QStringList{"save " + c.file, "share " + c.file}));
        EXPECT_EQ(h.m_service.requestsTo(kPosterText).size(), c.code ? 2u : 0u)
            << "the texts are saved first, only for a code";
    }
}

TEST_F(PosterPagesTest, ASavedTextBecomesTheCardButNotTheTypedTexts)
{
    // The card is put into the model's list beforehand, so the lookup by code finds it without a
    // reply for the list being scripted.
    h.model().storeCredits() = {creditOf(creditMap("GC2", "enable"))};
    GiftCodeRouteArgs args;
    args.cardNo = QStringLiteral("GC2");
    auto page = openGift(args);
    page->form()->editMessage(QStringLiteral("hello"));
    h.m_service.reply(kPosterText, okReply(), 1s);
    page->form()->save();
    // This edit falls into the second during which the save is still under way. The request has
    // gone out with "hello", and its success must not overwrite the newer text; since card and
    // field now differ, the form still counts as changed.
    page->form()->editMessage(QStringLiteral("hello again"));
    m_clock.advance(1s);
    h.drain();
    const auto sent = h.m_service.requestsTo(kPosterText);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["cardno"], "GC2");
    EXPECT_EQ(sent[0].body["message"], "hello");
    EXPECT_EQ(page->card()->message, QStringLiteral("hello"));
    EXPECT_EQ(page->texts()->message(), QStringLiteral("hello again")) << "what the user typed stays";
    EXPECT_TRUE(page->form()->isChanged());
}

TEST_F(PosterPagesTest, TheDetailsCardShowsItsSectionsByTheCard)
{
    Json used = creditMap("U", "used");
    used["redeemer"] = "5003";
    used["redeem_time"] = "2024-04-03T10:30:00Z";
    used["time"] = "2024-04-01T08:00:00Z";
    Json expiring = creditMap("E", "enable");
    expiring["expiration_date"] = "2030-05-01T12:00:00Z";
    expiring["time"] = "2024-05-01T12:00:00Z";
    // The kinds are listed in the order in which the sections appear. The used card has a redeemer
    // and a redeem time, for which two rows are expected; the plain card has none of the dates and
    // gets no section.
    const struct {
        const char* name;
        Json card;
        QStringList kinds;
        int usedRows;
    } cases[] = {
        {"used, redeemed, created", used, {"used", "created"}, 2},
        {"enabled with an expiry", expiring, {"expiry", "created"}, 0},
        {"plain", creditMap("P", "enable"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GiftCodeRouteArgs args;
        args.card = cardObject(creditOf(c.card));
        auto page = openGift(args);
        QStringList kinds;
        for (const QVariant& section : page->details()) {
            const QVariantMap map = section.toMap();
            kinds << map.value(QStringLiteral("kind")).toString();
            if (kinds.last() == QLatin1String("used"))
                EXPECT_EQ(map.value(QStringLiteral("rows")).toList().size(), c.usedRows);
            // The record holds a full timestamp, 2030-05-01T12:00:00Z, while a date such as
            // 2030-05-01 is ten characters long, so this fails if the time of day is left in.
            if (kinds.last() == QLatin1String("expiry"))
                EXPECT_EQ(map.value(QStringLiteral("subtitle")).toString().size(), 10) << "yyyy-MM-dd";
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(page->cardEnabled(), QString::fromStdString(c.card["state"].get<std::string>()) == "enable");
    }
}

TEST_F(PosterPagesTest, TheFormHasASaveButtonOnlyWithASaveAction)
{
    GiftCodeRouteArgs args;
    args.card = cardObject(creditOf(creditMap("A", "enable")));
    auto gift = openGift(args);
    auto share = openSharePoster({});
    EXPECT_TRUE(gift->form()->hasSave());
    EXPECT_FALSE(share->form()->hasSave());
    // The referral form counts as changed from the start, before anything has been typed.
    EXPECT_TRUE(share->form()->isChanged());
}

TEST_F(PosterPagesTest, AnEmailIsCheckedThenSentWithThePanelsValues)
{
    // The rows cover the three ways a send can end. An address that fails the check sends nothing
    // and needs no reply; a refusal shows the service's reason, or the error_503 text "Busy" when
    // the reason is empty; a success clears the field and opens a dialog.
    const struct {
        const char* name;
        bool withCode;
        const char* typed;
        std::optional<ReplyEnvelope> reply;
        QString error;
        bool sent;
    } cases[] = {
        {"an invalid address", true, "friend", std::nullopt, "Bad address", false},
        {"sent with a code", true, "  friend@example.com ", okReply(), "", true},
        {"sent without a code", false, "friend@example.com", okReply(), "", true},
        {"refused with a reason", true, "friend@example.com",
         Json{{"data", {{"status", "fail"}, {"reason", "quota reached"}}}}, "quota reached", true},
        {"refused with an empty reason", true, "friend@example.com",
         Json{{"data", {{"status", "fail"}, {"reason", ""}}}}, "Busy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sessionUid = QStringLiteral("77");
        auto page = openSharePoster({});
        CodeShareViewState& panel = *page->sharePanel();
        // Takes the code away after the page has set it from the session. The request must then
        // lack redeem_code altogether, while qr_link still carries the uid.
        if (!c.withCode)
            panel.setCode(std::nullopt, QString());
        h.m_service.clear();
        m_dialogs.clear();
        if (c.reply)
            h.m_service.reply(kEmail, *c.reply);
        panel.email()->edit(QString::fromLatin1(c.typed));
        panel.sendByEmail();
        h.drain();
        EXPECT_EQ(panel.errorText(), c.error);
        // Checked for every row, because a panel left busy after a refusal or a bad address would
        // not be ready for another try.
        EXPECT_FALSE(panel.busy());
        const auto sent = h.m_service.requestsTo(kEmail);
        // An assertion and not an expectation, since the lines below read the first request.
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (!c.sent)
            continue;
        EXPECT_EQ(sent[0].body["to"], "friend@example.com") << "trimmed";
        EXPECT_EQ(sent[0].body["pass_type"], "share");
        EXPECT_EQ(sent[0].body["message"], "Join me");
        EXPECT_EQ(sent[0].body.contains("redeem_code"), c.withCode);
        EXPECT_EQ(sent[0].body["qr_link"], "https://ref.example.com/?u=77");
        EXPECT_EQ(sent[0].timeout, kEmailPosterTimeout);
        if (c.error.isEmpty()) {
            EXPECT_EQ(panel.email()->text(), QString()) << "emptied";
            ASSERT_EQ(m_dialogs.size(), 1u);
            EXPECT_EQ(m_dialogs[0].message, QStringLiteral("Sent to friend@example.com"));
            ASSERT_TRUE(m_dialogs[0].topImage.has_value());
            EXPECT_EQ(iconLigature(static_cast<char32_t>(m_dialogs[0].topImage->properties.value("codePoint").toInt())),
                      QStringLiteral("check_circle"))
                << "a check, not a cloud";
        } else {
            EXPECT_TRUE(m_dialogs.empty());
            // Any edit will do, even one character less; it is the change that clears the error,
            // not a new check of the address.
            panel.email()->edit(QStringLiteral("friend@example.co"));
            EXPECT_EQ(panel.errorText(), QString()) << "an edit clears the error";
        }
    }
}

TEST_F(PosterPagesTest, TheReferralPosterTakesItsCodeAndLinkFromTheRouteOrTheSession)
{
    const struct {
        const char* name;
        SharePosterRouteArgs args;
        std::optional<QString> session;
        bool referralConfigured;
        QString code;
        QString link;
        bool alternativeLabel;
    } cases[] = {
        {"an explicit link", {QStringLiteral("123"), QStringLiteral("https://mine.example/x")}, std::nullopt, true,
         "123", "https://mine.example/x", false},
        {"a uid without a link", {QStringLiteral("123"), std::nullopt}, std::nullopt, true, "123",
         "https://ref.example.com/?u=123", false},
        {"a uid, no referral link configured", {QStringLiteral("123"), std::nullopt}, std::nullopt, false, "123", "",
         true},
        {"the session's uid", {}, QStringLiteral("55"), true, "55", "https://ref.example.com/?u=55", false},
        {"nobody and nothing", {}, std::nullopt, true, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The map holds just the poster link at first, so in the rows without a referral link the
        // one from the fixture is gone as well.
        Json config{{"share_poster_link", "https://get.example.com"}};
        if (c.referralConfigured)
            config["referral_link"] = "https://ref.example.com/";
        configure(config);
        m_sessionUid = c.session;
        auto page = openSharePoster(c.args);
        EXPECT_EQ(page->code(), c.code);
        EXPECT_EQ(page->sharePanel()->code(), c.code);
        EXPECT_EQ(page->sharePanel()->link(), c.link);
        // The look is worked out from the page's values with a translator that returns the key
        // itself, so the result does not depend on the text table.
        const SharePosterLook look =
            sharePosterLook(page->code(), page->posterLink(), page->texts()->message(), referralLinkFor,
                            [](const QString& key) { return RemoteConfig::value(key); }, [](const QString& k) { return k; });
        EXPECT_EQ(look.alternativeQrLabel, c.alternativeLabel);
        EXPECT_EQ(look.qrLink, c.code.isEmpty() && c.link.isEmpty() ? QStringLiteral("https://get.example.com") : c.link)
            << "the configured poster link only without a code";
    }
}

TEST_F(PosterPagesTest, ReferralDraftsOutliveThePageUntilReset)
{
    m_sessionUid = QStringLiteral("55");
    auto page = openSharePoster({});
    EXPECT_EQ(page->texts()->message(), QStringLiteral("Join me"));
    page->form()->editMessage(QStringLiteral("Come along"));
    h.drain();
    // Destroys the page before another is opened, so the new one has to take the message from the
    // preferences.
    page.reset();
    page = openSharePoster({});
    EXPECT_EQ(page->texts()->message(), QStringLiteral("Come along"));
    page->form()->reset();
    h.drain();
    EXPECT_EQ(page->texts()->message(), QStringLiteral("Join me"));
    EXPECT_EQ(pref("share_poster_msg"), std::nullopt);
    page->savePoster();
    // Read without draining first, so the save has to reach the dependency within the call itself;
    // the gift page, by contrast, stores its texts before it saves a card with a code.
    EXPECT_EQ(m_log.last(), QStringLiteral("save velmor_poster.png"));

    // Without a translation the field starts empty and the poster shows the key.
    m_texts.remove(QStringLiteral("share_poster_msg"));
    page = openSharePoster({});
    EXPECT_EQ(page->texts()->message(), QString());
    const SharePosterLook look =
        sharePosterLook(page->code(), page->posterLink(), page->texts()->message(), referralLinkFor,
                        [](const QString& key) { return RemoteConfig::value(key); }, [](const QString& k) { return k; });
    EXPECT_EQ(look.message, QStringLiteral("share_poster_msg"));
}

TEST_F(PosterPagesTest, TheShareHomeCardOpensTheSharePageInEitherStyle)
{
    // The two styles differ in the icon's place, the unfocused text colour and the stadium shape,
    // so these are derived from the flag. With focus the text is black in both.
    for (const bool brello : {false, true}) {
        SCOPED_TRACE(brello ? "Brello" : "Zorvane");
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        QStringList opened;
        m_texts.insert(QStringLiteral("share_home"), QStringLiteral("Share"));
        ShareHomeCardState card(ShareHomeCardState::Dependencies{
            translate(), [&opened](const QString& name) { opened << name; }});
        EXPECT_EQ(card.label(), QStringLiteral("Share"));
        EXPECT_EQ(card.iconAbove(), brello);
        EXPECT_EQ(card.textColor(), brello ? QColor(Qt::black) : QColor(Qt::white));
        card.setFocused(true);
        EXPECT_EQ(card.textColor(), QColor(Qt::black)) << "focused";
        EXPECT_EQ(card.look().value(QStringLiteral("stadium")).toBool(), !brello);
        card.press();
        EXPECT_EQ(opened, QStringList{"share"});
    }
    // The loop leaves its last style current for the whole process, so the style is refreshed
    // before another test runs.
    refreshBrandStyle();
}

TEST_F(PosterPagesTest, TheViewsShowTheirSectionsAndTheSaveButtonOnlyWithASaveAction)
{
    m_sessionUid = QStringLiteral("55");
    auto share = openSharePoster({});
    {
        // The form's expand arrow points down while closed and up while open.
        PageView view("SharePosterPage", share.get());
        view.layOut();
        QQuickItem* arrow = view.item(QStringLiteral("posterFormExpandIcon"));
        ASSERT_NE(arrow, nullptr);
        EXPECT_EQ(arrow->property("text").toString(), QStringLiteral("expand_more"));
        share->form()->setExpanded(true);
        view.layOut();
        EXPECT_EQ(arrow->property("text").toString(), QStringLiteral("expand_less"));
    }
    {
        // A second view over the same state. The expanded flag lives in the form and not in the
        // view, so the form opens expanded here and its reset button can be seen.
        PageView view("SharePosterPage", share.get());
        view.layOut();
        EXPECT_TRUE(view.shown(QStringLiteral("posterTextReset")));
        EXPECT_FALSE(view.shown(QStringLiteral("posterTextSave"))) << "no save action";
        for (const char* name : {"shareSectionPoster", "shareSectionEmail", "shareSectionLink", "shareSectionCode"})
            EXPECT_TRUE(view.shown(QString::fromLatin1(name))) << name;
        QQuickItem* field = view.item(QStringLiteral("shareEmailField"));
        ASSERT_NE(field, nullptr);
        // Compares the objects and not their texts, so a copy with equal text would not pass.
        EXPECT_EQ(field->property("completion").value<QObject*>(), share->sharePanel()->email())
            << "the completion field is the panel's address";
        EXPECT_EQ(view.text(QStringLiteral("shareLinkText")), QStringLiteral("https://ref.example.com/?u=55"));
    }

    const struct {
        const char* name;
        const char* state;
        bool panels;
    } cases[] = {{"enabled", "enable", true}, {"used", "used", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json map = creditMap("GC9", c.state);
        // A creation time gives even the used card a section to show, so the details are expected
        // in both rows.
        map["time"] = "2024-05-01T12:00:00Z";
        GiftCodeRouteArgs args;
        args.card = cardObject(creditOf(map));
        auto gift = openGift(args);
        // Expanded before the view is built, so that the save button is visible when it is looked
        // up.
        gift->form()->setExpanded(true);
        PageView view("GiftCodePage", gift.get());
        view.layOut();
        EXPECT_EQ(view.shown(QStringLiteral("giftCodeForm")), c.panels);
        EXPECT_EQ(view.shown(QStringLiteral("giftCodeShare")), c.panels);
        EXPECT_TRUE(view.shown(QStringLiteral("giftCodeDetails")));
        if (c.panels) {
            QQuickItem* save = view.item(QStringLiteral("posterTextSave"));
            ASSERT_NE(save, nullptr);
            EXPECT_TRUE(save->isVisible());
            EXPECT_TRUE(save->isEnabled()) << "the card has no texts of its own";
        }
    }
}

} // namespace
} // namespace velmor::app::testing
