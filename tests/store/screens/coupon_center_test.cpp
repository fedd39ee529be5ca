// The coupon centre: the discount, minimum and date texts of a coupon row and the texts of
// a store-credit card, in a fixed locale; the page opened through the router on either
// tab, its loads and their indicators, the badge, the rows' actions; and the page's view
// offscreen.
#include "app/foundation/models/formatters.h"
#include "app/store/model/credit_requests.h"
#include "app/store/screens/coupon_row.h"
#include "app/store/screens/store_credit_card.h"
#include "tests/store/screens/coupon_center_fixture.h"

#include "tests/support/page_view.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Converted once so that the replies scripted for the coupon list and the requests counted against
// it use the same path.
const QString kCoupons = QString::fromLatin1(kUserCouponsPath);
// Expected texts carry this locale's separators, such as "." before a fraction and "," between
// digit groups. The row texts take it as an argument; the page tests make it the default locale
// instead.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Goes through fromJson like a service reply, so the tables below can give an amount as a number
// (15) or as text ("12.9") and cover the parsing as well as the texts.
UserCoupon coupon(Json map)
{
    return UserCoupon::fromJson(map);
}

TEST(CouponRowTexts, RemainingPriceHasOneFractionDigitAtMostInTheLocalesForm)
{
    // The text is (100 - percentOff) / 10: 15 gives 85 / 10 = "8.5", 20 gives "8" without a
    // trailing ".0", and 150 goes below zero to "-5" rather than stopping at 0. In the last row
    // the exact tenth would be 922337203685477590.8; doubles of that size lie 128 apart, and the
    // nearest one is the number ending in 632.
    const struct {
        qint64 percentOff;
        const char* english;
        const char* german;
    } cases[] = {
        {15, "8.5", "8,5"}, {12, "8.8", "8,8"}, {20, "8", "8"}, {100, "0", "0"}, {0, "10", "10"}, {95, "0.5", "0,5"},
        {150, "-5", "-5"},
        // 100 minus the lowest integer leaves the range: the text comes from the double.
        {std::numeric_limits<qint64>::min(), "922,337,203,685,477,632", "922.337.203.685.477.632"},
    };
    for (const auto& c : cases) {
        // All rows run through the same expectations, so the trace is what names the failing row
        // in the output.
        SCOPED_TRACE(c.percentOff);
        EXPECT_EQ(remainingPriceText(c.percentOff, kEnglish), QString::fromLatin1(c.english));
        EXPECT_EQ(remainingPriceText(c.percentOff, QLocale(QLocale::German, QLocale::Germany)),
                  QString::fromLatin1(c.german));
    }
}

