/*
 * Checks how the route table turns a location's query or an extra map into the typed arguments of
 * a page. Each test visits a route and reads the arguments recorded for the last page built under
 * that name. Texts are converted to numbers, flags or objects, and what cannot be converted mostly
 * becomes an empty optional or a default. Some arguments are taken from an extra map but not from
 * a query, so several tests try both ways. A page that cannot be built ends as the not-found page.
 */
#include "app/foundation/models/phone_number.h"
#include "app/shell/router/route_extra_codec.h"
#include "app/shell/router/route_table.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmor::app::testing {
namespace {

// A small record for the gift card test, which registers it as an object kind of its own.
struct Credit {
    QString number;
    friend bool operator==(const Credit&, const Credit&) = default;
};

class RouteTable : public AppRouterTest {
protected:
    RouteTable()
    {
        openGate();
        router().go(QStringLiteral("/"));
    }

    // Pushes the page the way a caller does: by location, or by name with an extra map.
    void visit(const QString& location) { router().push(location); }
    // With a map, the text is a route name and not a location, so it has no leading slash and no
    // query.
    void visit(const QString& name, RouteMap extra) { router().pushNamed(name, RouteValue(std::move(extra))); }

    // Tells a built page from the not-found page that takes its place.
    [[nodiscard]] QString topPage() { return pageName(*shell().top()); }
};

TEST_F(RouteTable, QueryParametersAndExtraMapsGiveTheSameTextArguments)
{
    // The type chooses the first tab: "vip" gives 2 and "regular" gives 1. The comparison is
    // exact, so "VIP" falls back to 0.
    visit(QStringLiteral("/nodes?type=vip"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 2);
    visit(QStringLiteral("/nodes?type=VIP"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 0);
    visit(QStringLiteral("nodes"), {{QStringLiteral("type"), QStringLiteral("regular")}});
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 1);
    // One query covers several conversions: %20 becomes a space, "3" becomes the number 3 and "on"
    // becomes true. The absent pid stays empty.
    visit(QStringLiteral("/store?type=vip&coupon=SAVE%2010&devices=3&showIAP=on"));
    const auto* store = m_pages.last<StoreRouteArgs>("store");
    EXPECT_EQ(store->type, QStringLiteral("vip"));
    EXPECT_EQ(store->coupon, QStringLiteral("SAVE 10"));
    EXPECT_EQ(store->devices, 3);
    EXPECT_EQ(store->showIAP, true);
    EXPECT_FALSE(store->pid.has_value());
}

TEST_F(RouteTable, TruthIfPresentLeavesTheChoiceToThePageWhenAbsent)
{
    struct Case {
        const char* location;
        std::optional<bool> showIAP;
    };
    // "on", "1" and "TRUE" are true, while "yes" and an empty text are false. An absent parameter
    // gives no value at all, which the page can tell from false.
    for (const auto& c : {Case{"/store", std::nullopt}, Case{"/store?showIAP=on", true}, Case{"/store?showIAP=1", true},
                          Case{"/store?showIAP=TRUE", true}, Case{"/store?showIAP=yes", false},
                          Case{"/store?showIAP=", false}}) {
        visit(QString::fromLatin1(c.location));
        EXPECT_EQ(m_pages.last<StoreRouteArgs>("store")->showIAP, c.showIAP) << c.location;
    }
    // An extra map can carry a real boolean. "x" is no number, so devices is left empty instead of
    // becoming 0.
    visit(QStringLiteral("store"), {{QStringLiteral("showIAP"), true}, {QStringLiteral("devices"), QStringLiteral("x")}});
    EXPECT_EQ(m_pages.last<StoreRouteArgs>("store")->showIAP, true);
    EXPECT_FALSE(m_pages.last<StoreRouteArgs>("store")->devices.has_value());
}

TEST_F(RouteTable, SignUpPagesNormaliseTypeAndReadDigitsPhoneAndPrev)
{
    // "hack" is not an accepted type and becomes "register". Without a prev, the route's own name
    // is used, and the absent name becomes an empty text.
    visit(QStringLiteral("code"), {{QStringLiteral("type"), QStringLiteral("hack")}});
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->type, QStringLiteral("register"));
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->prev, QStringLiteral("code"));
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->name, QString());

    // The phone number and the country code arrive as two separate texts and are joined into one
    // PhoneNumber.
    visit(QStringLiteral("code"), {{QStringLiteral("type"), QStringLiteral("pass_set")},
                                   {QStringLiteral("phone"), QStringLiteral("+8613800000000")},
                                   {QStringLiteral("isoCode"), QStringLiteral("CN")},
                                   {QStringLiteral("prev"), QStringLiteral("login")}});
    const auto* code = m_pages.last<CodeRouteArgs>("code");
    EXPECT_EQ(code->type, QStringLiteral("pass_set"));
    EXPECT_EQ(code->prev, QStringLiteral("login"));
    ASSERT_TRUE(code->phone.has_value());
    EXPECT_EQ(code->phone->isoCode, QStringLiteral("CN"));

    // "12-34 56" is reduced to its digits, 123456. The unknown account type "fax" is dropped,
    // while sub=0 is a real false and not an absent value.
    visit(QStringLiteral("/register?code=12-34%2056&accType=fax&sub=0&prev=x"));
    const auto* completion = m_pages.last<CompletionRouteArgs>("register");
    EXPECT_EQ(completion->code, QStringLiteral("123456"));
    EXPECT_FALSE(completion->accType.has_value());
    EXPECT_EQ(completion->sub, false);
    EXPECT_EQ(completion->prev, QStringLiteral("register")) << "prev is read from an extra map only";
    EXPECT_FALSE(completion->phone.has_value());

    // From a query the login page takes the name but neither prev nor password.
    visit(QStringLiteral("/login?prev=home&name=amy&password=planted"));
    EXPECT_EQ(m_pages.last<LoginRouteArgs>("login")->prev, QStringLiteral("login"));
    EXPECT_EQ(m_pages.last<LoginRouteArgs>("login")->name, QStringLiteral("amy"));
    EXPECT_FALSE(m_pages.last<LoginRouteArgs>("login")->password.has_value())
        << "a link cannot plant a password the page would show as restored";
    // The same argument is accepted from an extra map, which is built by the app's own navigation.
    visit(QStringLiteral("login"), {{QStringLiteral("password"), QStringLiteral("secret1")}});
    EXPECT_EQ(m_pages.last<LoginRouteArgs>("login")->password, QStringLiteral("secret1"));

    // A ready PhoneNumber object is taken whole, without being put together from texts.
    const PhoneNumber phone{QStringLiteral("+12025550100"), QStringLiteral("+1"), QStringLiteral("US")};
    visit(QStringLiteral("register"), {{QStringLiteral("phone"), RouteValue::object(phone)},
                                      {QStringLiteral("accType"), QStringLiteral("phone")}});
    EXPECT_EQ(m_pages.last<CompletionRouteArgs>("register")->phone, phone);
    EXPECT_EQ(m_pages.last<CompletionRouteArgs>("register")->accType, QStringLiteral("phone"));
}

