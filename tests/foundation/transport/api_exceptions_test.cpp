// The two exception types of service failures: their fields, defaults and text forms.
#include "app/foundation/text/placeholders.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/transport_translation.h"

#include <gtest/gtest.h>

#include <map>

namespace velmor::app {
namespace {

// Both exception types are built from JSON maps and compared field by field with what the map
// held. Where a map has no message the text comes from the translator, which is shared by the
// process, so the fixture installs a small table before each test and removes it afterwards. The
// last test does without the fixture and clears the translator itself, to show what a list of keys
// gives when no translator is installed.
class ApiExceptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTransportTranslator([](const QStringList& keys, const PlaceholderValues& args) {
            static const std::map<QString, QString> table{
                {QStringLiteral("error_503"), QStringLiteral("Service busy")},
                {QStringLiteral("error_503_with_code"), QStringLiteral("Service busy ({{code}})")},
            };
            // Keys are tried in the order given and the first one with a text wins. With none
            // known the last key is returned, and an empty list gives an empty text.
            for (const QString& key : keys) {
                if (const auto it = table.find(key); it != table.end())
                    return fillPlaceholders(it->second, {}, args);
            }
            return keys.isEmpty() ? QString() : keys.back();
        });
    }
    void TearDown() override { setTransportTranslator({}); }
};

TEST_F(ApiExceptionsTest, ApiExceptionFromAMap)
{
    struct Case {
        const char* map;
        const char* message;
        std::optional<const char*> reason;
        const char* text;
    };
    // A missing message and a null one both fall back to the translated text, and a null reason
    // counts as none. The arrow appears only when there is a reason. A map that is not an object
    // is treated as one without fields.
    const Case cases[] = {
        {R"({"reason":"invalid token"})", "Service busy", "invalid token", "ApiException: invalid token -> Service busy"},
        {R"({"message":"Wrong password","reason":"bad_password"})", "Wrong password", "bad_password",
         "ApiException: bad_password -> Wrong password"},
        {R"({"message":"Plain"})", "Plain", std::nullopt, "ApiException: Plain"},
        {R"({"message":null,"reason":null})", "Service busy", std::nullopt, "ApiException: Service busy"},
        {R"("not a map")", "Service busy", std::nullopt, "ApiException: Service busy"},
    };
    for (const Case& c : cases) {
        const Json map = Json::parse(c.map);
        const ApiException e = ApiException::fromErrorMap(map);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.map;
        EXPECT_EQ(e.reason(), c.reason ? std::optional<QString>(QString::fromUtf8(*c.reason)) : std::nullopt) << c.map;
        EXPECT_EQ(e.toString(), QString::fromUtf8(c.text)) << c.map;
        // The plain C string must hold the same UTF-8 text as toString().
        EXPECT_STREQ(e.what(), c.text);
        // The map is kept as it was given, even when it is not an object, so callers can still
        // read fields that the exception does not expose.
        EXPECT_EQ(e.error(), map);
    }
}

TEST_F(ApiExceptionsTest, ApiExceptionRefusesFieldsThatAreNoText)
{
    // Null falls back to a default, but a number or an object in a text field is refused with an
    // exception and not converted.
    EXPECT_THROW((void)ApiException::fromErrorMap(Json::parse(R"({"message":5})")), std::invalid_argument);
    EXPECT_THROW((void)ApiException::fromErrorMap(Json::parse(R"({"message":"m","reason":{"a":1}})")),
                 std::invalid_argument);
}

TEST_F(ApiExceptionsTest, ZorvikExceptionFromAMap)
{
    struct Case {
        const char* map;
        const char* message;
        std::optional<const char*> code;
        std::optional<const char*> type;
    };
    // A code may be a number or a string and is text afterwards, so 6004 becomes "6004". A missing
    // message is built from the text that names the code, with "N/A" if there is none: an empty
    // map gives "Service busy (N/A)".
    const Case cases[] = {
        {R"({"message":"Connection timeout","code":6004,"type":"TimeoutException"})", "Connection timeout", "6004",
         "TimeoutException"},
        {R"({"code":"6005"})", "Service busy (6005)", "6005", std::nullopt},
        {R"({})", "Service busy (N/A)", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ZorvikException e(Json::parse(c.map));
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.map;
        EXPECT_EQ(e.code(), c.code ? std::optional<QString>(QString::fromUtf8(*c.code)) : std::nullopt) << c.map;
        EXPECT_EQ(e.type(), c.type ? std::optional<QString>(QString::fromUtf8(*c.type)) : std::nullopt) << c.map;
        // The text form has only the message; code and type have to be read from their own fields.
        EXPECT_EQ(e.toString(), QStringLiteral("ZORVIKException: ") + QString::fromUtf8(c.message));
    }
}

TEST(TransportTranslation, WithoutALanguageModelAListGivesItsLastKey)
{
    setTransportTranslator({});
    // Neither key can be translated, so the last one comes back. The position in the list thus
    // decides the result even without any texts.
    EXPECT_EQ(translateFirst({QStringLiteral("error_9502"), QStringLiteral("error_503_with_code")}),
              QStringLiteral("error_503_with_code"));
    EXPECT_EQ(translateFirst({}), QString());
}

} // namespace
} // namespace velmor::app