TEST(CouponRowTexts, TheDiscountTextFollowsTheType)
{
    // The expected amounts come from formatCurrency itself, so the table checks which amount and
    // how many fraction digits reach the label, not how the currency is written.
    const QString freeCurrency = formatCurrency(5, QStringLiteral("usd"), 0, kEnglish);
    // Percentages are cut to a whole number before the remaining price is worked out: 12.9 becomes
    // 12 and leaves 8.8, and 99.9 becomes 99, so it never reaches the free label. Extra days are
    // given in minutes and rounded to the nearest day of 1440, halves away from zero: 720 is 0.5
    // and gives 1, 719 gives 0, and -2160 is -1.5 and gives 2 under the "fewer days" key. The
    // singular unit is tried for a count of 1 and not for 0.
    const struct {
        const char* what;
        Json map;
        QSet<QString> missing;
        QString label;
    } cases[] = {
        {"15 per cent", {{"discount_type", "percentage"}, {"discount_amount", 15}}, {},
         "[coupon_off_percentage_label](percentage_off=15,remaining_price=8.5)"},
        {"12.9 per cent is cut to 12", {{"discount_type", "percentage"}, {"discount_amount", "12.9"}}, {},
         "[coupon_off_percentage_label](percentage_off=12,remaining_price=8.8)"},
        {"100 per cent tries the free label first", {{"discount_type", "percentage"}, {"discount_amount", 100}}, {},
         "[coupon_free_label](percentage_off=100,remaining_price=0)"},
        {"without a free label", {{"discount_type", "percentage"}, {"discount_amount", 100}}, {"coupon_free_label"},
         "[coupon_off_percentage_label](percentage_off=100,remaining_price=0)"},
        {"99.9 per cent is not free", {{"discount_type", "percentage"}, {"discount_amount", 99.9}}, {},
         "[coupon_off_percentage_label](percentage_off=99,remaining_price=0.1)"},
        {"2160 minutes round up to 2 days", {{"discount_type", "extra_days"}, {"discount_amount", 2160}}, {},
         "[coupon_extra_days_label](day_unit=[day_unit],days=2)"},
        {"720 minutes are 1 day, in the singular", {{"discount_type", "extra_days"}, {"discount_amount", 720}}, {},
         "[coupon_extra_days_label](day_unit=[day_unit_one],days=1)"},
        {"1 day without a singular", {{"discount_type", "extra_days"}, {"discount_amount", 1440}}, {"day_unit_one"},
         "[coupon_extra_days_label](day_unit=[day_unit],days=1)"},
        {"719 minutes are 0 days", {{"discount_type", "extra_days"}, {"discount_amount", 719}}, {},
         "[coupon_extra_days_label](day_unit=[day_unit],days=0)"},
        {"a fixed amount without fraction digits",
         {{"discount_type", "fixed"}, {"discount_amount", "5"}, {"currency", "usd"}}, {},
         "[coupon_off_fixed_label](amount=" + freeCurrency + ")"},
        {"a fixed amount that is no number",
         {{"discount_type", "fixed"}, {"discount_amount", "five"}, {"currency", "usd"}}, {},
         "[coupon_off_fixed_label](amount=" + formatCurrency(0, QStringLiteral("usd"), 0, kEnglish) + ")"},
        {"an unknown type", {{"discount_type", "bogo"}, {"discount_amount", 10}}, {}, ""},
        {"2160.4 minutes are 2 days", {{"discount_type", "extra_days"}, {"discount_amount", 2160.4}}, {},
         "[coupon_extra_days_label](day_unit=[day_unit],days=2)"},
        {"-2160 minutes round away from zero and take days away, without a second sign",
         {{"discount_type", "extra_days"}, {"discount_amount", -2160}}, {},
         "[coupon_fewer_days_label](day_unit=[day_unit],days=2)"},
        {"-1440 minutes take one day away", {{"discount_type", "extra_days"}, {"discount_amount", -1440}}, {},
         "[coupon_fewer_days_label](day_unit=[day_unit_one],days=1)"},
        {"a limit past 32 bits", {{"discount_type", "percentage"}, {"discount_amount", 5e9}}, {},
         "[coupon_free_label](percentage_off=5000000000,remaining_price=-499,999,990)"},
        // Amounts past the 64-bit range have no whole number to show: no discount text.
        {"1e300 minutes", {{"discount_type", "extra_days"}, {"discount_amount", 1e300}}, {}, ""},
        {"-1e300 minutes", {{"discount_type", "extra_days"}, {"discount_amount", "-1e300"}}, {}, ""},
        {"1e300 per cent", {{"discount_type", "percentage"}, {"discount_amount", 1e300}}, {}, ""},
        {"a fixed 1e300", {{"discount_type", "fixed"}, {"discount_amount", 1e300}, {"currency", "usd"}}, {}, ""},
        {"a fixed 1e18 is shown, breakable only between its digit groups",
         {{"discount_type", "fixed"}, {"discount_amount", 1e18}, {"currency", "usd"}}, {},
         "[coupon_off_fixed_label](amount=" +
             formatCurrency(1e18, QStringLiteral("usd"), 0, kEnglish).replace(QStringLiteral(","), QStringLiteral(",\u200B")) +
             ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A key named in missing is skipped by the bracket lookup, so the label shows which key
        // comes next in the list, for example the percentage label once the free label is absent.
        EXPECT_EQ(couponDiscountLabel(coupon(c.map), bracketTranslate(c.missing), kEnglish), c.label);
    }
    // Both sides of the fixed-amount rows come from the same formatter, so they would agree even
    // if it wrote "5.00". This line checks separately that zero fraction digits leave no decimal
    // point.
    EXPECT_FALSE(freeCurrency.contains(QLatin1Char('.'))) << freeCurrency.toStdString();
}

TEST(CouponRowTexts, TheMinimumTheDateLineAndTheAction)
{
    // No currency is given here, and with zero fraction digits the text cannot show the 0.01. The
    // label must still appear, so whether there is a minimum is decided on the raw amount, not on
    // the rounded text.
    const QString minimum = formatCurrency(0.01, std::nullopt, 0, kEnglish);
    // A minimum of zero, one that is no number and one past the 64-bit range each leave the
    // minimum text empty, and none of them makes the coupon unusable. A used time takes precedence
    // over the end date: it sets the date line, changes the action's label and turns usable off.
    const struct {
        const char* what;
        Json map;
        QString minimumSpend;
        QString dateLine;
        QString action;
        bool usable;
    } cases[] = {
        {"no minimum, an end date", {{"minimum_order_amount", 0}, {"end_time", "2026-04-30 12:00:00"}}, "",
         "[coupon_expiration_date](date=2026-04-30)", "[coupon_use_btn]", true},
        {"a minimum of 0.01", {{"minimum_order_amount", "0.01"}}, "[coupon_min_spend_label](amount=" + minimum + ")", "",
         "[coupon_use_btn]", true},
        {"a minimum that is no number", {{"minimum_order_amount", "n/a"}}, "", "", "[coupon_use_btn]", true},
        {"a minimum past the 64-bit range", {{"minimum_order_amount", 1e300}}, "", "", "[coupon_use_btn]", true},
        {"a used coupon shows its used date",
         {{"end_time", "2026-04-30 12:00:00"}, {"used_time", "2026-03-02 12:00:00"}}, "",
         "[coupon_used_date](date=2026-03-02)", "[coupon_used_label]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CouponRowTexts row = couponRow(coupon(c.map), bracketTranslate(), kEnglish);
        EXPECT_EQ(row.minimumSpend, c.minimumSpend);
        EXPECT_EQ(row.dateLine, c.dateLine);
        EXPECT_EQ(row.actionLabel, c.action);
        EXPECT_EQ(row.usable, c.usable);
    }
}

TEST(CouponRowTexts, ATwoLineDiscountShowsItsFirstLineLarge)
{
    // The bracketed texts have no line breaks, so this test needs a lookup of its own. It answers
    // only the two discount keys and gives an empty text for every other key the row asks for,
    // which leaves the minimum, date and action out of the picture.
    const TranslateFirst table = [](const QStringList& keys, const PlaceholderValues& args) {
        if (keys.contains(QStringLiteral("coupon_extra_days_label")))
            return QStringLiteral("+%1\n%2\nbonus").arg(args.value(QStringLiteral("days")), QStringLiteral("days"));
        if (keys.contains(QStringLiteral("coupon_off_percentage_label")))
            return args.value(QStringLiteral("percentage_off")) + QStringLiteral("% off");
        return QString();
    };
    // 4320 minutes are 3 days of 1440, so the lookup returns "+3", "days" and "bonus" on three
    // lines. The head takes the text up to the first line break and the tail keeps the rest,
    // including the break inside it.
    const CouponRowTexts twoLines =
        couponRow(coupon({{"discount_type", "extra_days"}, {"discount_amount", 4320}}), table, kEnglish);
    EXPECT_TRUE(twoLines.multiLine);
    EXPECT_EQ(twoLines.discountHead, QStringLiteral("+3"));
    EXPECT_EQ(twoLines.discountTail, QStringLiteral("days\nbonus"));
    // Without a line break the whole text is the head, so a view that draws only the head of such
    // a row loses nothing.
    const CouponRowTexts oneLine =
        couponRow(coupon({{"discount_type", "percentage"}, {"discount_amount", 10}}), table, kEnglish);
    EXPECT_FALSE(oneLine.multiLine);
    EXPECT_EQ(oneLine.discountHead, QStringLiteral("10% off"));
}

TEST(StoreCreditCardTexts, DatesKeysAndBadgesFollowTheState)
{
    // The date key made for the state is tried before the general expiration key. A used credit
    // shows its redeem time, and without one its date line stays empty instead of falling back to
    // the expiration date. For a state whose label is missing, the state word itself is looked up
    // as a key, which is why the badge reads "[expired]". Only "enable" makes a card enabled.
    const struct {
        const char* what;
        Json map;
        QSet<QString> missing;
        QString dateLine;
        QString badge;
        bool enabled;
    } cases[] = {
        {"an enabled credit", {{"state", "enable"}, {"expiration_date", "2026-12-31 12:00:00"},
                               {"redeem_time", "2026-01-02 12:00:00"}}, {},
         "[store_credit_enable_expiration_date](date=2026-12-31)", "[store_credit_unused_label]", true},
        {"its state has no date key", {{"state", "enable"}, {"expiration_date", "2026-12-31 12:00:00"}},
         {"store_credit_enable_expiration_date"}, "[store_credit_expiration_date](date=2026-12-31)",
         "[store_credit_unused_label]", true},
        {"a used credit shows its redeem time", {{"state", "used"}, {"expiration_date", "2026-12-31 12:00:00"},
                                                 {"redeem_time", "2026-02-03 12:00:00"}}, {},
         "[store_credit_redeemed_date](date=2026-02-03)", "[store_credit_used_label]", false},
        {"a used credit without a redeem time", {{"state", "used"}, {"expiration_date", "2026-12-31 12:00:00"}}, {},
         "", "[store_credit_used_label]", false},
        {"another state without its label", {{"state", "expired"}}, {"store_credit_expired_label"}, "", "[expired]",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StoreCreditCardTexts card = storeCreditCard(StoreCredit::fromJson(c.map), bracketTranslate(c.missing));
        EXPECT_EQ(card.dateLine, c.dateLine);
        EXPECT_EQ(card.badge, c.badge);
        EXPECT_EQ(card.enabled, c.enabled);
    }
}

// Adds two things to the coupon centre fixture: a fixed default locale, since the page is given
// none by these tests, and open(), which brings the page up with its first loads answered.
class CouponCenterPageTest : public CouponCenterTest {
protected:
    CouponCenterPageTest()
    {
        // A default-constructed QLocale is the current default, so it has to be taken before
        // setDefault replaces it. The lambda holds its own copy, which outlives this constructor.
        const QLocale before;
        QLocale::setDefault(kEnglish);
        m_restoreLocale = [before] { QLocale::setDefault(before); };
    }
    // This body runs before the base destructor, so the default locale is already back when the
    // base class takes down the router and its pages.
    ~CouponCenterPageTest() override { m_restoreLocale(); }

    // Opens the page; a signed-in user's page also loads the store credits, which come back
    // as an empty list.
    CouponCenterPageState* open(const QString& link)
    {
        // Queued before the navigation because the page starts its loads as it opens. The coupon
        // reply is left to the caller: each test that signs in scripts its own before calling
        // open().
        h.m_service.reply(QString::fromLatin1(kStoreCreditsPath), couponDataReply({{"status", "ok"}}));
        router().go(link);
        settle();
        // Scripted replies come on the clock: let those without a delay arrive.
        m_clock.advance(1ms);
        // The first settle lets the page send its requests, the clock step delivers the undelayed
        // replies, and this one lets the page take them in. A reply scripted with a longer delay
        // is still on its way when open() returns.
        settle();
        // Null when no page of this type is on top of either navigator, so callers assert on the
        // result before using it.
        return topPageState<CouponCenterPageState>();
    }

    std::function<void()> m_restoreLocale;
};

TEST_F(CouponCenterPageTest, TheRoutesOpenTheirTabWithTheirCode)
{
    // Has to come before the replies are scripted, because it ends by clearing the scripted
    // service.
    signInAs("free");
    // /redeem always lands on tab 1. For /couponCenter, a tab that is no number ("x") or is out of
    // range (7) opens tab 0 and is not an error. The code reaches the redeem view from either
    // route and is empty when the link has none.
    const struct {
        const char* link;
        int tab;
        const char* code;
    } cases[] = {
        {"/redeem?code=GIFT-9", 1, "GIFT-9"},
        {"/couponCenter?tab=1", 1, ""},
        {"/couponCenter?tab=1&code=AB", 1, "AB"},
        {"/couponCenter?tab=x", 0, ""},
        {"/couponCenter", 0, ""},
        {"/couponCenter?tab=7", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // One reply for each turn of the loop, because each turn opens the page again and that
        // starts another load.
        h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}}));
        CouponCenterPageState* page = open(QString::fromLatin1(c.link));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->tab(), c.tab);
        EXPECT_EQ(page->redeemView()->code(), QString::fromLatin1(c.code));
        // Leaves the page between cases, so that the next link opens it anew instead of meeting
        // one that already has a tab and a code from the case before.
        router().go(QStringLiteral("/"));
        settle();
    }
}

