// The refer page: which configuration key gives the link, the title's fallback, the copy
// button, and the drawn code read back with zbarimg in both styles.
#include "app/shell/style/brand_style.h"
#include "app/store/screens/refer_page_state.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace velmor::app::testing {
namespace {

using Config = std::map<QString, QString>;

// Builds the page's surroundings from plain values. The configuration is copied into its lookup,
// so a temporary will do; the list of copied links is only pointed to and must outlive the page.
// Without a list a copied link is dropped.
ReferPageState::Dependencies dependencies(Config config, QStringList* copied = nullptr,
                                          std::optional<QString> titleText = std::nullopt)
{
    ReferPageState::Dependencies deps;
    // A missing key gives no value, while a key that is present but empty gives an empty text. The
    // link test needs both, because the page must pass over either.
    deps.configValue = [config](const QString& key) -> std::optional<QString> {
        const auto it = config.find(key);
        return it == config.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    // An untranslated text reads as the last key of its list, so the list must not be empty. Only
    // a lookup that starts with refer_app_title gets the given title.
    deps.translate = [titleText](const QStringList& keys, const PlaceholderValues&) {
        if (titleText && keys.front() == QLatin1String("refer_app_title"))
            return *titleText;
        return keys.last();
    };
    deps.copy = [copied](QString link) {
        if (copied)
            *copied << link;
    };
    return deps;
}

TEST(ReferPageLink, TakesTheFirstKeyWithAValue)
{
    // Together the cases fix the order refer_app_link, computer_refer_mobile, official_web_domain.
    // Where two keys have a value the earlier one wins, and an empty refer_app_link leaves the
    // site's address.
    const struct {
        const char* what;
        Config config;
        const char* link;
    } cases[] = {
        {"none of the three", {{QStringLiteral("other"), QStringLiteral("x")}}, ""},
        {"the official site alone", {{QStringLiteral("official_web_domain"), QStringLiteral("https://www.example.com")}},
         "https://www.example.com"},
        {"the older key before the site",
         {{QStringLiteral("computer_refer_mobile"), QStringLiteral("https://m.example.com")},
          {QStringLiteral("official_web_domain"), QStringLiteral("https://www.example.com")}},
         "https://m.example.com"},
        {"an empty value does not count",
         {{QStringLiteral("refer_app_link"), QString()},
          {QStringLiteral("official_web_domain"), QStringLiteral("https://www.example.com")}},
         "https://www.example.com"},
        {"the app link first",
         {{QStringLiteral("refer_app_link"), QStringLiteral("https://get.example.com")},
          {QStringLiteral("computer_refer_mobile"), QStringLiteral("https://m.example.com")}},
         "https://get.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReferPageState page(std::nullopt, dependencies(c.config));
        EXPECT_EQ(page.link(), QString::fromLatin1(c.link));
    }
}

TEST(ReferPageLink, TheTitleFallsBackAndTheButtonCopiesTheLink)
{
    QStringList copied;
    ReferPageState untitled(std::nullopt,
                            dependencies({{QStringLiteral("official_web_domain"), QStringLiteral("https://w.example")}},
                                         &copied));
    // Here the name is a translation key, the last one the page tries for its title, and not the
    // configuration key of the same name.
    EXPECT_EQ(untitled.title(), QStringLiteral("computer_refer_mobile"));
    untitled.copyLink();
    EXPECT_EQ(copied, QStringList{"https://w.example"});
    ReferPageState titled(std::nullopt, dependencies({}, nullptr, QStringLiteral("Invite a phone")));
    EXPECT_EQ(titled.title(), QStringLiteral("Invite a phone"));
}

class ReferPageViewTest : public VirtualTimeTest {};

TEST_F(ReferPageViewTest, WithoutALinkOnlyTheTextShows)
{
    ReferPageState page(std::nullopt, dependencies({}));
    PageView view("ReferPage", &page);
    view.layOut();
    EXPECT_TRUE(view.shown(QStringLiteral("referMessage")));
    for (const char* name : {"referCodeGround", "referLinkFallback", "referLink", "referCopyButton"})
        EXPECT_FALSE(view.shown(QString::fromLatin1(name))) << name;
}

TEST_F(ReferPageViewTest, TheDrawnCodeReadsBackInBothStyles)
{
    // The reader is an outside program, so the test is skipped where it is missing instead of
    // failing.
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (reader.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    const QString link = QStringLiteral("https://get.example.com/velmor?from=desktop");
    // The brand style is one current setting, so it is set before the page and its view are built
    // and both are drawn in it.
    for (const bool brello : {true, false}) {
        SCOPED_TRACE(brello);
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        QStringList copied;
        ReferPageState page(std::nullopt, dependencies({{QStringLiteral("refer_app_link"), link}}, &copied));
        PageView view("ReferPage", &page);
        view.layOut();
        EXPECT_TRUE(view.shown(QStringLiteral("referCodeGround")));
        EXPECT_FALSE(view.shown(QStringLiteral("referLinkFallback")));
        EXPECT_EQ(view.text(QStringLiteral("referLink")), link);
        // The click goes through the drawn button, so this also covers its connection to
        // copyLink().
        view.click(view.item(QStringLiteral("referCopyButton")));
        EXPECT_EQ(copied, QStringList{link});
        // Each pass has its own directory, which is removed with its picture when the pass ends.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("refer.png"));
        ASSERT_TRUE(view.window()->grabWindow().save(file));
        QProcess process;
        // With --raw the output is the bare content without the kind of code in front, and -q
        // keeps the statistics out. The line end that remains is trimmed before the comparison.
        process.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), link);
    }
    // The style set in the loop would otherwise stay current for the tests that run later in this
    // process.
    resetBrandStyleForTesting();
}

} // namespace
} // namespace velmor::app::testing
