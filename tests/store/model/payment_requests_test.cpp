// The store's payment entry against the stand-in: which request each method and host
// family sends, the fields in their order, the message every refusal turns into, the
// receipt's replies, the end of a session the service no longer accepts, and the payments
// that do not run.
#include "tests/store/model/store_model_fixture.h"

#include "app/account/model/account_error.h"
#include "app/store/model/payment_requests.h"

#include <QUrl>

#include <stdexcept>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The keys of a request's fields in the order they were sent, each with its value as text:
// the query of a GET, the JSON body of a POST.
std::vector<std::pair<std::string, std::string>> sentFields(const standins::RecordedRequest& request)
{
    // Brings both request forms to the same shape, a vector of pairs, because a map would lose the
    // order that the tests check.
    std::vector<std::pair<std::string, std::string>> fields;
    if (request.method == "GET") {
        const auto query = request.target.find('?');
        // A target without a question mark gives an empty text and so no fields.
        const QString text = QString::fromStdString(query == std::string::npos ? "" : request.target.substr(query + 1));
        // The text is split before anything is decoded, so an escaped ampersand or equals sign
        // inside a value stays part of that value.
        for (const QString& part : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype equals = part.indexOf(QLatin1Char('='));
            fields.emplace_back(QUrl::fromPercentEncoding(part.left(equals).toUtf8()).toStdString(),
                                QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8()).toStdString());
        }
        return fields;
    }
    const Json body = Json::parse(request.body);
    // A text is taken as it is and other values are dumped as JSON: a null becomes "null" and a
    // list of two codes becomes ["A","B"].
    for (const auto& [key, value] : body.items())
        fields.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    return fields;
}

// Returns at most the first keys asked for, and fewer if the request has fewer. Fields sent after
// them are not compared.
std::vector<std::string> firstKeys(const std::vector<std::pair<std::string, std::string>>& fields, std::size_t count)
{
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < fields.size() && i < count; ++i)
        keys.push_back(fields[i].first);
    return keys;
}

// Gives the first field of that name. The marker "<absent>" sets a missing key apart from one sent
// with an empty value, which the legacy request does for the currency.
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& key)
{
    for (const auto& [name, value] : fields) {
        if (name == key)
            return value;
    }
    return "<absent>";
}

// The currency is present but null on purpose, so the tests can see what each request makes of it:
// the legacy one sends an empty value, the others send null.
Json order(const char* pid, Json coupons = Json::array())
{
    Json body = Json::object();
    body["pid"] = pid;
    body["currency"] = nullptr;
    body["coupons"] = std::move(coupons);
    return body;
}