TEST_F(CouponCenterPageTest, TheFirstLoadShowsProgressThenTheListsOrTheEmptyMessage)
{
    signInAs("free");
    // The delay holds the load open past open(), which moves the clock by only 1 ms, so the
    // loading state can be seen. The 150 ms step below then passes the 100 ms mark.
    h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}}), 100ms);
    CouponCenterPageState* page = open(QStringLiteral("/couponCenter"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->couponsLoading());
    m_clock.advance(150ms);
    settle();
    EXPECT_FALSE(page->couponsLoading());
    EXPECT_TRUE(page->couponRows().isEmpty());

    // A list the model already holds shows while a new load runs.
    h.model().usableCoupons() = {coupon({{"code", "KEPT"}})};
    h.m_service.reply(kCoupons,
                      couponDataReply({{"status", "ok"},
                                       {"unused_coupons", Json::array({{{"code", "A"}}})},
                                       {"used_coupons", Json::array({{{"code", "B"}, {"used_time", "2026-01-01"}}})}}),
                      100ms);
    // A new user loads both lists, so the store credits need a second reply too; the one queued by
    // open() belonged to the first user.
    h.m_service.reply(QString::fromLatin1(kStoreCreditsPath), couponDataReply({{"status", "ok"}}));
    AccountReply other;
    other.uid = QStringLiteral("2002");
    h.model().setSession(other.session());
    // Set again after the session has changed, so that the new user's page finds a list in the
    // model when notifyListeners tells it of the change.
    h.model().usableCoupons() = {coupon({{"code", "KEPT"}})};
    h.model().notifyListeners();
    settle();
    // The clock has not moved since the new request, so its 100 ms reply is still pending here.
    // The indicator therefore depends on there being no list to show, not merely on a load being
    // under way.
    EXPECT_FALSE(page->couponsLoading()) << "a list is shown, not the indicator";
    m_clock.advance(150ms);
    settle();
    // The loaded lists replace the kept coupon, which is gone from the rows. Unused coupons come
    // first and used ones after them, and useCoupon takes an index into this joined order.
    const QVariantList rows = page->couponRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("code")), QStringLiteral("A"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("code")), QStringLiteral("B"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("usable")), false);
}

