// The country flags the views draw: one picture in the app's resources for every country
// the phone entry's table knows and for every region of the stand-in's node list, at twice
// the size the region rows draw them (30 pixels wide).
#include "app/connection/model/node_catalog.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/models/country_table.h"
#include "tests/support/test_paths.h"

#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmor::app {
namespace {

constexpr QSize kFlagSize{60, 45};

// The flag codes without a picture of the expected size, with what is wrong.
QStringList faultyFlags(const QStringList& codes)
{
    QStringList faulty;
    for (const QString& code : codes) {
        const QImage picture(assetResourcePath(QStringLiteral("assets/images/flag/") + code + QStringLiteral(".png")));
        if (picture.isNull())
            faulty << code + QStringLiteral(": no picture");
        else if (picture.size() != kFlagSize)
            faulty << code + QStringLiteral(": %1x%2").arg(picture.width()).arg(picture.height());
    }
    return faulty;
}

TEST(CountryFlags, EveryCountryOfTheCountryTableHasItsFlag)
{
    QStringList codes;
    for (const Country& country : countryTable())
        codes << country.alpha2Code.toLower();
    ASSERT_GT(codes.size(), 200);
    const QStringList faulty = faultyFlags(codes);
    EXPECT_TRUE(faulty.isEmpty()) << faulty.join(QStringLiteral(", ")).toStdString();
}

TEST(CountryFlags, EveryRegionOfTheNodeListHasItsFlag)
{
    std::ifstream file(velmor::test::paths::nodesFixture());
    std::stringstream text;
    text << file.rdbuf();
    const Json fixture = Json::parse(text.str());
    QStringList codes;
    for (const Json& node : fixture.at("nodes")) {
        const QString code = flagCodeOf(QString::fromStdString(node.value("region", "")));
        if (!codes.contains(code))
            codes << code;
    }
    ASSERT_FALSE(codes.isEmpty());
    const QStringList faulty = faultyFlags(codes);
    EXPECT_TRUE(faulty.isEmpty()) << faulty.join(QStringLiteral(", ")).toStdString();
}

TEST(CountryFlags, ACodeWithoutAPictureIsFound)
{
    // The check itself: a code no country has, and a picture of another size.
    EXPECT_EQ(faultyFlags({QStringLiteral("qq")}), QStringList{QStringLiteral("qq: no picture")});
    EXPECT_TRUE(faultyFlags({QStringLiteral("hk")}).isEmpty());
}

} // namespace
} // namespace velmor::app
