// The redeem-code view on the app router with the store model on a scripted service: what
// is refused before any request, the trimmed code, one redemption at a time, the dialogs
// and the field after them, the explanation by access type and the prefill.
#include "tests/store/screens/coupon_center_fixture.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Replies are scripted under this path and sent requests are looked up by it, so both sides of a
// test name the same endpoint.
const QString kRedeem = QString::fromLatin1(kCardRedeemPath);

class RedeemCodeViewTest : public CouponCenterTest {
protected:
    // Each call builds a new view state that the test owns, so resetting the pointer closes the
    // view. The code stands for the one a route brings, the parameters for those of the
    // installation; both are moved on.
    std::unique_ptr<RedeemCodeViewState> makeView(std::optional<QString> code = std::nullopt,
                                                  QHash<QString, QString> params = {})
    {
        return std::make_unique<RedeemCodeViewState>(std::move(code), redeemDependencies(std::move(params)));
    }
};

TEST_F(RedeemCodeViewTest, CodesThatCannotBeSentFailWithoutARequest)
{
    signInAs("free");
    const struct {
        const char* what;
        const char* code;
        const char* message;
    } cases[] = {
        {"a forbidden character", "GIFT#1", "[invalid_character]"},
        {"another forbidden character", "A;B", "[invalid_character]"},
        {"blanks only", "   ", "[redemption_code_required]"},
        {"nothing", "", "[redemption_code_required]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = makeView(QString::fromLatin1(c.code));
        view->redeem();
        settle();
        EXPECT_EQ(dialogTitle(), QStringLiteral("[redeem_failed]"));
        EXPECT_EQ(dialogLines(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_FALSE(view->busy());
        EXPECT_EQ(view->code(), QString::fromLatin1(c.code)) << "a failure keeps the field";
        // The four cases share one fixture, so each has to leave no dialog behind for the next.
        closeDialog();
        EXPECT_EQ(dialogCount(), 0) << "the progress dialog is gone too";
    }
    // The service has recorded requests over all four cases, so one stray request from any of them
    // fails here.
    EXPECT_TRUE(h.m_service.requestsTo(kRedeem).empty());
}

TEST_F(RedeemCodeViewTest, ASuccessSendsTheTrimmedCodeAndEmptiesTheFieldWhenItsDialogCloses)
{
    signInAs("free");
    auto view = makeView(QStringLiteral("  GIFT-1 \t"));
    h.m_service.reply(kRedeem, couponDataReply({{"status", "ok"}}));
    // A redemption that succeeds is followed by a request for the account status, so that reply
    // has to be scripted too before redeem() runs.
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    view->redeem();
    settle();
    m_clock.advance(1ms);
    settle();
    const auto sent = h.m_service.requestsTo(kRedeem);
    ASSERT_EQ(sent.size(), 1u);
    // Only the sent value loses its leading blanks and trailing tab; the view's own field still
    // holds them, as checked below.
    EXPECT_EQ(sent.front().body["cardno"], "GIFT-1");
    EXPECT_EQ(dialogTitle(), QStringLiteral("[redeem_success]"));
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->code(), QStringLiteral("  GIFT-1 \t")) << "the field empties only when the dialog closes";
    closeDialog();
    EXPECT_EQ(view->code(), QString());
    EXPECT_EQ(dialogCount(), 0);
}

TEST_F(RedeemCodeViewTest, ARefusalShowsItsMessageAndARunningRedemptionTakesNoSecond)
{
    signInAs("free");
    auto view = makeView(QStringLiteral("NOPE"));
    // The refusal is held back for 200 ms so that the second redeem() finds the first still
    // running. Without the delay the first could be over and the second would rightly send its own
    // request.
    h.m_service.reply(kRedeem, couponDataReply({{"status", "fail"}, {"reason", "not found"}}), 200ms);
    view->redeem();
    settle();
    EXPECT_TRUE(view->busy());
    view->redeem();
    m_clock.advance(300ms);
    settle();
    // By now 300 ms have passed, more than the reply's 200 ms, so a second call that was queued
    // instead of dropped would have shown up as well.
    EXPECT_EQ(h.m_service.requestsTo(kRedeem).size(), 1u);
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(dialogTitle(), QStringLiteral("[redeem_failed]"));
    EXPECT_EQ(dialogLines(), QStringList{QStringLiteral("[redemption_code_invalid]")});
    closeDialog();
    EXPECT_EQ(view->code(), QStringLiteral("NOPE"));
}

TEST_F(RedeemCodeViewTest, NobodySignedInGetsTheAccountPromptAndNoRequest)
{
    // The code would pass the local checks, so the absent account is the one thing that stops this
    // redemption.
    auto view = makeView(QStringLiteral("GIFT-1"));
    view->redeem();
    settle();
    EXPECT_EQ(m_accountPrompts, 1);
    EXPECT_TRUE(h.m_service.requestsTo(kRedeem).empty());
    EXPECT_FALSE(view->showDescription());
}

TEST_F(RedeemCodeViewTest, OnlyVipAndRegularUsersSeeTheExplanation)
{
    const struct {
        const char* type;
        bool shown;
    } cases[] = {{"vip", true}, {"regular", true}, {"free", false}, {"", false}, {"trial", false}};
    // One view serves all the cases: the answer has to follow whoever is signed in at the moment,
    // not the account at creation.
    auto view = makeView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        signInAs(c.type);
        EXPECT_EQ(view->showDescription(), c.shown);
    }
}

TEST_F(RedeemCodeViewTest, TheInstallParametersFillOnlyAnEmptyStartWithAUserReference)
{
    // The parameter "sc" carries the code and "u" the user. SC-7 is taken when "u" is not empty
    // and the route brings no code; ROUTE-1 stays although both parameters are there.
    const struct {
        const char* what;
        std::optional<QString> initial;
        QHash<QString, QString> params;
        const char* code;
    } cases[] = {
        {"a code and a user", std::nullopt, {{"sc", "SC-7"}, {"u", "42"}}, "SC-7"},
        {"a code without a user", std::nullopt, {{"sc", "SC-7"}}, ""},
        {"an empty user", std::nullopt, {{"sc", "SC-7"}, {"u", ""}}, ""},
        {"an empty code", std::nullopt, {{"sc", ""}, {"u", "42"}}, ""},
        {"the route's code wins", QStringLiteral("ROUTE-1"), {{"sc", "SC-7"}, {"u", "42"}}, "ROUTE-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(makeView(c.initial, c.params)->code(), QString::fromLatin1(c.code));
    }
}

TEST_F(RedeemCodeViewTest, AViewClosedDuringARedemptionTakesItsProgressWithIt)
{
    signInAs("free");
    auto view = makeView(QStringLiteral("GIFT-1"));
    h.m_service.reply(kRedeem, couponDataReply({{"status", "ok"}}), 200ms);
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    view->redeem();
    settle();
    EXPECT_EQ(dialogCount(), 1) << "the progress dialog";
    // The reply is still 200 ms away, so it arrives when the view no longer exists and must not
    // reach it.
    view.reset();
    m_clock.advance(300ms);
    settle();
    EXPECT_EQ(dialogCount(), 0) << "no progress left open and no dialog for a view that is gone";
    EXPECT_EQ(h.m_service.requestsTo(kStatusPath).size(), 1u) << "the redemption itself still completes";
}

} // namespace
} // namespace velmor::app::testing