TEST_F(CouponCenterPageTest, ListsLoadOncePerSignedInUser)
{
    signInAs("free");
    h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}}));
    CouponCenterPageState* page = open(QStringLiteral("/couponCenter"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(h.m_service.requestsTo(kCoupons).size(), 1u);
    // A rebuild of the same user loads nothing.
    h.model().notifyListeners();
    // Any change of the user model notifies the page, so without a check on who is signed in each
    // notification would send the requests again.
    settle();
    EXPECT_EQ(h.m_service.requestsTo(kCoupons).size(), 1u);
    // Another account loads again.
    h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}}));
    h.m_service.reply(QString::fromLatin1(kStoreCreditsPath), couponDataReply({{"status", "ok"}}));
    AccountReply other;
    other.uid = QStringLiteral("2002");
    h.model().setSession(other.session());
    h.model().notifyListeners();
    settle();
    m_clock.advance(1ms);
    settle();
    // Two in all: one load for the first user and one for uid 2002, with none added by the
    // notification in between.
    EXPECT_EQ(h.m_service.requestsTo(kCoupons).size(), 2u);
}

TEST_F(CouponCenterPageTest, NobodySignedInLoadsNothingAndAsksForAnAccount)
{
    // There is no signInAs here, so the account model has no user when the page opens.
    CouponCenterPageState* page = open(QStringLiteral("/couponCenter"));
    ASSERT_NE(page, nullptr);
    // Gives a load that starts late, or a delayed prompt, time to show up before the request list
    // is checked.
    m_clock.advance(50ms);
    settle();
    EXPECT_TRUE(h.m_service.requestsTo(kCoupons).empty());
    EXPECT_GE(dialogCount(), 1) << "the account-required dialog";
}