TEST_F(RouteTable, CouponCenterTabsAndRedeem)
{
    // "two" is no number, so the first tab is used.
    visit(QStringLiteral("/couponCenter?tab=two"));
    EXPECT_EQ(m_pages.last<CouponCenterRouteArgs>("couponCenter")->tab, 0);
    visit(QStringLiteral("/couponCenter?tab=2&code=A1"));
    EXPECT_EQ(m_pages.last<CouponCenterRouteArgs>("couponCenter")->tab, 2);
    EXPECT_EQ(m_pages.last<CouponCenterRouteArgs>("couponCenter")->code, QStringLiteral("A1"));
    // Redeem shows the coupon centre page on tab 1 whatever tab the query asks for, but its code
    // is still read.
    visit(QStringLiteral("/redeem?tab=0&code=B2"));
    EXPECT_EQ(m_pages.last<CouponCenterRouteArgs>("couponCenter")->tab, 1);
    EXPECT_EQ(m_pages.last<CouponCenterRouteArgs>("couponCenter")->code, QStringLiteral("B2"));
}

TEST_F(RouteTable, PaymentDataMergesTheArgumentsIntoTheGivenPaymentMap)
{
    visit(QStringLiteral("paymentPending"),
          {{QStringLiteral("payment"), RouteMap{{QStringLiteral("oid"), QStringLiteral("A")},
                                                {QStringLiteral("other"), 7}}},
           {QStringLiteral("oid"), QStringLiteral("B")},
           {QStringLiteral("amount"), 12},
           {QStringLiteral("mode"), QStringLiteral("QRCode")}});
    const auto* pending = m_pages.last<PaymentPendingRouteArgs>("paymentPending");
    // Arguments overwrite keys that the payment map already has, so oid changes from A to B. The
    // amount and mode were not in that map and are not added.
    EXPECT_EQ(RouteValue(pending->payment).toPlainJson().dump(), R"({"oid":"B","other":7})");
    // The mode was given as "QRCode", so the comparison ignores letter case.
    EXPECT_TRUE(pending->qrcode);

    // A location's query (what a link carries) fills in no payment: the address to pay to, the
    // amount and the order come only from the app's own navigation.
    visit(QStringLiteral("/paymentPending?url=https%3A%2F%2Fpay.example%2Fx&expire=5&oid=X&amount=250&mode=qrcode"));
    // Fetched again because the visit built another page with arguments of its own.
    pending = m_pages.last<PaymentPendingRouteArgs>("paymentPending");
    // With no payment map given, the page gets one with six fixed keys, and they stay null because
    // nothing in the query fills them. The query's mode does not set the flag either.
    EXPECT_EQ(RouteValue(pending->payment).toPlainJson().dump(),
              R"({"oid":null,"method":null,"amount":null,"expire":null,"mode":null,"payurl":null})");
    EXPECT_FALSE(pending->qrcode);
    // Other routes still read such names from a query.
    visit(QStringLiteral("/paymentStatus?url=https%3A%2F%2Fpay.example%2Fdone"));
    EXPECT_EQ(m_pages.last<PaymentStatusRouteArgs>("paymentStatus")->link, QStringLiteral("https://pay.example/done"));

    // The flag reads "mode" from the arguments, never from the payment map.
    visit(QStringLiteral("paymentPending"),
          {{QStringLiteral("payment"), RouteMap{{QStringLiteral("mode"), QStringLiteral("qrcode")}}}});
    EXPECT_FALSE(m_pages.last<PaymentPendingRouteArgs>("paymentPending")->qrcode);
}

