/*
 * Builds the page for a route name. buildRoutePage calls buildPage, which takes the arguments from
 * routeArguments, converts them through ArgumentReader into the page's own struct and calls the
 * function stored for that page in routePageBuilders. Arguments come either from the extra map or
 * from the query, never from a mix, and only the query is stripped of keys reserved to the app.
 * The builders must be filled in before their pages are opened, because an empty one ends in the
 * not-found page.
 */
#include "app/shell/router/route_table.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/number_parse.h"
#include "app/shell/router/not_found_page.h"
#include "app/shell/router/route_extra_codec.h"
#include "app/shell/router/shell_seams.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::app {

namespace {

// Raised for an unknown name as well as for a page whose builder is empty; buildRoutePage catches
// it, so it does not leave this file.
class PageNotBuilt : public std::runtime_error {
public:
    explicit PageNotBuilt(const QString& name)
        : std::runtime_error("no page is built for the route " + toUtf8String(name))
    {
    }
};

// Reads one navigation's arguments with the table's conversions; a key that is absent,
// or whose value is null, gives none unless a default is stated.
class ArgumentReader {
public:
    explicit ArgumentReader(const RouteArguments& arguments)
        : m_arguments(arguments)
    {
    }

    // Treats a stored null like an absent key, so the readers below need a single test. The
    // pointer leads into the arguments and lives as long as they do.
    [[nodiscard]] const RouteValue* value(const QString& key) const
    {
        const auto* found = m_arguments.values.find(key);
        return found && !found->isNull() ? found : nullptr;
    }

    // Values of other types are accepted through their text form, so an argument reads the same
    // whether the app passed a number or a link passed text.
    [[nodiscard]] std::optional<QString> text(const QString& key) const
    {
        const auto* found = value(key);
        return found ? std::optional<QString>(routeTextForm(*found)) : std::nullopt;
    }

    [[nodiscard]] QString text(const QString& key, const QString& fallback) const
    {
        return text(key).value_or(fallback);
    }

    [[nodiscard]] bool truth(const QString& key) const { return isTruthy(text(key)); }

    // Keeps "not given" apart from false, so that the page's builder can choose its own default.
    [[nodiscard]] std::optional<bool> truthIfPresent(const QString& key) const
    {
        const auto raw = text(key);
        return raw ? std::optional<bool>(isTruthy(raw)) : std::nullopt;
    }

    // Goes through the text form, so the number 3 and the text "3" are read alike; text that does
    // not parse gives none, not zero.
    [[nodiscard]] std::optional<qint64> wholeNumber(const QString& key) const
    {
        const auto raw = text(key);
        return raw ? parseInteger(*raw) : std::nullopt;
    }

    // Keeps only the ASCII digits: "12-34 x5" gives "12345". A text without digits gives an empty
    // text, whereas an absent key gives none.
    [[nodiscard]] std::optional<QString> digits(const QString& key) const
    {
        const auto raw = text(key);
        if (!raw)
            return std::nullopt;
        QString kept;
        for (const QChar c : *raw) {
            if (c >= u'0' && c <= u'9')
                kept.append(c);
        }
        return kept;
    }

    [[nodiscard]] std::optional<RouteObject> object(const QString& key, const QString& kind) const
    {
        const auto* found = value(key);
        const auto* held = found ? found->objectValue() : nullptr;
        if (!held)
            return std::nullopt;
        // The object's kind must be registered under exactly this name; an object of another kind,
        // or a plain map, gives none and no error.
        const auto* known = routeObjectKindOf(*held);
        return known && known->name == kind ? std::optional<RouteObject>(*held) : std::nullopt;
    }

    // Sig must be the signature the callback was stored with. Otherwise the result is an empty
    // function, and calling that throws, so it has to be tested first.
    template<class Sig>
    [[nodiscard]] std::function<Sig> callback(const QString& key) const
    {
        const auto* found = value(key);
        const auto* held = found ? found->callbackAs<Sig>() : nullptr;
        return held ? *held : std::function<Sig>();
    }