TEST_F(CouponCenterPageTest, TheBadgeCountsCreditsStillToRedeem)
{
    signInAs("free");
    h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}}));
    CouponCenterPageState* page = open(QStringLiteral("/redeem"));
    ASSERT_NE(page, nullptr);
    // The badge counts only credits in the state "enable", so "expired" is left out just like
    // "used". The cards are not filtered: each credit in the model gets one, whatever its state.
    const struct {
        const char* what;
        std::vector<const char*> states;
        const char* count;
    } cases[] = {
        {"two used", {"used", "used"}, "0"},
        {"one of each", {"enable", "used"}, "1"},
        {"another word is not enabled", {"enable", "enable", "expired"}, "2"},
        {"none", {}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StoreCredit> credits;
        for (const char* state : c.states)
            credits.push_back(StoreCredit::fromJson({{"number", "N"}, {"state", state}}));
        // Set without notifyListeners: the count and the cards are read from the model when asked
        // for, so the page's getters already see the new list.
        h.model().storeCredits() = credits;
        EXPECT_EQ(page->enabledCreditCount(), QString::fromLatin1(c.count).toInt());
        EXPECT_EQ(page->creditCards().size(), static_cast<qsizetype>(c.states.size()));
    }
}

TEST_F(CouponCenterPageTest, UseOpensTheStoreWithTheCouponAndACreditOpensItsGiftPage)
{
    signInAs("free");
    h.m_service.reply(kCoupons,
                      couponDataReply({{"status", "ok"},
                                       {"unused_coupons", Json::array({{{"code", "SPRING"}}})},
                                       {"used_coupons", Json::array({{{"code", "OLD"}, {"used_time", "2026-01-01"}}})}}));
    CouponCenterPageState* page = open(QStringLiteral("/couponCenter"));
    ASSERT_NE(page, nullptr);
    // The used coupon is row 1, after the one unused row. It is tried first, while no store page
    // has been built, so the count of 0 can only mean that nothing opened.
    page->useCoupon(1);
    settle();
    EXPECT_EQ(m_pages.builds("store"), 0) << "a used coupon has no action";
    page->useCoupon(0);
    settle();
    ASSERT_EQ(m_pages.builds("store"), 1);
    EXPECT_EQ(m_pages.last<StoreRouteArgs>("store")->coupon, QStringLiteral("SPRING"));

    // Kept in a local so that the object arriving at the gift page can be compared with it as a
    // whole, not just by its number.
    const StoreCredit credit = StoreCredit::fromJson({{"number", "GC-1"}, {"state", "enable"}});
    h.model().storeCredits() = {credit};
    page->openCredit(0);
    settle();
    ASSERT_EQ(m_pages.builds("giftCode"), 1);
    const GiftCodeRouteArgs* gift = m_pages.last<GiftCodeRouteArgs>("giftCode");
    ASSERT_TRUE(gift->card.has_value());
    // as() gives null when the card holds another type, so this assertion guards the comparison on
    // the next line and shows that the route carried a StoreCredit object.
    ASSERT_NE(gift->card->as<StoreCredit>(), nullptr);
    EXPECT_EQ(*gift->card->as<StoreCredit>(), credit);
}

