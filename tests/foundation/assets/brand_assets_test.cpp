// Brand asset resolution: the order of the fallbacks, the remembered answers, the safe form
// of the brand source, and the images the app ships.
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/config_seams.h"
#include "tests/support/run_task.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// {{source}} stands for a folder, and {{lang}} for an underscore and the language or for nothing:
// with zh_hans the names tried are logo_zh_hans.png and then logo.png.
const QString kLogo = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");

// A bundle holding exactly the given paths, counting every look-up.
class FakeBundle {
public:
    explicit FakeBundle(QStringList paths = {}) : m_paths(paths.begin(), paths.end())
    {
        // The check is global and the lambda points to this object, so only one bundle can be in
        // place at a time, and it must outlive each look-up made through it.
        setAssetExistsCheck([this](const QString& path) {
            ++m_lookups;
            return m_paths.contains(path);
        });
    }
    // Takes the check out again, since it would otherwise call into a destroyed object.
    ~FakeBundle() { setAssetExistsCheck({}); }
    // A copy would not be the object the check points to, and destroying it would remove the check
    // while the first bundle is still in use.
    FakeBundle(const FakeBundle&) = delete;
    FakeBundle& operator=(const FakeBundle&) = delete;

    [[nodiscard]] int lookups() const { return m_lookups; }

private:
    QSet<QString> m_paths;
    int m_lookups = 0;
};

// The seams, the remembered answers and the theme reader belong to the whole process, not to a
// test. They are reset before and after each test, so the result does not depend on which tests
// ran earlier.
class BrandAssets : public ::testing::Test {
protected:
    BrandAssets()
    {
        resetConfigSeams();
        resetBrandAssetCacheForTesting();
        setThemeFolderReader({});
    }
    ~BrandAssets() override
    {
        resetConfigSeams();
        resetBrandAssetCacheForTesting();
        setThemeFolderReader({});
    }

    // Here the language comes before the theme, because the tests vary it more; the function
    // called takes the theme first. Both are strings, so the compiler would not notice a mix-up.
    static std::optional<QString> resolve(const QString& assetTemplate, const QString& source,
                                          const QString& language = QStringLiteral("zh_hans"),
                                          const QString& theme = QStringLiteral("zorvane"))
    {
        return runTask(resolveBrandAssetTemplate(assetTemplate, source, theme, language));
    }
};

TEST_F(BrandAssets, TriesTheFallbacksInTheirOrder)
{
    struct Case {
        const char* name;
        QString assetTemplate;
        QString source;
        QString theme;
        QStringList expected;
    };
    // For each source the order is the template with the language, the template without it, the
    // folder's icon.png, and a picture named after the source. The given source comes first, then
    // the built-in ones that were not tried yet, and last the bare file name in assets/images. A
    // source such as a|b is tried whole before its parts a and b. A template without {{source}}
    // gives only its own path and the shared one.
    const Case cases[] = {
        {"a logo of one source", kLogo, QStringLiteral("brello"), QStringLiteral("zorvane"),
         {QStringLiteral("assets/images/alias/brello/logo_zh_hans.png"), QStringLiteral("assets/images/alias/brello/logo.png"),
          QStringLiteral("assets/images/alias/brello/icon.png"), QStringLiteral("assets/images/alias/brello.png"),
          QStringLiteral("assets/images/alias/velmor/logo_zh_hans.png"), QStringLiteral("assets/images/alias/velmor/logo.png"),
          QStringLiteral("assets/images/alias/velmor/icon.png"), QStringLiteral("assets/images/alias/velmor.png"),
          QStringLiteral("assets/images/logo_zh_hans.png"), QStringLiteral("assets/images/logo.png")}},
        {"a source listing two", QStringLiteral("assets/images/alias/{{source}}/flag.png"), QStringLiteral("a|b"),
         QStringLiteral("zorvane"),
         {QStringLiteral("assets/images/alias/a|b/flag.png"), QStringLiteral("assets/images/alias/a|b/icon.png"),
          QStringLiteral("assets/images/alias/a|b.png"), QStringLiteral("assets/images/alias/a/flag.png"),
          QStringLiteral("assets/images/alias/a/icon.png"), QStringLiteral("assets/images/alias/a.png"),
          QStringLiteral("assets/images/alias/b/flag.png"), QStringLiteral("assets/images/alias/b/icon.png"),
          QStringLiteral("assets/images/alias/b.png"), QStringLiteral("assets/images/alias/velmor/flag.png"),
          QStringLiteral("assets/images/alias/velmor/icon.png"), QStringLiteral("assets/images/alias/velmor.png"),
          QStringLiteral("assets/images/alias/brello/flag.png"), QStringLiteral("assets/images/alias/brello/icon.png"),
          QStringLiteral("assets/images/alias/brello.png"), QStringLiteral("assets/images/flag.png")}},
        {"a theme template", QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png"), QStringLiteral("velmor"),
         QStringLiteral("brello"),
         {QStringLiteral("assets/images/themes/brello/vip_badge.png"), QStringLiteral("assets/images/vip_badge.png")}},
        {"a fixed path", QStringLiteral("assets/images/themes/zorvane/error.png"), QStringLiteral("velmor"),
         QStringLiteral("brello"),
         {QStringLiteral("assets/images/themes/zorvane/error.png"), QStringLiteral("assets/images/error.png")}},
        {"a source placeholder in the file name stays in the shared fallback",
         QStringLiteral("assets/images/alias/{{source}}_mark.png"), QStringLiteral("velmor"), QStringLiteral("zorvane"),
         {QStringLiteral("assets/images/alias/velmor_mark.png"), QStringLiteral("assets/images/alias/velmor/icon.png"),
          QStringLiteral("assets/images/alias/velmor.png"), QStringLiteral("assets/images/alias/brello_mark.png"),
          QStringLiteral("assets/images/alias/brello/icon.png"), QStringLiteral("assets/images/alias/brello.png"),
          QStringLiteral("assets/images/{{source}}_mark.png")}},
    };
    for (const Case& c : cases) {
        // Comparing the full lists also catches an extra or repeated candidate, not just a wrong
        // order.
        EXPECT_EQ(brandAssetCandidates(c.assetTemplate, c.source, c.theme, QStringLiteral("zh_hans")), c.expected)
            << c.name;
    }
}