    // Unlike value(), this keeps the entries that are null.
    [[nodiscard]] Json wholeMap() const { return RouteValue(m_arguments.values).toPlainJson(); }

private:
    // A reference, not a copy: the arguments must outlive the reader, which is why buildPage
    // declares them first.
    const RouteArguments& m_arguments;
};

// An unlisted type is replaced, not rejected: "reset" gives "register", so the page sees one of
// two values only.
QString signUpType(const ArgumentReader& args)
{
    const QString type = args.text(QStringLiteral("type"), QStringLiteral("register"));
    return type == QLatin1String("register") || type == QLatin1String("pass_set") ? type : QStringLiteral("register");
}

std::optional<PhoneNumber> phoneArgument(const ArgumentReader& args)
{
    // An in-app caller can pass a ready PhoneNumber object. Failing that, the number is read from
    // the argument map as a whole, the only form a link's flat query can offer.
    if (const auto* found = args.value(QStringLiteral("phone"))) {
        if (const auto* phone = found->objectAs<PhoneNumber>())
            return *phone;
    }
    return PhoneNumber::fromJson(args.wholeMap());
}

RouteValue textOrNull(const std::optional<QString>& text)
{
    return text ? RouteValue(*text) : RouteValue();
}

// Merges two sources, the flat arguments and an optional "payment" map. With payment {oid: "7",
// amount: "5"} and the flat arguments amount "9" and mode "qrcode", the result is {oid: "7",
// amount: "9"}: the flat amount wins, and mode is not added because the map has no such key. The
// qrcode flag still becomes true.
PaymentPendingRouteArgs paymentPendingArguments(const ArgumentReader& args)
{
    RouteMap fields;
    for (const char* key : {"oid", "method", "amount", "expire", "mode"})
        fields.insertOrAssign(QString::fromLatin1(key), textOrNull(args.text(QString::fromLatin1(key))));
    auto payurl = args.text(QStringLiteral("payurl"));
    // "url" is a second name for "payurl", read only when the first is absent.
    if (!payurl)
        payurl = args.text(QStringLiteral("url"));
    fields.insertOrAssign(QStringLiteral("payurl"), textOrNull(payurl));

    PaymentPendingRouteArgs result;
    const auto* payment = args.value(QStringLiteral("payment"));
    if (payment && payment->map()) {
        result.payment = *payment->map();
        for (const auto& [key, field] : fields.entries()) {
            if (!field.isNull() && result.payment.contains(key))
                result.payment.insertOrAssign(key, field);
        }
    } else {
        // Without a payment map all six keys are present, with null for those not given.
        result.payment = fields;
    }
    // Looked up in the flat fields, so a mode found only inside the payment map does not set the
    // flag.
    const auto* mode = fields.find(QStringLiteral("mode"));
    const bool qrMode = mode && mode->text() && mode->text()->toLower() == QLatin1String("qrcode");
    result.qrcode = args.truth(QStringLiteral("qrcode")) || qrMode;
    result.fromOid = args.text(QStringLiteral("fromOid"));
    result.currentOrder = args.object(QStringLiteral("currentOrder"), QStringLiteral("Access"));
    result.upgradeOrder = args.object(QStringLiteral("upgradeOrder"), QStringLiteral("Access"));
    return result;
}

// Runs apart from the page, which waits on the same completer. The parameters are taken by value
// because the coroutine can outlive the call that started it.
QCoro::Task<void> resolveLogoPath(Completer<QString> target, QString pattern)
{
    try {
        auto resolving = shellSeams().appIconAssetPath(std::move(pattern));
        QString path = co_await std::move(resolving);
        target.complete(std::move(path));
    } catch (...) {
        // Passed on to the completer, so whoever waits for the path gets the error instead of
        // waiting forever.
        target.fail(std::current_exception());
    }
}

// Checks a builder just before use and hands back the same reference, so the check and the call
// fit in one expression; the name serves the error message only.
template<class Builder>
const Builder& required(const Builder& builder, const QString& name)
{
    if (!builder)
        throw PageNotBuilt(name);
    return builder;
}

// Each branch fills one page's argument struct and returns. The names are distinct, so the order
// of the tests does not matter. A new page needs a branch here as well as a builder, or its name
// reaches the throw at the end.
RoutePage buildPage(const QString& name, const NavigationContext& context, const RouterState& state)
{
    const RouteArguments arguments = routeArguments(state);
    const ArgumentReader args(arguments);
    const auto& builders = routePageBuilders();
    // Serves the pages without arguments; it captures by reference and is only called within this
    // function.
    const auto plain = [&](const PlainPageBuilder& builder) { return required(builder, name)(context); };

    if (name == QLatin1String("init"))
        return plain(builders.init);
    if (name == QLatin1String("home"))
        return plain(builders.home);
    if (name == QLatin1String("login")) {
        LoginRouteArgs a;
        a.name = args.text(QStringLiteral("name"));
        // Both are in-app-only arguments: no link can plant a password shown as restored.
        a.password = args.text(QStringLiteral("password"));
        // `prev` falls back to the page's own name here and in the two sign-up branches below, so
        // those builders get a text even when nothing was passed.
        a.prev = args.text(QStringLiteral("prev"), QStringLiteral("login"));
        return required(builders.login, name)(context, std::move(a));
    }
    if (name == QLatin1String("code")) {
        CodeRouteArgs a;
        a.type = signUpType(args);
        a.name = args.text(QStringLiteral("name"), QString());
        a.prev = args.text(QStringLiteral("prev"), QStringLiteral("code"));
        a.phone = phoneArgument(args);
        return required(builders.code, name)(context, std::move(a));
    }
    if (name == QLatin1String("register")) {
        CompletionRouteArgs a;
        a.type = signUpType(args);
        a.accType = args.text(QStringLiteral("accType"));
        // An account type outside these three becomes none, so the builder never gets an unknown
        // one.
        if (a.accType && *a.accType != QLatin1String("email") && *a.accType != QLatin1String("phone")
            && *a.accType != QLatin1String("username"))
            a.accType.reset();
        a.name = args.text(QStringLiteral("name"), QString());
        a.username = args.text(QStringLiteral("username"), QString());
        a.prev = args.text(QStringLiteral("prev"), QStringLiteral("register"));
        a.phone = phoneArgument(args);
        // Separators in a pasted code are dropped: "123 456" gives "123456".
        a.code = args.digits(QStringLiteral("code"));
        a.referral = args.text(QStringLiteral("referral"));
        a.sub = args.truthIfPresent(QStringLiteral("sub"));
        return required(builders.completion, name)(context, std::move(a));
    }
    if (name == QLatin1String("nodes")) {
        NodesRouteArgs a;
        a.type = args.text(QStringLiteral("type"));
        // "regular" opens tab 1 and "vip" tab 2; no type, or any other, opens tab 0. The type
        // itself is still passed on unchanged.
        a.initialTab = a.type == QLatin1String("regular") ? 1 : a.type == QLatin1String("vip") ? 2 : 0;
        return required(builders.nodes, name)(context, std::move(a));
    }
    if (name == QLatin1String("menu"))
        return plain(builders.menu);
    if (name == QLatin1String("account"))
        return plain(builders.account);
    if (name == QLatin1String("accountManage"))
        return plain(builders.accountManage);
    if (name == QLatin1String("store")) {
        StoreRouteArgs a;
        a.type = args.text(QStringLiteral("type"));
        a.coupon = args.text(QStringLiteral("coupon"));
        a.showIAP = args.truthIfPresent(QStringLiteral("showIAP"));
        a.id = args.text(QStringLiteral("id"));
        a.pid = args.text(QStringLiteral("pid"));
        a.devices = args.wholeNumber(QStringLiteral("devices"));
        return required(builders.store, name)(context, std::move(a));
    }
    if (name == QLatin1String("paymentPending"))
        return required(builders.paymentPending, name)(context, paymentPendingArguments(args));
    if (name == QLatin1String("paymentStatus")) {
        PaymentStatusRouteArgs a;
        a.status = args.text(QStringLiteral("status"));
        a.link = args.text(QStringLiteral("link"));
        if (!a.link)
            a.link = args.text(QStringLiteral("url"));
        a.success = args.truthIfPresent(QStringLiteral("success"));
        return required(builders.paymentStatus, name)(context, std::move(a));
    }
    if (name == QLatin1String("redeem")) {
        CouponCenterRouteArgs a;
        // "redeem" has no builder of its own: it is the coupon centre opened on tab 1, whatever
        // tab the arguments name.
        a.tab = 1;
        a.code = args.text(QStringLiteral("code"));
        return required(builders.couponCenter, name)(context, std::move(a));
    }
    if (name == QLatin1String("couponCenter")) {
        CouponCenterRouteArgs a;
        // A missing or unparsable tab gives 0. Other integers are passed on without a range check,
        // so the builder gets whatever number was given.
        a.tab = args.wholeNumber(QStringLiteral("tab")).value_or(0);
        a.code = args.text(QStringLiteral("code"));
        return required(builders.couponCenter, name)(context, std::move(a));
    }
    if (name == QLatin1String("share"))
        return required(builders.share, name)(context, ShareRouteArgs{args.text(QStringLiteral("scrollTo"))});
    if (name == QLatin1String("shareHistory"))
        return plain(builders.shareHistory);
    if (name == QLatin1String("agentPage"))
        return required(builders.agentPage, name)(context,
                                                  AgentRouteArgs{args.callback<void(QString)>(QStringLiteral("onBack"))});
    if (name == QLatin1String("giftCode")) {
        GiftCodeRouteArgs a;
        a.card = args.object(QStringLiteral("card"), QStringLiteral("StoreCredit"));
        // A card object handed over in the app comes first. Otherwise a truthy "custom" builds one
        // from the flat arguments; this throws when "StoreCredit" is not registered, and the user
        // then sees the not-found page.
        if (!a.card && args.truth(QStringLiteral("custom")))
            a.card = routeObjectFromJson(QStringLiteral("StoreCredit"), args.wholeMap());
        a.cardNo = args.text(QStringLiteral("card_no"));
        a.giftLink = args.text(QStringLiteral("gift_link"));
        return required(builders.giftCode, name)(context, std::move(a));
    }
    if (name == QLatin1String("sharePoster")) {
        SharePosterRouteArgs a{args.text(QStringLiteral("uid")), args.text(QStringLiteral("referral_link"))};
        return required(builders.sharePoster, name)(context, std::move(a));
    }
    if (name == QLatin1String("refer"))
        return plain(builders.refer);
    if (name == QLatin1String("contact"))
        return plain(builders.contact);
    if (name == QLatin1String("helpMenu"))
        return plain(builders.helpMenu);
    if (name == QLatin1String("faq")) {
        FaqRouteArgs a{args.text(QStringLiteral("title")), args.truth(QStringLiteral("contain"))};
        return required(builders.faq, name)(context, std::move(a));
    }
    if (name == QLatin1String("topSites"))
        return required(builders.topSites, name)(context, TopSitesRouteArgs{});
    if (name == QLatin1String("planUpgrade")) {
        PlanUpgradeRouteArgs a;
        a.pid = args.text(QStringLiteral("pid"));
        const auto* devices = args.value(QStringLiteral("devices"));
        // A value already held as an integer is taken directly; anything else is parsed from its
        // text form, so 3 and "3" both give 3.
        a.devices = devices && devices->integer() ? std::optional<qint64>(*devices->integer())
                                                  : args.wholeNumber(QStringLiteral("devices"));
        return required(builders.planUpgrade, name)(context, std::move(a));
    }
    if (name == QLatin1String("setting"))
        return plain(builders.setting);
    if (name == QLatin1String("routingMode"))
        return plain(builders.routingMode);
    if (name == QLatin1String("languages"))
        return plain(builders.languages);
    if (name == QLatin1String("country"))
        return plain(builders.country);
    if (name == QLatin1String("unbind")) {
        DevicesRouteArgs a;
        if (const auto* tokens = args.value(QStringLiteral("tokens")); tokens && tokens->list()) {
            std::vector<Json> maps;
            // All or nothing: with [map, map, "x"] the loop stops at the text and the tokens stay
            // unset, so no partial list is passed on. An empty list counts as valid and is passed
            // on empty.
            bool allMaps = true;
            for (const auto& token : *tokens->list()) {
                if (!token.isMap()) {
                    allMaps = false;
                    break;
                }
                maps.push_back(token.toPlainJson());
            }
            if (allMaps)
                a.tokens = std::move(maps);
        }
        a.login = args.callback<QCoro::Task<void>(std::optional<QString>)>(QStringLiteral("login"));
        return required(builders.unbind, name)(context, std::move(a));
    }
    if (name == QLatin1String("about")) {
        // Checked before the lookup is spawned, so a missing builder does not leave a coroutine
        // running for a page that will not exist.
        const auto& builder = required(builders.about, name);
        AboutRouteArgs a;
        // The lookup fills the completer the page is given, so the page can be built before the
        // path is known. The braces in the pattern are left for the seam to resolve.
        spawn(resolveLogoPath(a.logoPath, QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png")));
        return builder(context, std::move(a));
    }
    if (name == QLatin1String("webPage"))
        return required(builders.webPage, name)(context, WebPageRouteArgs{args.text(QStringLiteral("initUrl"), QString())});
    if (name == QLatin1String("myPlans"))
        return plain(builders.myPlans);
    if (name == QLatin1String("accountMenu"))
        return plain(builders.accountMenu);
    if (name == QLatin1String("recoverUsername")) {
        RecoverUsernameRouteArgs a{args.callback<void(QString)>(QStringLiteral("setRecoveredCred"))};
        return required(builders.recoverUsername, name)(context, std::move(a));
    }
    if (name == QLatin1String("inAppMessage"))
        return plain(builders.inAppMessage);
    // Reached only by names without a branch above.
    throw PageNotBuilt(name);
}

} // namespace

// A marker, not an argument map. routeArguments compares against this exact value, so adding an
// entry here changes what it recognises.
RouteValue startGatePass()
{
    return RouteValue(RouteMap{{QStringLiteral("initialized"), true}});
}

RouteMap queryArguments(const std::optional<QString>& route, const Json& queryParameters)
{
    RouteMap values;
    // A query that is not a JSON object gives no arguments.
    if (!queryParameters.is_object())
        return values;
    for (const auto& [key, value] : queryParameters.items()) {
        // An entry without a route blocks its key on every page; one with a route blocks it on
        // that page only. When the state has no route name, only the entries without a route
        // apply.
        const bool inAppOnly =
            std::any_of(kInAppOnlyRouteArguments.begin(), kInAppOnlyRouteArguments.end(),
                        [&key = key, &route](const InAppOnlyArgument& argument) {
                            return key == argument.key
                                   && (!argument.route || (route && *route == QLatin1String(argument.route)));
                        });
        if (!inAppOnly)
            values.insertOrAssign(toQString(key), RouteValue::fromJson(value));
    }
    return values;
}

RouteArguments routeArguments(const RouterState& state)
{
    RouteArguments arguments;
    const auto* map = state.extra.map();
    // The start marker is skipped so that the query of a link that came through the gate is still
    // read. Any other map counts in full, even an empty one, and then the query is ignored.
    if (map && !(state.extra == startGatePass())) {
        arguments.values = *map;
        // Records that the values came from the app's extra and so were not filtered.
        arguments.fromExtra = true;
        return arguments;
    }
    arguments.values = queryArguments(state.name, state.queryParameters);
    return arguments;
}

// One shared, writable set for the whole process, created empty on first use. It has no lock, so
// it must not be changed while a page is being built on another thread.
RoutePageBuilders& routePageBuilders()
{
    static RoutePageBuilders builders;
    return builders;
}

void resetRoutePageBuilders()
{
    // Assigned in place, so references obtained earlier stay valid but now see empty builders.
    routePageBuilders() = RoutePageBuilders{};
}

RoutePage buildRoutePage(const QString& name, const NavigationContext& context, const RouterState& state)
{
    try {
        // Only errors thrown during this call are caught. Work that a branch spawned reports later
        // by its own path, as the logo lookup does through its completer.
        return buildPage(name, context, state);
    } catch (...) {
        // A page not built yet, or arguments its builder rejects, show the not-found page.
        return buildNotFoundPage(context);
    }
}

} // namespace velmor::app
