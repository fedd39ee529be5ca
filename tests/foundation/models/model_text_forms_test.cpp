// Text forms of the shared models.
#include "app/foundation/models/model_text_forms.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// The text drops the quotes around keys and strings but keeps the number's JSON type, so 12.0 does
// not shrink to 12. An empty object still prints its braces.
TEST(ModelTextForms, PrefixTheMapTextOfTheJsonForm)
{
    const Json access = Json::parse(R"({"id": 7, "name": "VIP", "price": 12.0, "tags": ["a", "b"]})");
    EXPECT_EQ(accessTextForm(access), QStringLiteral("Order {id: 7, name: VIP, price: 12.0, tags: [a, b]}"));
    EXPECT_EQ(nodeTextForm(Json::parse(R"({"host": "n1", "port": 443})")), QStringLiteral("Node {host: n1, port: 443}"));
    EXPECT_EQ(planTextForm(Json::object()), QStringLiteral("Plan {}"));
    EXPECT_EQ(enumTextForm(u"PlanStyle", u"vip"), QStringLiteral("PlanStyle.vip"));
}

// Values are hidden by their key at any depth shown here, including an object inside a list. A
// null stays null, so the text still tells that no refresh token was present.
TEST(ModelTextForms, AUserNeverPrintsItsSecrets)
{
    const Json session = Json::parse(R"({"uid": "42", "token": "s3cr3t-token", "name": "ann",
        "devices": [{"device_token": "other-secret", "model": "mac"}], "password": "pw", "refreshToken": null})");
    const QString text = userTextForm(session);
    EXPECT_EQ(text, QStringLiteral("User { data: {uid: 42, token: <redacted>, name: ann, devices: [{device_token: "
                                   "<redacted>, model: mac}], password: <redacted>, refreshToken: null}}"));
    // These hold even if the expected layout above is edited later.
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(text.contains(QStringLiteral("other-secret")));
}

} // namespace
} // namespace velmor::app