TEST_F(BrandAssets, ResolvesToTheFirstAssetThatExists)
{
    struct Case {
        const char* name;
        QStringList bundle;
        QString source;
        std::optional<QString> expected;
    };
    // Each bundle holds only what its row needs. Where it holds two files, both are candidates,
    // and the expected one stands earlier in the order checked by the test above.
    const Case cases[] = {
        {"the logo without a language", {QStringLiteral("assets/images/alias/brello/logo.png")}, QStringLiteral("brello"),
         QStringLiteral("assets/images/alias/brello/logo.png")},
        {"another source's logo in the language",
         {QStringLiteral("assets/images/alias/velmor/logo_zh_hans.png"), QStringLiteral("assets/images/logo.png")},
         QStringLiteral("brello"), QStringLiteral("assets/images/alias/velmor/logo_zh_hans.png")},
        {"the source's icon before another source's logo",
         {QStringLiteral("assets/images/alias/brello/icon.png"), QStringLiteral("assets/images/alias/velmor/logo.png")},
         QStringLiteral("brello"), QStringLiteral("assets/images/alias/brello/icon.png")},
        {"the shared image last", {QStringLiteral("assets/images/logo.png")}, QStringLiteral("brello"),
         QStringLiteral("assets/images/logo.png")},
        {"nothing at all", {}, QStringLiteral("brello"), std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows ask for the same template, source, language and theme. Without this reset, each
        // row after the first would get the first row's remembered answer and never look at its
        // own bundle.
        resetBrandAssetCacheForTesting();
        FakeBundle bundle(c.bundle);
        EXPECT_EQ(resolve(kLogo, c.source), c.expected) << c.name;
    }
}

TEST_F(BrandAssets, RemembersEveryAnswerPerSourceLanguageAndTheme)
{
    FakeBundle bundle({QStringLiteral("assets/images/alias/velmor/logo_en.png")});
    // The file already lies directly in assets/images, so the path and its shared fallback are the
    // same and only one look-up is made.
    const QString fixed = QStringLiteral("assets/images/nothing_here.png");
    EXPECT_EQ(resolve(fixed, QStringLiteral("velmor")), std::nullopt);
    const int afterFirst = bundle.lookups();
    EXPECT_EQ(afterFirst, 1) << "a fixed path that does not exist is tried once, as its own file name";
    EXPECT_EQ(resolve(fixed, QStringLiteral("velmor")), std::nullopt);
    EXPECT_EQ(bundle.lookups(), afterFirst) << "the missing answer is remembered too";

    EXPECT_EQ(resolve(kLogo, QStringLiteral("velmor"), QStringLiteral("en")),
              QStringLiteral("assets/images/alias/velmor/logo_en.png"));
    const int afterLogo = bundle.lookups();
    EXPECT_EQ(resolve(kLogo, QStringLiteral("velmor"), QStringLiteral("en")),
              QStringLiteral("assets/images/alias/velmor/logo_en.png"));
    // An unchanged count shows that the second answer came from memory without asking the bundle.
    EXPECT_EQ(bundle.lookups(), afterLogo);
    // Another language is another question: the English file is no candidate for it.
    EXPECT_EQ(resolve(kLogo, QStringLiteral("velmor"), QStringLiteral("zh_hans")), std::nullopt);
    // More look-ups prove that the search really ran for the new language, so the empty result is
    // not a stale answer.
    EXPECT_GT(bundle.lookups(), afterLogo);
}

TEST_F(BrandAssets, DefaultsComeFromTheAppContextAndTheBrandStyle)
{
    FakeBundle bundle({QStringLiteral("assets/images/alias/partner/icon.png"),
                       QStringLiteral("assets/images/themes/brello/loading.png"),
                       QStringLiteral("assets/images/themes/zorvane/loading.png")});
    // Stands in for the app's identity, from which resolveBrandAsset takes the source when the
    // caller gives none.
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.source = QStringLiteral("partner");
        return identity;
    };
    // The bundle has no brand picture for this source in either form, so the third candidate, the
    // icon in the source's folder, is the answer.
    EXPECT_EQ(runTask(resolveBrandAsset(QStringLiteral("assets/images/alias/{{source}}/brand{{lang}}.png"))),
              QStringLiteral("assets/images/alias/partner/icon.png"));

    EXPECT_EQ(currentThemeFolder(), QStringLiteral("zorvane")) << "no Brello look without a brand style";
    const QString loading = QStringLiteral("assets/images/themes/{{theme}}/loading.png");
    EXPECT_EQ(runTask(resolveBrandAsset(loading)), QStringLiteral("assets/images/themes/zorvane/loading.png"));
    // The template is the same as before, but the reader now names another folder. The answer
    // remembered for the first theme must not be returned for this one.
    setThemeFolderReader([] { return QStringLiteral("brello"); });
    EXPECT_EQ(currentThemeFolder(), QStringLiteral("brello"));
    EXPECT_EQ(runTask(resolveBrandAsset(loading)), QStringLiteral("assets/images/themes/brello/loading.png"));
    // Only the name brello selects that folder; an unknown name gives the default one and is not
    // put into a path.
    setThemeFolderReader([] { return QStringLiteral("anything else"); });
    EXPECT_EQ(currentThemeFolder(), QStringLiteral("zorvane"));
}

