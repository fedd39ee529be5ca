// Endpoint choice, request targets, query fields and install-parameter fields.
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// Everything here concerns how a request address is put together: which of two endpoint families
// is used, how host and path are joined, and how fields are written into a query. The choice of
// family can depend on the current host and API version, which are shared by the process, so they
// are reset before and after each test. The other functions work from their arguments alone in
// these tests, and small tables cover their edge cases.
class ApiPathsTest : public ::testing::Test {
protected:
    void SetUp() override { ApiHosts::resetForTesting(); }
    void TearDown() override { ApiHosts::resetForTesting(); }
};

TEST_F(ApiPathsTest, ChooseApiPathPicksTheFamilyOfTheKind)
{
    const QString legacy = QStringLiteral("/light/dispatch/v2?cmd=const");
    const QString current = QStringLiteral("/api/v3/configurations");
    struct Case {
        std::optional<QString> legacy;
        std::optional<QString> current;
        QString kind;
        QString expected;
    };
    // Only the kind "1" asks for the legacy path; the other kinds listed ask for the current one.
    // If the wanted path is absent the other is used, and with neither the result is empty, so the
    // kind is a preference and not a condition.
    const Case cases[] = {
        {legacy, current, QStringLiteral("1"), legacy},
        {legacy, current, QStringLiteral("3"), current},
        {legacy, current, QStringLiteral("get"), current},
        {legacy, current, QStringLiteral("zorvik"), current},
        {std::nullopt, current, QStringLiteral("1"), current},
        {legacy, std::nullopt, QStringLiteral("3"), legacy},
        {std::nullopt, std::nullopt, QStringLiteral("3"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseApiPath(c.legacy, c.current, c.kind), c.expected) << c.kind.toStdString();
}

TEST_F(ApiPathsTest, ChooseApiPathDefaultsToTheCurrentHostsKind)
{
    const QString legacy = QStringLiteral("/api/all/translation");
    const QString current = QStringLiteral("/api/v3/translations");
    // No kind is passed from here on, so it is derived from the shared host state. Straight after
    // the reset a web host leads to the current family.
    ApiHosts::setCurrent(QStringLiteral("https://a.example"));
    EXPECT_EQ(chooseApiPath(legacy, current), current);
    // The host stays the same and only the version changes, which is enough to select the legacy
    // path.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    EXPECT_EQ(chooseApiPath(legacy, current), legacy);
    // A message-transport host speaks the current family whatever the version says.
    ApiHosts::setCurrent(QStringLiteral("tcp://10.0.0.1:9000"));
    // The version is still "1" from above, so the kind must come from the host's scheme before the
    // version is looked at.
    EXPECT_EQ(ApiHosts::apiKind(), QStringLiteral("zorvik"));
    EXPECT_EQ(chooseApiPath(legacy, current), current);
}

TEST_F(ApiPathsTest, RequestTargetPutsTheHostInFrontOrCutsTheGivenOne)
{
    const QString current = QStringLiteral("https://h.example:8443");
    struct Case {
        QString path;
        bool absolute;
        QString host;
        QString base;
        QString targetPath;
    };
    const Case cases[] = {
        {QStringLiteral("api/v3/node/get"), false, {}, current, QStringLiteral("/api/v3/node/get")},
        {QStringLiteral("/api/v3/node/get"), false, {}, current, QStringLiteral("/api/v3/node/get")},
        {QString(), false, {}, current, QString()},
        // Absolute: no host in front, no slash added.
        {QStringLiteral("https://x.example/a"), true, {}, QString(), QStringLiteral("https://x.example/a")},
        {QStringLiteral("https://x.example/api/v3/ping"), true, QStringLiteral("https://x.example"),
         QStringLiteral("https://x.example"), QStringLiteral("/api/v3/ping")},
        // The cut needs the path to be at least as long as the host.
        {QStringLiteral("https://x"), true, QStringLiteral("https://x.example"), QString(), QStringLiteral("https://x")},
    };
    for (const Case& c : cases) {
        // The current host is passed in every row, so the absolute rows also show that it is
        // ignored there.
        const RequestTarget target = requestTarget(c.path, c.absolute, current, c.host);
        EXPECT_EQ(target.base, c.base) << c.path.toStdString();
        EXPECT_EQ(target.path, c.targetPath) << c.path.toStdString();
    }
}

TEST_F(ApiPathsTest, QueryFieldsKeepEveryCharacterInsideItsField)
{
    Json fields = Json::object();
    fields["q"] = "a&admin=1";
    // Names are encoded like values. Left as it is, the equals sign in this one would end the name
    // too early.
    fields["x=y"] = "?#";
    // A floating-point number keeps its fraction, so the field reads "57.0" and not "57".
    fields["n"] = 57.0;
    fields["b"] = true;
    fields["s"] = "a b/\u4e2d";
    // The fields come out in the order they were added. A blank is written as "%20" here, not as
    // the plus sign of the query component encoding.
    EXPECT_EQ(encodeQueryFields(fields),
              QStringLiteral("q=a%26admin%3D1&x%3Dy=%3F%23&n=57.0&b=true&s=a%20b%2F%E4%B8%AD"));
    // The first field is joined with "?" or, if the path already has a query, with "&". Without
    // fields the path gets no separator at all.
    EXPECT_EQ(appendQueryFields(QStringLiteral("/p"), Json{{"a", "1"}}), QStringLiteral("/p?a=1"));
    EXPECT_EQ(appendQueryFields(QStringLiteral("/p?cmd=const"), Json{{"a", "1"}}), QStringLiteral("/p?cmd=const&a=1"));
    EXPECT_EQ(appendQueryFields(QStringLiteral("/p"), Json::object()), QStringLiteral("/p"));
}

TEST_F(ApiPathsTest, ClipboardFieldsFollowTheConfiguredNamesThatTheParametersHold)
{
    const Json params = Json::parse(R"({"ref":"abc","campaign":"spring","n":5})");
    struct Case {
        std::optional<QString> configured;
        const char* expected;
    };
    // The configured text is a list of names separated by "|". Names that the parameters lack are
    // skipped without an error, and the number 5 is sent as the text "5". An empty list and an
    // absent one both give an empty object.
    const Case cases[] = {
        {QStringLiteral("campaign|ref"), R"({"campaign":"spring","ref":"abc"})"},
        {QStringLiteral("ref|missing"), R"({"ref":"abc"})"},
        {QStringLiteral("n"), R"({"n":"5"})"},
        {QString(), "{}"},
        {std::nullopt, "{}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipboardRequestFields(c.configured, params), Json::parse(c.expected))
            << c.configured.value_or(QStringLiteral("<none>")).toStdString();
    // Parameters that are null instead of an object count as holding nothing, so the result is
    // still an object.
    EXPECT_EQ(clipboardRequestFields(QStringLiteral("ref"), Json()), Json::object());
}

} // namespace
} // namespace velmor::app
