// Request signatures: the map form, the URL form and the digest they share. Expected
// digests were computed independently over the texts written out here.
#include "app/foundation/text/json_writer.h"
#include "app/foundation/transport/request_signing.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>

namespace velmor::app {
namespace {

// A signer built with a fixed clock, constant and list of substitutions is run on JSON bodies and
// on paths, and its results are compared with fixed texts. Signing a map writes the timestamp into
// the caller's body and returns the digest, which the caller then adds as "sign". Signing a path
// leaves it alone and returns the suffix to append. Both forms read the signer's clock, so this
// frozen time keeps the digests repeatable; the last test uses the deployment settings and then
// the real clock.
constexpr qint64 kNow = 1714550400000;
const QString kConstant = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

std::vector<QuerySubstitution> testSteps()
{
    // No replacement is itself the source of another pair, so the result is the same in whatever
    // order the steps are applied.
    const char16_t pairs[][2] = {{u'=', u'~'}, {u'&', u'!'}, {u'/', u'.'}, {u'?', u'@'}, {u'%', u'*'}, {u'1', u'q'},
                                 {u'5', u'z'}, {u'a', u'7'}, {u'e', u'3'}, {u'_', u'-'}, {u't', u'$'}};
    std::vector<QuerySubstitution> steps;
    for (const auto& pair : pairs)
        steps.push_back({QChar(pair[0]), QChar(pair[1])});
    return steps;
}

RequestSigner signerAt(qint64 now)
{
    // The time is captured by value because the signer calls the clock after this function has
    // returned.
    return RequestSigner(kConstant, testSteps(), [now] { return now; });
}

TEST(Md5Hex, DigestsTheUtf8BytesInLowerCaseHex)
{
    EXPECT_EQ(md5Hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // This character is three bytes in UTF-8, so a digest over another encoding would not match.
    EXPECT_EQ(md5Hex(QStringLiteral("\u4E2D")), QStringLiteral("aed1dfbc31703955e64806b799b67645"));
    // An optional that holds a null text is digested like the empty text; only an optional without
    // a value gives no digest.
    EXPECT_EQ(md5Hex(std::optional<QString>(QString())), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(md5Hex(std::optional<QString>()).has_value());
}

TEST(SignRequest, MapFormSignsTheSortedBodyAndKeepsTheSentOrder)
{
    struct Case {
        const char* body;           // as the caller built it
        const char* sentAfterSigning; // compact, in the order it is sent
        const char* signature;      // md5 of the sorted JSON and the constant
    };
    const Case cases[] = {
        {R"({"b":"x","a":1})", R"({"b":"x","a":1,"timestamp":1714550400000})", "9a843add3db715ab2b2ab17d830407b9"},
        // Nested maps are digested in insertion order; texts keep "/" and non-ASCII as is.
        {R"({"z":{"y":1,"x":[2.5,57.0]},"k":"\u4e2d/\n"})",
         R"({"z":{"y":1,"x":[2.5,57.0]},"k":"中/\n","timestamp":1714550400000})", "a5189f1eb48600e05fcc0fd83ed5ab5d"},
        // A timestamp already there keeps its place and takes the new value.
        {R"({"timestamp":1,"a":2})", R"({"timestamp":1714550400000,"a":2})", "bddee6bf672af37e6b62f850b9e70b30"},
    };
    const RequestSigner signer = signerAt(kNow);
    for (const auto& c : cases) {
        Json body = Json::parse(c.body);
        // The body cannot be const, as signing stamps it. In the first case it is sent as b, a,
        // timestamp, while the digest is taken with a before b.
        const QString signature = signer.signRequest(body);
        EXPECT_EQ(signature, QString::fromLatin1(c.signature)) << c.body;
        EXPECT_EQ(writeCompactJson(body), c.sentAfterSigning) << c.body;
        body["sign"] = toUtf8String(signature);
        // Before "sign" is added the last entry is a number in each case, so a string at the end
        // shows that it was appended last.
        EXPECT_TRUE(body.back().is_string());
    }
}

TEST(SignRequest, UrlFormAppendsTheTimestampAndTheSignatureOfTheSubstitutedText)
{
    struct Case {
        const char* encodedPath;
        const char* suffix;
        const char* substituted; // what is digested
    };
    // The suffix starts with "?" for a path without a query and with "&" otherwise. In the
    // digested text 1 becomes q and 5 becomes z, which turns 1714550400000 into q7q4zz0400000.
    const Case cases[] = {
        {"/api/v3/ping", "?timestamp=1714550400000&sign=17d80669372d0fce166a960187262ebc",
         ".7pi.v3.ping@$im3s$7mp~q7q4zz0400000"},
        {"/api/v3/node/get?type=vip", "&timestamp=1714550400000&sign=0b6bc88d09621733c0b0fe92b499d386",
         ".7pi.v3.nod3.g3$@$yp3~vip!$im3s$7mp~q7q4zz0400000"},
    };
    const RequestSigner signer = signerAt(kNow);
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.encodedPath);
        const QString suffix = signer.signRequest(path);
        EXPECT_EQ(suffix, QString::fromLatin1(c.suffix)) << c.encodedPath;
        const QString target = path + suffix;
        // Cutting at the last "&sign=" keeps any earlier one in the signed text.
        const QString signedPart = target.left(target.lastIndexOf(QStringLiteral("&sign=")));
        EXPECT_EQ(signer.substitute(signedPart), QString::fromLatin1(c.substituted));
        // The service's check: digest of the substituted target up to the last "&sign=".
        EXPECT_EQ(QStringLiteral("&sign=") + signer.urlSignature(signedPart), target.mid(signedPart.size()));

        Json asText(std::string(c.encodedPath)); // a text handed to the map entry point
        EXPECT_EQ(signer.signRequest(asText), suffix);
    }
}

TEST(SignRequest, DifferentMillisecondsGiveDifferentSignatures)
{
    Json first = Json::parse(R"({"a":1})");
    // The copy is made before signing, so both bodies start without a timestamp and differ by one
    // millisecond only.
    Json second = first;
    const QString one = signerAt(kNow).signRequest(first);
    const QString two = signerAt(kNow + 1).signRequest(second);
    EXPECT_NE(one, two);
    EXPECT_NE(signerAt(kNow).signRequest(QStringLiteral("/p")), signerAt(kNow + 1).signRequest(QStringLiteral("/p")));
}

TEST(SignRequest, OtherValuesAreLeftAloneAndUnwritableValuesFail)
{
    const RequestSigner signer = signerAt(kNow);
    // A list or a number has no place for a timestamp: it gets an empty signature and no
    // exception, and the list is checked to be unchanged.
    Json list = Json::array({1, 2});
    EXPECT_EQ(signer.signRequest(list), QString());
    EXPECT_EQ(list, Json::array({1, 2}));
    Json number = 5;
    EXPECT_EQ(signer.signRequest(number), QString());

    // NaN has no JSON form, so the text to digest cannot be written and the caller gets the
    // exception instead of a signature.
    Json withNan = Json::object({{"bad", std::nan("")}});
    EXPECT_THROW((void)signer.signRequest(withNan), JsonWriteError);
}

TEST(SignRequest, TheSettingsSupplyTheConstantAndTheSteps)
{
    const DeploymentSettings settings = DeploymentSettings::compiledDefault();
    const RequestSigner fromSettings(settings, [] { return kNow; });
    const RequestSigner byHand(settings.signingConstant(), settings.querySubstitutions(), [] { return kNow; });
    // Each signer needs its own copy, because signing changes the body.
    Json a = Json::parse(R"({"x":"y"})");
    Json b = a;
    EXPECT_EQ(fromSettings.signRequest(a), byHand.signRequest(b));
    EXPECT_EQ(fromSettings.signRequest(QStringLiteral("/p?q=1")), byHand.signRequest(QStringLiteral("/p?q=1")));
    // Without a test clock the timestamp is the current time.
    const RequestSigner live(settings);
    Json body = Json::object();
    (void)live.signRequest(body);
    const qint64 stamped = body["timestamp"].get<qint64>();
    // The minute of slack allows for a slow run, and the absolute value for a clock set back
    // between the two readings.
    EXPECT_LE(std::abs(stamped - QDateTime::currentMSecsSinceEpoch()), 60'000);
}

} // namespace
} // namespace velmor::app