TEST_F(RouteTable, ObjectAndCallbackArgumentsAreTakenOnlyWhenOfTheRightKind)
{
    // Registers the reader that the route uses below to build a card from query texts. It throws
    // when there is no card_no.
    registerRouteObjectKind<Credit>(
        QStringLiteral("StoreCredit"),
        [](const Credit& c) { return Json{{"card_no", toUtf8String(c.number)}}; },
        [](const Json& map) {
            if (!map.contains("card_no"))
                throw std::invalid_argument("no card number");
            return Credit{toQString(map["card_no"].get<std::string>())};
        });

    // The object arrives as it was given, and as<Credit>() gives access to the record inside.
    visit(QStringLiteral("giftCode"), {{QStringLiteral("card"), RouteValue::object(Credit{QStringLiteral("C9")})}});
    ASSERT_TRUE(m_pages.last<GiftCodeRouteArgs>("giftCode")->card.has_value());
    EXPECT_EQ(m_pages.last<GiftCodeRouteArgs>("giftCode")->card->as<Credit>()->number, QStringLiteral("C9"));

    // With custom set, the card is built from the query itself: Z7 goes through the registered
    // reader and is also kept as cardNo.
    visit(QStringLiteral("/giftCode?custom=1&card_no=Z7"));
    EXPECT_EQ(m_pages.last<GiftCodeRouteArgs>("giftCode")->card->as<Credit>()->number, QStringLiteral("Z7"));
    EXPECT_EQ(m_pages.last<GiftCodeRouteArgs>("giftCode")->cardNo, QStringLiteral("Z7"));

    // A card that cannot be read gives the not-found page, not a half-built one.
    visit(QStringLiteral("/giftCode?custom=true"));
    EXPECT_EQ(topPage(), QStringLiteral("notFound"));

    // A text is not a card object. It is dropped and the page still opens without a card.
    visit(QStringLiteral("giftCode"), {{QStringLiteral("card"), QStringLiteral("C9")}});
    EXPECT_FALSE(m_pages.last<GiftCodeRouteArgs>("giftCode")->card.has_value());

    QString received;
    visit(QStringLiteral("agentPage"),
          {{QStringLiteral("onBack"), RouteValue::callback<void(QString)>([&](QString t) { received = t; })}});
    // An ASSERT, because calling an empty function on the next line would throw.
    ASSERT_TRUE(m_pages.last<AgentRouteArgs>("agentPage")->onBack);
    m_pages.last<AgentRouteArgs>("agentPage")->onBack(QStringLiteral("done"));
    EXPECT_EQ(received, QStringLiteral("done"));

    visit(QStringLiteral("agentPage"), {{QStringLiteral("onBack"), RouteValue::callback<void()>([] {})}});
    EXPECT_FALSE(m_pages.last<AgentRouteArgs>("agentPage")->onBack) << "a callback of another shape is no argument";

    // Each map in the list becomes a JSON object.
    visit(QStringLiteral("unbind"), {{QStringLiteral("tokens"), RouteList{RouteMap{{QStringLiteral("id"), 1}}}}});
    ASSERT_TRUE(m_pages.last<DevicesRouteArgs>("unbind")->tokens.has_value());
    EXPECT_EQ(m_pages.last<DevicesRouteArgs>("unbind")->tokens->at(0), (Json{{"id", 1}}));
    // One element that is not a map discards the whole list, including the valid map before it.
    visit(QStringLiteral("unbind"), {{QStringLiteral("tokens"), RouteList{RouteMap{}, QStringLiteral("x")}}});
    EXPECT_FALSE(m_pages.last<DevicesRouteArgs>("unbind")->tokens.has_value());
}

