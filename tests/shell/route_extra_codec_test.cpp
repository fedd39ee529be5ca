/*
 * Checks the codec that turns a route's extra value into plain data and back. Encoding removes
 * callbacks, turns sets into lists and writes objects of known kinds as maps tagged with "__type";
 * decoding rebuilds an object from a map with a known tag. Other kinds join through
 * registerRouteObjectKind, which needs a name, a writer and a reader, and which must run before a
 * value of that kind is encoded. Several tests compare the plain JSON as well as the values,
 * because that is the form in which the extra can be stored.
 */
#include "app/foundation/models/phone_number.h"
#include "app/shell/router/route_extra_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmor::app {
namespace {

// A store-owned kind stands in for the records the store registers later.
struct Voucher {
    QString number;
    qint64 value = 0;
    friend bool operator==(const Voucher&, const Voucher&) = default;
};

// Registers the writer and reader for Voucher. The name given here becomes the "__type" tag, which
// the codec adds itself, so the writer leaves it out.
void registerVoucherKind(const QString& name)
{
    registerRouteObjectKind<Voucher>(
        name,
        [](const Voucher& v) {
            Json map = Json::object();
            map["number"] = toUtf8String(v.number);
            map["value"] = v.value;
            return map;
        },
        [](const Json& map) {
            // Looks for the key before reading it, since indexing a constant map with an absent
            // key is undefined. A missing number is an error, but a missing value falls back to 0.
            if (!map.contains("number") || !map["number"].is_string())
                throw std::invalid_argument("voucher without number");
            return Voucher{toQString(map["number"].get<std::string>()), map.value("value", qint64{0})};
        });
}

const PhoneNumber kPhone{QStringLiteral("+4915112345678"), QStringLiteral("+49"), QStringLiteral("DE")};

// Builds the value from JSON text, so decoding starts from plain data and not from the output of
// the encoder.
RouteValue tagged(const char* json)
{
    return RouteValue::fromJson(Json::parse(json));
}

TEST(RouteExtraCodec, DropsCallbacksFromMapsAndNullsThemInLists)
{
    const RouteValue extra = RouteMap{{QStringLiteral("login"), RouteValue::callback<void()>([] {})},
                                      {QStringLiteral("name"), QStringLiteral("amy")}};
    EXPECT_EQ(encodeRouteExtra(extra), (RouteValue(RouteMap{{QStringLiteral("name"), QStringLiteral("amy")}})));

    // In a list the callback leaves a null behind, so "x" keeps its index 2. A map entry has no
    // position to keep and is removed with its key.
    const RouteValue list = RouteList{1, RouteValue::callback<void(QString)>([](QString) {}), QStringLiteral("x")};
    EXPECT_EQ(encodeRouteExtra(list), (RouteValue(RouteList{1, RouteValue(), QStringLiteral("x")})));
    EXPECT_TRUE(encodeRouteExtra(RouteValue::callback<void()>([] {})).isNull());
}

TEST(RouteExtraCodec, TagsPhoneNumbersAtAnyDepthAndReadsThemBack)
{
    const RouteValue extra =
        RouteMap{{QStringLiteral("outer"), RouteList{QStringLiteral("a"), RouteList{RouteValue::object(kPhone)}}},
                 {QStringLiteral("n"), 3}};
    const RouteValue encoded = encodeRouteExtra(extra);
    EXPECT_EQ(encoded.toPlainJson(), Json::parse(R"({"outer":["a",[{"__type":"PhoneNumber",)"
                                                 R"("phoneNumber":"+4915112345678","dialCode":"+49","isoCode":"DE"}]],"n":3})"));
    EXPECT_EQ(decodeRouteExtra(encoded), extra);

    // Goes through plain JSON once more, which proves that the encoded form holds nothing that
    // JSON would lose.
    const RouteValue back = decodeRouteExtra(RouteValue::fromJson(encoded.toPlainJson()));
    // Follows the nesting of the extra: "outer", its second element, and the only element of that
    // inner list.
    const auto* phone = back.find(QStringLiteral("outer"))->list()->at(1).list()->at(0).objectAs<PhoneNumber>();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(*phone, kPhone);
}

TEST(RouteExtraCodec, PhoneNumberWithMissingPartsKeepsThemMissing)
{
    // The absent dial and country codes come back as empty optionals, not as empty texts.
    const RouteValue decoded = decodeRouteExtra(tagged(R"({"__type":"PhoneNumber","phoneNumber":"123"})"));
    const auto* phone = decoded.objectAs<PhoneNumber>();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->phoneNumber, QStringLiteral("123"));
    EXPECT_FALSE(phone->dialCode.has_value());
    EXPECT_FALSE(phone->isoCode.has_value());
}

