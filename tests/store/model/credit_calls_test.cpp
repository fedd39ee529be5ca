// The store credits' operations on the account model against the stand-in over HTTPS: the
// credit list in its order, a credit's poster texts replaced in place, and the e-mailed
// poster with the keys it carries and its refusal of a malformed address.
#include "app/account/model/account_error.h"
#include "app/store/model/credit_calls.h"
#include "app/store/model/credit_requests.h"
#include "app/store/model/rewards_calls.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/credit_endpoints.h"
#include "tests/store/model/store_model_fixture.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// A credit with only the two fields the ordering test needs; the others keep what fromJson gives
// for absent keys.
StoreCredit creditOf(const char* number, const char* state)
{
    return StoreCredit::fromJson(Json{{"number", number}, {"state", state}});
}

// Reduces credits to their numbers in list order, so comparing the result checks the ordering as
// well as the content.
QStringList numbersOf(const std::vector<StoreCredit>& credits)
{
    QStringList numbers;
    for (const StoreCredit& credit : credits)
        numbers << credit.number;
    return numbers;
}

// The ordering is a stable partition by state. For example A used, B enable, C expired, D enable
// becomes B, D, A, C: neither group is sorted within itself.
TEST(EnabledCreditsFirst, UsableCreditsComeFirstAndEachGroupKeepsItsOrder)
{
    const struct {
        const char* name;
        std::vector<StoreCredit> credits;
        QStringList ordered;
    } cases[] = {
        {"mixed",
         {creditOf("A", "used"), creditOf("B", "enable"), creditOf("C", "expired"), creditOf("D", "enable")},
         {"B", "D", "A", "C"}},
        {"all usable", {creditOf("A", "enable"), creditOf("B", "enable")}, {"A", "B"}},
        {"none usable", {creditOf("A", "used"), creditOf("B", "")}, {"A", "B"}},
        {"state matched exactly", {creditOf("A", "Enable"), creditOf("B", "enable")}, {"B", "A"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(numbersOf(enabledCreditsFirst(c.credits)), c.ordered);
    }
}

class CreditCallsTest : public StoreModelTest {
protected:
    CreditCallsTest()
    {
        const std::shared_ptr<ApiClient> api = m_api;
        h.useRoutine([api, this](QString path, RequestOptions options) {
            // The timeout is read before the options are moved into the request. A later call to
            // the same path overwrites the earlier entry.
            m_timeouts[path] = options.timeout;
            return api->request(std::move(path), std::move(options));
        });
        signIn(kRegularToken, kRegularUid);
    }

    // Changing the account also resets the fetch state, so that a list fetched for the account
    // before does not count as fresh for the new one.
    void signIn(const char* token, const char* uid)
    {
        h.signInAs(token, uid);
        m_api->resetFetchState();
    }

    standins::CreditEndpoints& credits() const
    {
        return *m_harness.service().endpointModule<standins::CreditEndpoints>();
    }

    // Without a maxAge the call states no age limit. The counter goes up only when the loaded
    // callback runs, which is how a test tells a real load from a skipped one.
    void loadCredits(std::optional<std::chrono::milliseconds> maxAge = std::nullopt, int* loaded = nullptr)
    {
        runTask(loadStoreCredits(h.model(), maxAge, [loaded] {
                    if (loaded)
                        ++*loaded;
                }),
                15s);
    }

    // What updatePosterText's onDone got: "none", the number, or "-" when it never ran.
    QString updateTexts(const char* number, const char* message, const char* sender)
    {
        // Starts as "-", so an onDone that never ran differs from one that ran without a credit,
        // which gives "none".
        QString outcome = QStringLiteral("-");
        runTask(updatePosterText(h.model(), QString::fromUtf8(number), QString::fromUtf8(message),
                                 QString::fromUtf8(sender),
                                 [&outcome](const std::optional<StoreCredit>& credit) {
                                     outcome = credit ? credit->number : QStringLiteral("none");
                                 }),
                15s);
        return outcome;
    }

    // Filled by the routine in the constructor, keyed by path. The optional separates a request
    // that set no timeout from one that did.
    std::map<QString, std::optional<std::chrono::milliseconds>> m_timeouts;
};

// Two accounts are read in turn. The service's GC5002USED appears in both lists, since one account
// issued it and the other redeemed it.
TEST_F(CreditCallsTest, TheListComesUsableFirstWithItsPlanNamesAndDates)
{
    loadCredits();
    EXPECT_EQ(numbersOf(h.model().storeCredits()),
              (QStringList{"GC5002GIFT", "GC5002PLAIN", "GC5002QUIET", "GC5002USED", "GC5002EXPIRED"}));
    // Dereferenced directly: the numbers were compared just above, and a missing credit would
    // already have failed there.
    const StoreCredit gift = *findStoreCredit(h.model(), QStringLiteral("GC5002GIFT"));
    EXPECT_EQ(gift.planName, Json({{"en", "Quarterly"}, {"cn", "季度套餐"}})) << "the name of its pid";
    EXPECT_EQ(gift.senderName, QStringLiteral("Regular"));
    ASSERT_TRUE(gift.expirationDate);
    EXPECT_EQ(utcIsoText(*gift.expirationDate), QStringLiteral("2030-05-01T00:00:00.000Z"));
    const StoreCredit used = *findStoreCredit(h.model(), QStringLiteral("GC5002USED"));
    EXPECT_TRUE(used.isUsed());
    EXPECT_EQ(used.redeemer, QStringLiteral("5003"));
    EXPECT_EQ(used.issuer, QStringLiteral("5002")) << "issued by the uid that holds it";
    const StoreCredit quiet = *findStoreCredit(h.model(), QStringLiteral("GC5002QUIET"));
    // An empty message and an absent one are kept apart: GC5002QUIET has a text of no length,
    // GC5002PLAIN has no text at all.
    EXPECT_EQ(quiet.message, QString()) << "present but empty";
    EXPECT_FALSE(findStoreCredit(h.model(), QStringLiteral("GC5002PLAIN"))->message.has_value());

    // Signing in as the other account resets the fetch state, and the load then has to replace the
    // first account's list.
    signIn("standin-vip-token", "5003");
    loadCredits();
    EXPECT_EQ(numbersOf(h.model().storeCredits()), (QStringList{"GC5003GIFT", "GC5002USED"}))
        << "its own and the one it redeemed";
}

TEST_F(CreditCallsTest, AFreshListIsNotFetchedAgain)
{
    int loaded = 0;
    // The first call fetches and the second, at the same clock time, finds the list fresh. The
    // callback and the request count must agree that only one load took place.
    loadCredits(60s, &loaded);
    loadCredits(60s, &loaded);
    EXPECT_EQ(loaded, 1) << "fresh for a minute";
    EXPECT_EQ(requestsTo(kStoreCreditsPath).size(), 1u);
    // One second past the limit of 60 makes the list stale, and the test clock moves without any
    // real waiting.
    m_clock.advance(61s);
    loadCredits(60s, &loaded);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(requestsTo(kStoreCreditsPath).size(), 2u);
}

TEST_F(CreditCallsTest, APosterTextUpdateReplacesTheFirstMatchOnlyWhenTheNumberIsKept)
{
    loadCredits();
    const struct {
        const char* name;
        const char* number;
        QString outcome;
        bool keptByService;
    } cases[] = {
        {"a kept credit", "GC5002PLAIN", QStringLiteral("GC5002PLAIN"), true},
        {"a number of another account", "GC5003GIFT", QStringLiteral("-"), false},
        {"an unknown number", "NOPE", QStringLiteral("-"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again for every case, because the update must leave the list's order alone whether
        // it is accepted or refused.
        const QStringList before = numbersOf(h.model().storeCredits());
        // For the two refused numbers onDone does not run at all, so the outcome stays "-".
        EXPECT_EQ(updateTexts(c.number, "Hello there", "Sam"), c.outcome);
        EXPECT_EQ(numbersOf(h.model().storeCredits()), before) << "the place is kept";
        // Reads the service's record, which is empty for the unknown number; only the branch for
        // an accepted update dereferences it unchecked.
        const std::optional<standins::CreditEndpoints::Credit> served = credits().credit(c.number);
        if (c.keptByService) {
            EXPECT_EQ(served->record["message"], "Hello there");
            EXPECT_EQ(served->record["sender_name"], "Sam");
            // The model's copy must carry the new text without a reload, since nothing here
            // fetches the list again.
            EXPECT_EQ(findStoreCredit(h.model(), QString::fromLatin1(c.number))->message, QStringLiteral("Hello there"));
        } else if (served) {
            // The credit exists but belongs to another account, so its text must not have changed
            // on the service.
            EXPECT_NE(served->record.value("message", Json()), "Hello there");
        }
    }
}

TEST_F(CreditCallsTest, AnAcceptedUpdateOfANumberNotKeptAnswersNone)
{
    loadCredits();
    // Removes GC5002GIFT, which the load puts first, from the client's list only; the service
    // still has it.
    h.model().storeCredits().erase(h.model().storeCredits().begin());
    const QStringList kept = numbersOf(h.model().storeCredits());
    // The service accepts the update, so onDone runs, but with no credit because nothing in the
    // list matches. The credit must not be added back either.
    EXPECT_EQ(updateTexts("GC5002GIFT", "New words", "Me"), QStringLiteral("none"));
    EXPECT_EQ(numbersOf(h.model().storeCredits()), kept);
    EXPECT_EQ(credits().credit("GC5002GIFT")->record["message"], "New words") << "the service took it";
}

// The rows vary the two optional fields and the address. The poster counts as sent only if the
// service recorded it.
TEST_F(CreditCallsTest, AnEmailCarriesTheOptionalKeysOnlyWhenGiven)
{
    const struct {
        const char* name;
        const char* to;
        std::optional<QString> code;
        std::optional<QString> link;
        QString outcome;
    } cases[] = {
        {"code and link", "friend@example.com", QStringLiteral("GC5002GIFT"), QStringLiteral("https://example.com/g"),
         QStringLiteral("ok")},
        {"neither", "friend@example.com", std::nullopt, std::nullopt, QStringLiteral("ok")},
        {"a malformed address", "friend@", QStringLiteral("GC5002GIFT"), std::nullopt, QStringLiteral("invalid email")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent posters pile up over the cases, so each case compares with the count it started
        // from.
        const std::size_t sentBefore = credits().sentPosters().size();
        QString outcome;
        // Exactly one of the two callbacks is expected to set the outcome: the error's message or
        // "ok".
        runTask(emailPoster(
                    h.model(), QString::fromLatin1(c.to), QStringLiteral("share"), c.code, QStringLiteral("Sam"),
                    QStringLiteral("Hi"), c.link, [&outcome](std::exception_ptr e) { outcome = messageOf(e); },
                    [&outcome] { outcome = QStringLiteral("ok"); }),
                15s);
        EXPECT_EQ(outcome, c.outcome);
        // Checked before the refused case leaves the loop, so the longer timeout applies to it
        // too.
        EXPECT_EQ(m_timeouts[QString::fromLatin1(kEmailPosterPath)], kEmailPosterTimeout);
        const std::vector<standins::CreditEndpoints::SentPoster> sent = credits().sentPosters();
        if (c.outcome != QStringLiteral("ok")) {
            EXPECT_EQ(sent.size(), sentBefore);
            // A refused poster has no new entry, and back() would show that of an earlier case.
            continue;
        }
        ASSERT_EQ(sent.size(), sentBefore + 1);
        const Json& fields = sent.back().fields;
        EXPECT_EQ(sent.back().uid, kRegularUid);
        EXPECT_EQ(fields["to"], c.to);
        EXPECT_EQ(fields["pass_type"], "share");
        EXPECT_EQ(fields["sender_name"], "Sam");
        EXPECT_EQ(fields["message"], "Hi");
        // An option that was not given must be missing from the request altogether, not sent as an
        // empty or null value.
        EXPECT_EQ(fields.contains("redeem_code"), c.code.has_value());
        EXPECT_EQ(fields.contains("qr_link"), c.link.has_value());
    }
}

TEST_F(CreditCallsTest, AGiftCodeRedeemedFromPointsJoinsTheList)
{
    // Raises the account's points on the service so that the redemption can be paid; the score is
    // kept there as text.
    m_harness.service().endpointModule<standins::AccountEndpoints>()->changeAccount(
        kRegularUid, [](standins::AccountEndpoints::Json& account) { account["user"]["score"] = "20000"; });
    Json reply;
    runTask(redeemPoints(h.model(), QStringLiteral("301"), QStringLiteral("store_credit"), {}, {},
                         [&reply](const Json& data) { reply = data; }),
            15s);
    // The reply names the new code, which the test needs to find the credit in the list.
    ASSERT_TRUE(reply.contains("cardno"));
    // The redemption's reply is not relied on for the list: it is loaded from the service after
    // the code was issued.
    loadCredits();
    const std::optional<StoreCredit> issued = findStoreCredit(h.model(), toQString(reply["cardno"].get<std::string>()));
    ASSERT_TRUE(issued);
    EXPECT_TRUE(issued->isEnabled());
    EXPECT_EQ(issued->issuer, QString::fromLatin1(kRegularUid));
    EXPECT_TRUE(issued->time.has_value());
}

} // namespace
} // namespace velmor::app::testing