TEST_F(RouteTable, RemainingConversionsAndDefaults)
{
    // The pid is a text argument, so the number 17 becomes "17".
    visit(QStringLiteral("planUpgrade"), {{QStringLiteral("devices"), 4}, {QStringLiteral("pid"), 17}});
    EXPECT_EQ(m_pages.last<PlanUpgradeRouteArgs>("planUpgrade")->devices, 4);
    EXPECT_EQ(m_pages.last<PlanUpgradeRouteArgs>("planUpgrade")->pid, QStringLiteral("17"));
    // From a query the same count arrives as text and is converted to the number 5.
    visit(QStringLiteral("/planUpgrade?devices=5"));
    EXPECT_EQ(m_pages.last<PlanUpgradeRouteArgs>("planUpgrade")->devices, 5);

    // The query's "url" becomes the page's link. The absent status stays empty.
    visit(QStringLiteral("/paymentStatus?url=u&success=1"));
    EXPECT_EQ(m_pages.last<PaymentStatusRouteArgs>("paymentStatus")->link, QStringLiteral("u"));
    EXPECT_EQ(m_pages.last<PaymentStatusRouteArgs>("paymentStatus")->success, true);
    EXPECT_FALSE(m_pages.last<PaymentStatusRouteArgs>("paymentStatus")->status.has_value());

    visit(QStringLiteral("/faq?title=Help"));
    EXPECT_EQ(m_pages.last<FaqRouteArgs>("faq")->title, QStringLiteral("Help"));
    EXPECT_FALSE(m_pages.last<FaqRouteArgs>("faq")->contain);

    // Without a url the page gets an empty text.
    visit(QStringLiteral("/webPage"));
    EXPECT_EQ(m_pages.last<WebPageRouteArgs>("webPage")->initUrl, QString());
    // Unlike showIAP on the store route, a "1" in the query does not set this flag.
    visit(QStringLiteral("/topSites?afterConnection=1"));
    EXPECT_FALSE(m_pages.last<TopSitesRouteArgs>("topSites")->afterConnection);

    // The pattern is taken by value, so the coroutine can change its own copy. It fills {{source}}
    // but leaves {{lang}} in place, which the expected path below still contains.
    shellSeams().appIconAssetPath = [](QString pattern) -> QCoro::Task<QString> {
        co_return pattern.replace(QStringLiteral("{{source}}"), QStringLiteral("brello"));
    };
    visit(QStringLiteral("/about"));
    // The logo path is delivered through a future, so the clock has to be driven until it is
    // ready.
    EXPECT_EQ(runTask(m_clock, m_pages.last<AboutRouteArgs>("about")->logoPath.future()),
              QStringLiteral("assets/images/alias/brello/logo{{lang}}.png"));
}

TEST_F(RouteTable, PagesWithoutABuilderShowTheNotFoundPage)
{
    // An unset builder counts as a page that cannot be built.
    routePageBuilders().store = nullptr;
    visit(QStringLiteral("/store"));
    EXPECT_EQ(topPage(), QStringLiteral("notFound"));

    // An exception from a builder leads to the same page and does not escape from the navigation.
    routePageBuilders().faq = [](const NavigationContext&, FaqRouteArgs) -> RoutePage {
        throw std::runtime_error("page failed");
    };
    visit(QStringLiteral("/faq"));
    EXPECT_EQ(topPage(), QStringLiteral("notFound"));

    const RouterState state;
    // Calls the table directly with a default context and state, so the result can be examined
    // without a router.
    const RoutePage page = buildRoutePage(QStringLiteral("Store"), NavigationContext(), state);
    EXPECT_NE(qobject_cast<NotFoundPageState*>(page.state.get()), nullptr) << "names compare exactly";
}

} // namespace
} // namespace velmor::app::testing