TEST_F(BrandAssets, FallsBackToTheAppIcon)
{
    FakeBundle bundle({QStringLiteral("assets/images/alias/velmor/icon.png")});
    // Neither the theme's badge nor the shared free_badge.png is in the bundle, so the search ends
    // empty and the constant path is returned.
    EXPECT_EQ(runTask(appIconAssetPath(QStringLiteral("assets/images/themes/{{theme}}/free_badge.png"))),
              QString::fromLatin1(kFallbackIconPath));
    // The source is passed in here instead of being read from the identity. The picture asked for
    // is missing, and the icon in the same folder is the next candidate, so the constant is not
    // needed.
    EXPECT_EQ(runTask(appIconAssetPath(QStringLiteral("assets/images/alias/{{source}}/app_icon_check.png"),
                                       QStringLiteral("velmor"))),
              QStringLiteral("assets/images/alias/velmor/icon.png"));
}

TEST_F(BrandAssets, TheImmediatePathIsTheFallbackUntilTheBackgroundAnswerIsIn)
{
    FakeBundle bundle({QStringLiteral("assets/images/alias/velmor/icon.png")});
    const QString icon = QStringLiteral("assets/images/alias/{{source}}/icon.png");
    // brandIconPath cannot wait for the search: the first call returns the fallback at once and
    // starts the search in the background.
    EXPECT_EQ(brandIconPath(icon), QString::fromLatin1(kFallbackIconPath));
    // Lets the background search finish and store its answer, which the next call then finds.
    processPendingEvents();
    EXPECT_EQ(brandIconPath(icon), QStringLiteral("assets/images/alias/velmor/icon.png"));
    const QString missing = QStringLiteral("assets/images/alias/{{source}}/none.png");
    // The source changes here, and the template below is new as well, so nothing remembered so far
    // can answer the next call.
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.source = QStringLiteral("nobody");
        return identity;
    };
    // Again the fallback comes first, even though the bundle does hold a picture that the search
    // will find.
    EXPECT_EQ(brandIconPath(missing), QString::fromLatin1(kFallbackIconPath));
    processPendingEvents();
    EXPECT_EQ(brandIconPath(missing), QStringLiteral("assets/images/alias/velmor/icon.png"))
        << "the built-in source's icon is among the fallbacks";
}