TEST_F(CouponCenterPageTest, LeavingTheCreditTabReleasesTheFocus)
{
    signInAs("free");
    h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}}));
    CouponCenterPageState* page = open(QStringLiteral("/redeem"));
    ASSERT_NE(page, nullptr);
    int releases = 0;
    // Connected once the page is open, so releases during opening are not counted. Leaving tab 1
    // must add one release, and coming back to it must add none.
    QObject::connect(page, &CouponCenterPageState::focusReleased, [&releases] { ++releases; });
    page->setTab(0);
    EXPECT_EQ(releases, 1);
    page->setTab(1);
    EXPECT_EQ(releases, 1);
}

TEST_F(CouponCenterPageTest, TheViewShowsBothTabsAndItsButtonsReachTheState)
{
    signInAs("vip");
    h.m_service.reply(kCoupons,
                      couponDataReply({{"status", "ok"},
                                       {"unused_coupons", Json::array({{{"code", "SPRING"},
                                                                        {"discount_type", "percentage"},
                                                                        {"discount_amount", 15}}})},
                                       {"used_coupons", Json::array({{{"code", "OLD"}, {"used_time", "2026-01-01"}}})}}));
    CouponCenterPageState* page = open(QStringLiteral("/redeem?code=GIFT-1"));
    ASSERT_NE(page, nullptr);
    // The credits load started by open() comes back empty, so the two cards are put into the model
    // afterwards, before the view is made.
    h.model().storeCredits() = {StoreCredit::fromJson({{"number", "GC-1"}, {"state", "enable"}}),
                                StoreCredit::fromJson({{"number", "GC-2"}, {"state", "used"}})};
    h.model().notifyListeners();
    PageView view("CouponCenterPage", page);
    view.layOut();
    EXPECT_EQ(view.text(QStringLiteral("redeemCodeField")), QStringLiteral("GIFT-1"));
    EXPECT_TRUE(view.shown(QStringLiteral("redeemDescription"))) << "a vip user sees the explanation";
    EXPECT_TRUE(view.shown(QStringLiteral("storeCreditCard_0")));
    EXPECT_TRUE(view.shown(QStringLiteral("storeCreditCard_1")));
    EXPECT_FALSE(view.shown(QStringLiteral("storeCreditsEmpty")));
    QQuickItem* infoIcon = view.item(QStringLiteral("storeCreditInfoIcon"));
    ASSERT_NE(infoIcon, nullptr);
    EXPECT_EQ(infoIcon->property("text").toString(), QStringLiteral("info")) << "the info mark, not scissors";

    view.click(view.item(QStringLiteral("couponCenterTab_0")));
    // The click changes the tab in the state; the rows of tab 0 have to be laid out before they
    // can be found by name.
    view.layOut();
    EXPECT_EQ(page->tab(), 0);
    QQuickItem* used = view.item(QStringLiteral("couponRow_1"));
    ASSERT_NE(used, nullptr);
    // A used coupon stays in the list but is drawn at half opacity, while the usable row above it
    // keeps full opacity.
    EXPECT_DOUBLE_EQ(used->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(view.item(QStringLiteral("couponRow_0"))->opacity(), 1.0);
    // Each row has its own item named couponCode, so the search is limited to the row in question.
    // The use button below is found in the same way.
    EXPECT_EQ(view.text(QStringLiteral("couponCode"), view.item(QStringLiteral("couponRow_0"))), QStringLiteral("SPRING"));
    view.click(view.item(QStringLiteral("couponUseButton"), view.item(QStringLiteral("couponRow_0"))));
    settle();
    EXPECT_EQ(m_pages.builds("store"), 1);
}

// 500 store credits: the tab makes cards only as they scroll into view. A 240-character plan
// name wraps inside its column and stays clear of the date and off the card's edge.
TEST_F(CouponCenterPageTest, ManyCreditsAreMadeAsTheyScrollAndALongPlanNameStaysOnItsCard)
{
    signInAs("vip");
    h.m_service.reply(kCoupons, couponDataReply({{"status", "ok"}, {"unused_coupons", Json::array()},
                                                 {"used_coupons", Json::array()}}));
    CouponCenterPageState* page = open(QStringLiteral("/redeem"));
    ASSERT_NE(page, nullptr);
    std::vector<StoreCredit> credits;
    // The long name goes on the first credit because only cards near the visible area are made,
    // and the first is sure to be among them. The name has no spaces, so it can only wrap inside
    // the word.
    credits.push_back(StoreCredit::fromJson({{"number", "GC-LONG"},
                                             {"state", "enable"},
                                             {"plan_name", std::string(240, 'w')},
                                             {"expiration_date", "2026-12-31 12:00:00"}}));
    for (int i = 1; i < 500; ++i)
        credits.push_back(StoreCredit::fromJson({{"number", "GC-" + std::to_string(i)}, {"state", "enable"}}));
    h.model().storeCredits() = credits;
    h.model().notifyListeners();
    PageView view("CouponCenterPage", page);
    view.layOut();
    // Counts the card items that exist, not those in view. A list that made a card for each credit
    // at once would give 500.
    const qsizetype made = view.itemsNamedFrom(QStringLiteral("storeCreditCard_")).size();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 50) << "cards are made as they scroll in";

    QQuickItem* card = view.item(QStringLiteral("storeCreditCard_0"));
    ASSERT_NE(card, nullptr);
    QQuickItem* plan = view.item(QStringLiteral("storeCreditPlan"), card);
    QQuickItem* date = view.item(QStringLiteral("storeCreditDate"), card);
    ASSERT_TRUE(plan && date);
    // The two items need not share a parent, so their own x and y cannot be compared. Both places
    // are mapped into the card's coordinates first.
    const QRectF planPlace = plan->mapRectToItem(card, QRectF(0, 0, plan->width(), plan->height()));
    const QRectF datePlace = date->mapRectToItem(card, QRectF(0, 0, date->width(), date->height()));
    // The text item can be wider than what it draws. contentWidth is the width of the wrapped
    // text, so the smaller of the two gives the right edge of the visible name rather than of its
    // empty column.
    const double drawnWidth = std::min(plan->width(), plan->property("contentWidth").toReal());
    EXPECT_LE(planPlace.left() + drawnWidth, datePlace.left()) << "the plan name stops before the date";
    EXPECT_LE(planPlace.left() + drawnWidth, card->width());
    EXPECT_GT(plan->property("lineCount").toInt(), 1) << "it wraps";
    EXPECT_FALSE(plan->property("truncated").toBool()) << "the whole name is shown";
    const QRectF cardPlace = plan->mapRectToItem(card, QRectF(0, 0, plan->width(), plan->height()));
    EXPECT_LE(cardPlace.bottom(), card->height()) << "the card grows with the name";
}

