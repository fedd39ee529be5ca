/*
 * Checks that secrets are taken out of log output at three levels: judging from a name alone
 * whether its value is secret, rewriting pairs and bearer credentials in free text, and replacing
 * members of a JSON tree. In text and JSON alike the marker <redacted> takes the place of the
 * value, while the name and what surrounds it stay readable. The tests share no state, so they can
 * run in any order.
 */
#include "app/foundation/telemetry/log_redaction.h"

#include <gtest/gtest.h>

using namespace velmor::app;

TEST(LogRedaction, KnowsWhichNamesCarrySecrets)
{
    // The secret word may stand alone or as one part of a snake_case, camelCase or dashed name, in
    // any letter case: "token", "refreshToken" and "client-secret" all count.
    const char* secret[] = {"token", "Token", "device_token", "refreshToken", "password", "new_password", "passwd",
                            "pwd", "secret", "client-secret", "code", "sms_code", "verifyCode", "gift_code",
                            "key", "appKey", "api_key", "private_key", "receipt", "receipt-data", "wallet",
                            "wallet_address", "usdt_wallet_address", "address", "body", "requestBody", "sign", "signature",
                            "Authorization", "Cookie", "captcha", "verificationData",
                            "verification_data"};
    // Near misses that must stay readable. "monkeys" and "design" contain "key" and "sign" only as
    // letters inside a longer word, and names such as "error_code" and "country_code" are plain
    // although "sms_code" and a bare "code" are secret.
    const char* plain[] = {"error_code", "status_code", "country_code", "countryCode", "lang_code", "dial_code",
                           "iso_code", "uid", "name", "email", "message", "reason", "raw", "host", "ip", "url",
                           "design", "monkeys", "status", "data", ""};
    for (const char* name : secret)
        EXPECT_TRUE(isSecretName(QString::fromLatin1(name))) << name;
    for (const char* name : plain)
        EXPECT_FALSE(isSecretName(QString::fromLatin1(name))) << name;
}

TEST(LogRedaction, ReplacesTheValuesOfSecretPairsInText)
{
    // The value must be consumed to its real end: an escaped quote does not close hun\"ter2, a "}"
    // inside a string does not close the body, and an unterminated string runs to the end of the
    // text. Without a separator ("password is wrong") or a value ("token:") nothing changes.
    // "Authorization: Bearer ..." gives two markers, one for each word after the colon.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"token=abc123&lang=en", "token=<redacted>&lang=en"},
        {"https://h.example/p?uid=1&token=abc#x", "https://h.example/p?uid=1&token=<redacted>#x"},
        {"{\"password\": \"hun\\\"ter2\", \"error_code\": \"7408\"}",
         "{\"password\": \"<redacted>\", \"error_code\": \"7408\"}"},
        {"'sms_code': '123456', 'phone': '+1'", "'sms_code': '<redacted>', 'phone': '+1'"},
        {"user.token = xyz; next", "user.token = <redacted>; next"},
        {"body: {\"a\": {\"b\": [1, \"}\"]}} tail", "body: <redacted> tail"},
        {"items: [1, 2] receipt: [\"MIIT\", \"x\"] end", "items: [1, 2] receipt: <redacted> end"},
        {"Authorization: Bearer eyJ.abc.def", "Authorization: <redacted> <redacted>"},
        {"sent Bearer abc.def to host", "sent Bearer <redacted> to host"},
        {"wallet_address=TXyz123 amount=5", "wallet_address=<redacted> amount=5"},
        {"lang_code: en, country_code: CN", "lang_code: en, country_code: CN"},
        {"password is wrong", "password is wrong"},
        {"token:", "token:"},
        {"\"token\":\"unterminated", "\"token\":\"<redacted>"},
        {"line one\n\"key\": \"k1\",\n\"name\": \"n\"", "line one\n\"key\": \"<redacted>\",\n\"name\": \"n\""},
        {"名前: 太郎 token=秘密 ok", "名前: 太郎 token=<redacted> ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(LogRedaction, ReplacesKnownSecretValuesAnywhere)
{
    // The second argument lists values to hide wherever they occur, with no name needed beside
    // them; both occurrences go.
    EXPECT_EQ(redactText(QStringLiteral("abcdef-123 in the middle abcdef-123"), {QStringLiteral("abcdef-123")}),
              QStringLiteral("<redacted> in the middle <redacted>"));
    // Values too short to be told from ordinary words are left alone.
    EXPECT_EQ(redactText(QStringLiteral("the end"), {QStringLiteral("the")}), QStringLiteral("the end"));
}

TEST(LogRedaction, ReplacesSecretMembersAtAnyDepth)
{
    // "tokens" holds an array and "body" an object; each is replaced whole by one string, so
    // nothing of its inner shape remains. The walk also enters "user" and the elements of "list".
    const Json in = Json::parse(R"({"uid":"1","token":"t","user":{"password":"p","name":"n","tokens":[1,2]},
                                   "list":[{"sign":"s","ok":true}],"error_code":"7408","body":{"x":1}})");
    const Json out = Json::parse(R"({"uid":"1","token":"<redacted>","user":{"password":"<redacted>","name":"n",
                                    "tokens":"<redacted>"},"list":[{"sign":"<redacted>","ok":true}],
                                    "error_code":"7408","body":"<redacted>"})");
    EXPECT_EQ(redactJson(in), out);
    // Order of members is kept.
    EXPECT_EQ(redactJson(in).begin().key(), "uid");
}