// One column per request kind, with nullopt where that kind has no translation. For example "not
// found coupon" has a key only for Payment; for the other two kinds the lookup finds nothing.
TEST(PaymentReasons, EachRequestLooksUpOnlyItsOwnRows)
{
    using Kind = PaymentRequestKind;
    struct Case {
        const char* reason;
        std::optional<const char*> legacyLink;
        std::optional<const char*> payment;
        std::optional<const char*> storeReceipt;
    };
    // The last three rows show that the match is exact: another letter case, a trailing space and
    // an empty reason all find no key.
    const Case cases[] = {
        {"not found payment", "payment_gateway_error", "payment_gateway_error", "payment_gateway_error"},
        {"invalid bill", "payment_gateway_error", "payment_gateway_error", "payment_gateway_error"},
        {"invalid input", "payment_gateway_error", "payment_gateway_error", "payment_gateway_error"},
        {"not connect redis", "payment_gateway_error", "payment_gateway_error", "payment_gateway_error"},
        {"invalid amount", "payment_invalid_amount", "payment_invalid_amount", "payment_invalid_amount"},
        {"system busy", "payment_gateway_busy", "payment_gateway_busy", "payment_gateway_busy"},
        {"not found pid", "plan_not_found", "plan_not_found", "plan_not_found"},
        {"not found coupon", std::nullopt, "coupon_not_found", std::nullopt},
        {"found duplicate coupon", std::nullopt, "duplicate_coupon", std::nullopt},
        {"invalid coupon", std::nullopt, "invalid_coupon_code", std::nullopt},
        {"System busy", std::nullopt, std::nullopt, std::nullopt},
        {"system busy ", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    // Turns a table cell into the type the lookup returns, keeping nullopt as nullopt so that both
    // can be compared directly.
    const auto key = [](std::optional<const char*> text) {
        return text ? std::optional<QString>(QString::fromLatin1(*text)) : std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const QString reason = QString::fromLatin1(c.reason);
        EXPECT_EQ(paymentReasonKey(reason, Kind::LegacyLink), key(c.legacyLink));
        EXPECT_EQ(paymentReasonKey(reason, Kind::Payment), key(c.payment));
        EXPECT_EQ(paymentReasonKey(reason, Kind::StoreReceipt), key(c.storeReceipt));
    }
}

TEST_F(StoreModelTest, EachMethodAndHostFamilySendsItsOwnRequest)
{
    // The keys are the expected start of the request in the order sent, and coupons is the text
    // that sentFields gives for the codes A and B.
    struct Case {
        const char* kind;
        const char* method;
        const char* path;
        const char* httpMethod;
        std::vector<std::string> keys;
        const char* coupons;
    };
    // The family matters only for some methods: with kind "1", creditcard takes the legacy link
    // path while usdt still goes to /api/v3/pay. The two app stores each have a path of their own.
    const Case cases[] = {
        {"1", "creditcard", "/light/spy/pay/v2", "GET", {"pid", "currency", "method", "link", "token", "coupons"}, "A,B"},
        {"3", "creditcard", "/api/v3/pay", "POST", {"token", "method", "pid", "currency", "coupons"}, "[\"A\",\"B\"]"},
        {"1", "usdt", "/api/v3/pay", "POST", {"token", "method", "pid", "currency", "coupons"}, "[\"A\",\"B\"]"},
        {"3", "appstore", "/api/v3/pay/iap", "POST", {"token", "method", "pid", "currency", "coupons"}, "[\"A\",\"B\"]"},
        {"1", "googleplay", "/api/app/pay", "POST", {"token", "method", "pid", "currency", "coupons"}, "[\"A\",\"B\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.method);
        useApiKind(QString::fromLatin1(c.kind));
        // Two rows use /api/v3/pay, so the earlier request has to go before exactly one is
        // expected.
        m_harness.service().clearRequests();
        // Every row pays for the same plan with the same coupons, so the differences seen below
        // come from the family and the method alone.
        const PayResult result = pay(QString::fromLatin1(c.method), order("101", Json::array({"A", "B"})));
        EXPECT_EQ(result.outcome, CallOutcome::Ran);
        EXPECT_EQ(result.errors, QStringList());
        ASSERT_EQ(result.results.size(), 1u);
        // Looking up by path also proves the route: a request sent elsewhere leaves this empty.
        const auto sent = requestsTo(c.path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, c.httpMethod);
        const auto fields = sentFields(sent[0]);
        // Compares as many keys as the row lists.
        EXPECT_EQ(firstKeys(fields, c.keys.size()), c.keys);
        EXPECT_EQ(valueOf(fields, "token"), kRegularToken);
        EXPECT_EQ(valueOf(fields, "method"), c.method);
        EXPECT_EQ(valueOf(fields, "coupons"), c.coupons);
        // The legacy request fills in what the body lacks; the others send it unchanged.
        EXPECT_EQ(valueOf(fields, "link"), std::string(c.httpMethod) == "GET" ? "0" : "<absent>");
        // The null currency of the body becomes an empty value in a query, while a JSON body keeps
        // it as null.
        EXPECT_EQ(valueOf(fields, "currency"), std::string(c.httpMethod) == "GET" ? "" : "null");
        // The busy flag must be cleared once a payment ends, or the next row's payment would not
        // run.
        EXPECT_FALSE(m_model->payBusy());
    }
}

TEST_F(StoreModelTest, TheLegacyLinkPaymentSendsTheUpgradedOrderLast)
{
    useApiKind(QStringLiteral("1"));
    Json body = order("101");
    // A link already in the body must win over the "0" that the legacy request fills in otherwise.
    body["link"] = 2;
    body["upgrading_from_oid"] = "ord-5002";
    const PayResult result = pay(QStringLiteral("alipay"), body);
    ASSERT_EQ(result.results.size(), 1u);
    const auto fields = sentFields(requestsTo(standins::StoreEndpoints::kLegacyLinkPayPath).at(0));
    // The upgraded order follows the six usual keys and does not move any of them.
    EXPECT_EQ(firstKeys(fields, 7), (std::vector<std::string>{"pid", "currency", "method", "link", "token", "coupons",
                                                              "upgrading_from_oid"}));
    EXPECT_EQ(valueOf(fields, "link"), "2");
    // The order has no coupons, yet the key is still sent, with an empty value.
    EXPECT_EQ(valueOf(fields, "coupons"), "");
    EXPECT_EQ(valueOf(fields, "upgrading_from_oid"), "ord-5002");
    // An upgrade pays the difference: the plan of 3 devices at 19.90 for 5 devices (33.17,
    // rounded to the hundredth as the client shows it), less the whole 19.90 the running
    // order paid.
    EXPECT_EQ(result.results[0]["amount"], 3317 - 1990);
}

// Each refusal must call onError once, leave onResult uncalled and clear the busy flag, on both
// families.
TEST_F(StoreModelTest, EachRefusalReachesOnErrorWithItsMessage)
{
    struct Case {
        const char* kind;
        const char* method;
        const char* pid;
        Json coupons;
        bool busy;
        const char* message;
    };
    // Brackets mark a translated message. The same fault can read differently per family: a
    // repeated coupon is "[duplicate_coupon]" on the newer one and "found duplicate coupon", as
    // sent, on the legacy one.
    const Case cases[] = {
        {"3", "creditcard", "101", Json::array({"A", "A"}), false, "[duplicate_coupon]"},
        {"3", "creditcard", "101", Json::array({"NOPE"}), false, "[coupon_not_found]"},
        {"3", "creditcard", "101", Json::array({"EXPIRED1"}), false, "[invalid_coupon_code]"},
        {"3", "xyzpay", "101", Json::array(), false, "[error_500]"},
        {"3", "brokenpay", "101", Json::array(), false, "[payment_gateway_error]"},
        {"3", "creditcard", "999", Json::array(), false, "[plan_not_found]"},
        {"3", "usdt", "101", Json::array(), true, "[payment_gateway_busy]"},
        // The legacy request knows no coupon reasons: they and unknown reasons stand as sent.
        {"1", "xyzpay", "101", Json::array(), false, "xyz"},
        {"1", "creditcard", "101", Json::array({"A", "A"}), false, "found duplicate coupon"},
        {"1", "creditcard", "999", Json::array(), false, "[plan_not_found]"},
        {"1", "creditcard", "101", Json::array(), true, "[payment_gateway_busy]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.method + " " + c.message);
        useApiKind(QString::fromLatin1(c.kind));
        // Set in every case, so a row that makes the service busy does not carry over to the next.
        endpoints().setBusy(c.busy);
        const PayResult result = pay(QString::fromLatin1(c.method), order(c.pid, c.coupons));
        EXPECT_EQ(result.outcome, CallOutcome::Ran);
        EXPECT_TRUE(result.results.empty());
        EXPECT_EQ(result.errors, QStringList{QString::fromUtf8(c.message)});
        EXPECT_FALSE(m_model->payBusy());
    }
    // Checked after all rows, so no refused payment on either family may have booked an order.
    EXPECT_TRUE(bookedOrders().empty());
    // The errors belong to the caller's callback; the store must not show a notification of its
    // own as well.
    EXPECT_EQ(m_notifications->count(), 0);
}

TEST_F(StoreModelTest, AReceiptReplyReachesOnResultWhateverItsStatus)
{
    // This outcome is a normal reply with status "fail", not an error envelope, so it is the
    // caller who has to read the status.
    endpoints().setReceiptOutcome(Json{{"status", "fail"}, {"reason", "receipt_verification_error_retryable"}});
    const PayResult result = pay(QStringLiteral("appstore"), Json{{"verificationData", "receipt"}, {"pid", "p"}});
    ASSERT_EQ(result.results.size(), 1u);
    // Status and reason arrive untranslated, so the caller can decide on the raw reason, such as
    // whether to try again.
    EXPECT_EQ(result.results[0]["status"], "fail");
    EXPECT_EQ(result.results[0]["reason"], "receipt_verification_error_retryable");
    EXPECT_TRUE(result.errors.isEmpty());
}

// In contrast to a reply with a failed status, an error envelope goes to onError. Its message is
// looked up among the receipt's own rows, and one without a row stays as sent.
TEST_F(StoreModelTest, AReceiptErrorIsTranslatedWhenItsMessageIsKnown)
{
    struct Case {
        const char* name;
        bool busy;
        std::optional<Json> outcome;
        const char* message;
    };
    // "invalid bill" has a row for receipts and is translated; "found duplicate coupon" has one
    // only for the Payment kind.
    const Case cases[] = {
        {"busy", true, std::nullopt, "[payment_gateway_busy]"},
        {"a known message", false, Json{{"error", {{"message", "invalid bill"}, {"reason", "x"}}}},
         "[payment_gateway_error]"},
        {"a coupon message is the receipt's own", false,
         Json{{"error", {{"message", "found duplicate coupon"}, {"reason", "x"}}}}, "found duplicate coupon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endpoints().setBusy(c.busy);
        // Written in each case, with nullopt for the busy one, so no outcome is left over from
        // another row.
        endpoints().setReceiptOutcome(c.outcome);
        std::vector<QString> kinds;
        // Calls the model directly because the test needs the exception itself: the type is
        // recorded along with the message.
        auto paying = m_model->pay(
            NavigationContext(),
            [&kinds](std::exception_ptr error) {
                // An exception_ptr shows its type only when rethrown, so the callback throws it
                // again and catches it at once.
                try {
                    std::rethrow_exception(error);
                } catch (const ApiException& e) {
                    kinds.push_back(QStringLiteral("ApiException:") + e.message());
                } catch (...) {
                    kinds.push_back(QStringLiteral("other"));
                }
            },
            QStringLiteral("appstore"), Json{{"verificationData", "receipt"}}, [](const Json&) {});
        EXPECT_EQ(runTask(std::move(paying), 15s), CallOutcome::Ran);
        EXPECT_EQ(kinds, std::vector<QString>{QStringLiteral("ApiException:") + QString::fromUtf8(c.message)});
    }
}

TEST_F(StoreModelTest, OnlyExactlyAnEndedSessionsMessageEndsTheSession)
{
    // Ending a session needs a mounted page for its dialog; the test after this one covers the
    // case without it.
    mountHomePage();
    struct Case {
        const char* message;
        bool endsSession;
    };
    // The first message only begins with the ending one and must be treated as an ordinary error.
    // It comes first so that the dialog flag is still unset when it is checked.
    const Case cases[] = {
        {"invalid token for this device", false},
        {"invalid token", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Signs in for each case, so that both start from a valid session.
        h.signInAs(kRegularToken, kRegularUid);
        endpoints().setReceiptOutcome(Json{{"error", {{"message", c.message}, {"reason", "x"}}}});
        const PayResult result = pay(QStringLiteral("appstore"), Json{{"verificationData", "receipt"}});
        EXPECT_TRUE(result.results.empty());
        EXPECT_EQ(h.model().invalidSessionDialogShown(), c.endsSession);
        // An ended session is handled by the account, so onError stays silent; the other message
        // reaches it unchanged.
        EXPECT_EQ(result.errors, c.endsSession ? QStringList() : QStringList{QString::fromUtf8(c.message)});
    }
}

TEST_F(StoreModelTest, AnEndedSessionWithoutAMountedPageGoesNowhere)
{
    // Detaching the root leaves the navigator key without a page, which is the state the payment
    // finds when its reply arrives.
    rootNavigatorKey().detach(&root());
    endpoints().setReceiptOutcome(Json{{"error", {{"message", "invalid token"}, {"reason", "x"}}}});
    const PayResult result = pay(QStringLiteral("appstore"), Json{{"verificationData", "receipt"}});
    // The payment counts as run, since the request was made, even though neither callback is
    // called.
    EXPECT_EQ(result.outcome, CallOutcome::Ran);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_TRUE(result.results.empty());
    EXPECT_FALSE(h.model().invalidSessionDialogShown());
    // The quiet way out must clear the busy flag as well, or the store would take no further
    // payments.
    EXPECT_FALSE(m_model->payBusy());
}

TEST_F(StoreModelTest, AFailureWithoutAMessageGivesTheUnexpectedErrorText)
{
    QStringList errors;
    int results = 0;
    auto paying = m_model->pay(
        NavigationContext(), [&errors](std::exception_ptr error) { errors << messageOf(error); },
        QStringLiteral("creditcard"), order("101"), [&results](const Json&) {
            // Counted before the throw, so the test sees that the payment itself succeeded and the
            // fault came from the caller's callback.
            ++results;
            throw std::logic_error("a caller's fault");
        });
    // The exception does not leave the payment: it is caught and handed to onError, and the
    // outcome is still Ran.
    EXPECT_EQ(runTask(std::move(paying), 15s), CallOutcome::Ran);
    EXPECT_EQ(results, 1);
    // A logic_error is not an ApiException, so its own text is not shown; the caller gets the
    // general translated message.
    EXPECT_EQ(errors, QStringList{"[unexpected_error]"});
    EXPECT_FALSE(m_model->payBusy());
}

// Two reasons keep a payment from running: another one under way, and no account model. Both
// answer NotRun and send nothing.
TEST_F(StoreModelTest, APaymentThatCannotRunSaysSoAndCallsNothing)
{
    int calls = 0;
    // Takes any arguments, so the same counter serves as onError and as onResult.
    const auto count = [&calls](auto&&...) { ++calls; };
    auto first = m_model->pay(NavigationContext(), count, QStringLiteral("creditcard"), order("101"), count);
    // The flag is set by the call itself, before the task is run to its end, which is what lets
    // the second call see it.
    EXPECT_TRUE(m_model->payBusy());
    auto second = m_model->pay(NavigationContext(), count, QStringLiteral("creditcard"), order("101"), count);
    // Run first on purpose: the refused payment ends while the other is still open and must not
    // clear its busy flag or call anything.
    EXPECT_EQ(runTask(std::move(second), 15s), CallOutcome::NotRun);
    EXPECT_EQ(runTask(std::move(first), 15s), CallOutcome::Ran);
    // One call in total, from the first payment.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bookedOrders().size(), 1u);

    // Without an account model nothing is sent, and the next payment can run.
    makeModel(false);
    EXPECT_EQ(pay(QStringLiteral("creditcard"), order("101")).outcome, CallOutcome::NotRun);
    // A payment refused for the missing account must not leave the flag set.
    EXPECT_FALSE(m_model->payBusy());
    // Still the single order from the first payment.
    EXPECT_EQ(bookedOrders().size(), 1u);
}

} // namespace
} // namespace velmor::app::testing