TEST(RouteExtraCodec, RegisteredKindsRoundTripAndPutTheirTagFirst)
{
    // Without this, the voucher would pass through encoding unchanged, like the unregistered
    // object in the last test.
    registerVoucherKind(QStringLiteral("StoreCredit"));
    const Voucher voucher{QStringLiteral("GC-1"), 50};
    const RouteValue extra = RouteMap{{QStringLiteral("card"), RouteValue::object(voucher)}};
    const RouteValue encoded = encodeRouteExtra(extra);
    // Compares the dumped text because the order of the keys matters here, and comparing JSON
    // values might not show it.
    EXPECT_EQ(encoded.toPlainJson().dump(), R"({"card":{"__type":"StoreCredit","number":"GC-1","value":50}})");
    const RouteValue decoded = decodeRouteExtra(encoded);
    ASSERT_NE(decoded.find(QStringLiteral("card"))->objectAs<Voucher>(), nullptr);
    EXPECT_EQ(*decoded.find(QStringLiteral("card"))->objectAs<Voucher>(), voucher);
    // A new object, not the one that was encoded.
    EXPECT_NE(decoded.find(QStringLiteral("card"))->objectAs<Voucher>(), extra.find(QStringLiteral("card"))->objectAs<Voucher>());

    // The reader's exception is passed on to the caller of decodeRouteExtra, which must be ready
    // for it.
    EXPECT_THROW((void)decodeRouteExtra(tagged(R"({"__type":"StoreCredit","value":1})")), std::invalid_argument);
}

TEST(RouteExtraCodec, UnknownTagsAndPlainValuesPassThrough)
{
    // Neither the outer nor the inner tag belongs to a known kind, so the maps keep their tags and
    // stay maps.
    const RouteValue other = tagged(R"({"__type":"Coupon","code":"X","inner":{"__type":"Nope"}})");
    const RouteValue decoded = decodeRouteExtra(other);
    ASSERT_TRUE(decoded.isMap());
    EXPECT_EQ(decoded, other);
    EXPECT_EQ(*decoded.find(QStringLiteral("__type"))->text(), QStringLiteral("Coupon"));

    // Plain values must come through both directions unchanged, null included.
    for (const RouteValue& plain : {RouteValue(), RouteValue(QStringLiteral("text")), RouteValue(7), RouteValue(2.5),
                                    RouteValue(true)}) {
        EXPECT_EQ(decodeRouteExtra(plain), plain);
        EXPECT_EQ(encodeRouteExtra(plain), plain);
    }
    // A tag that is no text is no tag.
    const RouteValue numericTag = tagged(R"({"__type":1})");
    EXPECT_EQ(decodeRouteExtra(numericTag), numericTag);
}

TEST(RouteExtraCodec, SetsComeBackAsListsAndUnknownObjectsStayAsTheyAre)
{
    const RouteValue set = RouteSet{{RouteValue(1), RouteValue(2)}};
    // A plain list has no mark of having been a set, so decoding cannot restore one.
    EXPECT_EQ(encodeRouteExtra(set), (RouteValue(RouteList{1, 2})));

    struct Unregistered {
        int x = 0;
    };
    // A type without a registered kind has no writer, so the encoder hands back the object itself.
    const RouteValue object = RouteValue::object(Unregistered{4});
    EXPECT_EQ(encodeRouteExtra(object), object);
}

} // namespace
} // namespace velmor::app