TEST_F(BrandAssets, KeepsOnlySafeCharactersOfTheBrandSource)
{
    struct Case {
        const char* source;
        const char* kept;
    };
    // Letters, digits, minus, underscore and the bar between sources are kept, and a dot is kept
    // inside a name but not at its start. Slashes, blanks, colons and percent signs are dropped
    // without replacement, so "vel%2Fmor" becomes "vel2Fmor" and is not unescaped. "velmor|../x"
    // shows that the rule for leading dots holds for each part behind a bar too. A source with no
    // permitted character ends up empty.
    for (const Case& c : {Case{"velmor", "velmor"}, Case{"ok.name-1_x|Other", "ok.name-1_x|Other"},
                          Case{"../../themes/zorvane/error", "themeszorvaneerror"}, Case{"velmor|../x", "velmor|x"},
                          Case{".hidden", "hidden"}, Case{"a b\n\tc", "abc"}, Case{"vel%2Fmor", "vel2Fmor"},
                          Case{"名字", ""}, Case{"a\\b:c", "abc"}}) {
        // The table is UTF-8 text, so it is converted as such; otherwise the Chinese row would
        // test different characters.
        EXPECT_EQ(safeBrandSource(QString::fromUtf8(c.source)), QString::fromUtf8(c.kept)) << c.source;
    }

    // A hostile source from the clipboard never leaves the alias folder.
    FakeBundle bundle;
    // By the rules above the source shrinks to "etcx", one plain folder name. The loop looks at
    // each fallback, not just the first, because all of them are built from the same text.
    for (const QString& candidate : brandAssetCandidates(kLogo, safeBrandSource(QStringLiteral("../../etc/x")),
                                                         QStringLiteral("zorvane"), QStringLiteral("en"))) {
        EXPECT_FALSE(candidate.contains(QStringLiteral(".."))) << candidate.toStdString();
        EXPECT_TRUE(candidate.startsWith(QStringLiteral("assets/images/"))) << candidate.toStdString();
    }
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.source = QStringLiteral("../secret");
        return identity;
    };
    // The bundle is empty, so each candidate misses and the result is no path at all. This call
    // takes the source from the identity, not from an argument.
    EXPECT_EQ(runTask(resolveBrandAsset(kLogo)), std::nullopt);
}

// Uses no FakeBundle, so the look-ups go to the images built into the program. A picture that is
// renamed or left out of the resources fails here.
TEST_F(BrandAssets, TheAppShipsTheNamedImages)
{
    const char* const named[] = {
        "assets/images/icon.png",
        "assets/images/themes/zorvane/error.png",
        // The dark look's full-screen picture and the plain one of its menu and init page.
        "assets/images/themes/zorvane/background.jpg",
        "assets/images/themes/zorvane/background_plain.jpg",
    };
    QStringList paths;
    for (const char* path : named)
        paths << QString::fromLatin1(path);
    // Two sources with eight files each, two themes with six and the four paths above make 32
    // images. A new source or theme has to bring the full set.
    for (const char* source : {"velmor", "brello"}) {
        for (const char* file : {"icon.png", "logo_en.png", "logo_zh_hans.png", "brand_en.png", "brand_zh_hans.png",
                                 "flag.png", "app_icon.png", "app_icon_check.png"})
            paths << QStringLiteral("assets/images/alias/%1/%2").arg(QString::fromLatin1(source), QString::fromLatin1(file));
    }
    for (const char* theme : {"brello", "zorvane"}) {
        for (const char* file : {"free_badge.png", "regular_badge.png", "vip_badge.png", "loading.png", "connection.png",
                                 "connection_global.png"})
            paths << QStringLiteral("assets/images/themes/%1/%2").arg(QString::fromLatin1(theme), QString::fromLatin1(file));
    }
    for (const QString& path : paths) {
        EXPECT_TRUE(assetExists(path)) << path.toStdString();
        // Loading the picture goes further than asking whether it exists: a damaged file, or one
        // in a format that Qt cannot read here, gives a null image.
        const QImage image(assetResourcePath(path));
        EXPECT_FALSE(image.isNull()) << path.toStdString();
    }
    // QML loads pictures by URL, so the asset path must turn into a qrc address with the same path
    // behind it.
    EXPECT_EQ(assetUrl(QStringLiteral("assets/images/icon.png")), QUrl(QStringLiteral("qrc:/assets/images/icon.png")));

    // Over the real bundle: the current source's logo in the language, and a source the app
    // has no pictures for falls back to the built-in source's.
    EXPECT_EQ(resolve(kLogo, QStringLiteral("brello"), QStringLiteral("en")),
              QStringLiteral("assets/images/alias/brello/logo_en.png"));
    // No folder exists for this source, so its four candidates miss and the search goes on to
    // velmor, whose logo in the language comes first.
    EXPECT_EQ(resolve(kLogo, QStringLiteral("partner"), QStringLiteral("zh_hans")),
              QStringLiteral("assets/images/alias/velmor/logo_zh_hans.png"));
}

} // namespace
} // namespace velmor::app