// A discount as wide as the service can make it wraps in its box: the code and the date
// keep their room on the row.
TEST_F(CouponCenterPageTest, AHugeDiscountKeepsTheRowLaidOut)
{
    signInAs("vip");
    // The two extremes of a discount: 1e18 still fits 64 bits and is shown in full as a very long
    // amount, while 1e300 minutes do not fit and give no discount text, so that row must hold its
    // layout with an empty box.
    h.m_service.reply(kCoupons,
                      couponDataReply({{"status", "ok"},
                                       {"unused_coupons", Json::array({{{"code", "HUGE-FIXED-1"},
                                                                        {"discount_type", "fixed"},
                                                                        {"discount_amount", 1e18},
                                                                        {"end_time", "2026-04-30 12:00:00"}},
                                                                       {{"code", "HUGE-DAYS-2"},
                                                                        {"discount_type", "extra_days"},
                                                                        {"discount_amount", 1e300},
                                                                        {"end_time", "2026-04-30 12:00:00"}}})},
                                       {"used_coupons", Json::array()}}));
    CouponCenterPageState* page = open(QStringLiteral("/couponCenter"));
    ASSERT_NE(page, nullptr);
    PageView view("CouponCenterPage", page);
    view.layOut();
    for (const char* name : {"couponRow_0", "couponRow_1"}) {
        SCOPED_TRACE(name);
        QQuickItem* row = view.item(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr);
        QQuickItem* box = view.item(QStringLiteral("couponDiscountBox"), row);
        QQuickItem* code = view.item(QStringLiteral("couponCode"), row);
        QQuickItem* date = view.item(QStringLiteral("couponDate"), row);
        ASSERT_TRUE(box && code && date);
        // The box may take at most 30 per cent of the row's width plus a fixed 12. The loop below
        // holds the code and the date to the other side of that limit: each starts right of the
        // box and is at least 40 per cent of the row wide.
        EXPECT_LE(box->x() + box->width(), row->width() * 0.3 + 12) << "the discount box takes the row";
        EXPECT_FALSE(code->property("truncated").toBool()) << code->property("text").toString().toStdString();
        for (QQuickItem* text : {code, date}) {
            const QRectF place = text->mapRectToItem(row, QRectF(0, 0, text->width(), text->height()));
            EXPECT_GE(place.left(), box->x() + box->width());
            EXPECT_GE(place.width(), row->width() * 0.4) << "the details keep their room";
        }
    }
    EXPECT_EQ(view.text(QStringLiteral("couponDiscountHead"), view.item(QStringLiteral("couponRow_1"))), QString())
        << "1e300 minutes have no whole number of days";
    // The whole amount shows, its lines broken between digit groups.
    QQuickItem* head = view.item(QStringLiteral("couponDiscountHead"), view.item(QStringLiteral("couponRow_0")));
    ASSERT_NE(head, nullptr);
    EXPECT_FALSE(head->property("truncated").toBool()) << head->property("text").toString().toStdString();
    // The amount has no spaces to wrap at. The label puts a zero-width space after each group
    // separator, so 1,000,000,000,000,000,000 can break at six places; without them it would be
    // cut off, run out of the box or break inside a group.
    EXPECT_GT(head->property("lineCount").toInt(), 1);
}

} // namespace
} // namespace velmor::app::testing
