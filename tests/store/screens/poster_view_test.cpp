// The posters: their configuration and translation key lists, colours written as integers,
// the gift poster's QR link, badge and file name; and the poster drawn offscreen, captured
// to PNG (its size, transparent corners and a QR code that a real reader decodes), with a
// background picture from the stand-in's content proxy that loads or fails.
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/image_capture.h"
#include "app/store/screens/poster_view_state.h"
#include "platform/disk_image_cache.h"
#include "standins/service/content_proxy_endpoints.h"
#include "tests/support/page_view.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/text_contrast.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace velmor::app::testing {
namespace {

// Tests the posters from plain rules up to drawn pictures. Functions come first: key lists, colour
// parsing, configured values, the QR link and the file name. Then a fixture builds a poster from
// QML text in a real window and ties it to a capture key; the tests read its items by object name
// or save it to PNG through that key. Configuration, locale, brand style and picture cache are
// process-wide, so they are set before a poster is shown and reset afterwards. This function
// replaces the whole configuration, so keys from an earlier call are gone.
void configure(Json values)
{
    RemoteConfig::resetForTesting();
    RemoteConfig::setConfigMap(Json{{"config", std::move(values)}});
}

// The order of a list is its precedence, from the most specific key to the general one, so the
// exact sequence is compared. The code label lists end with keys that have no "poster" in them,
// and the true flag of the QR label puts both alternative keys ahead of both normal ones.
TEST(PosterKeys, ListTheGiftKeysFirstForGiftPostersOnly)
{
    EXPECT_EQ(posterKeyList(QStringLiteral("store_credit"), QStringLiteral("bg_url")),
              (QStringList{"gift_poster_bg_url", "store_credit_poster_bg_url", "poster_bg_url"}));
    EXPECT_EQ(posterKeyList(QStringLiteral("share"), QStringLiteral("msg_label")),
              (QStringList{"share_poster_msg_label", "poster_msg_label"}));
    EXPECT_EQ(posterCodeLabelKeys(QStringLiteral("store_credit")),
              (QStringList{"gift_poster_code_label", "store_credit_poster_code_label", "poster_code_label", "gift_code_label",
                           "store_credit_code_label"}));
    EXPECT_EQ(posterCodeLabelKeys(QStringLiteral("share")),
              (QStringList{"share_poster_code_label", "poster_code_label", "share_code_label"}));
    EXPECT_EQ(posterQrLabelKeys(QStringLiteral("share"), true),
              (QStringList{"share_poster_qr_alt_label", "poster_qr_alt_label", "share_poster_qr_label", "poster_qr_label"}));
    EXPECT_EQ(posterQrLabelKeys(QStringLiteral("share"), false), (QStringList{"share_poster_qr_label", "poster_qr_label"}));
}

TEST(PosterColours, AreIntegersDecimalOrHexadecimalReadByTheirLow32Bits)
{
    // The result is optional, so unreadable text stays distinct from colour 0, which is
    // transparent black. "0x1FF00FF00" needs 33 bits and keeps its low 32, giving 0xFF00FF00; "-1"
    // has all bits set, which is opaque white. The text must be a number as a whole: a leading
    // space, a fraction, a bad digit or a bare "0x" rejects it.
    const struct {
        const char* text;
        std::optional<QRgb> colour;
    } cases[] = {{"0xFFFF0000", 0xFFFF0000u}, {"4294901760", 0xFFFF0000u}, {"0x80ffffff", 0x80FFFFFFu},
                 {"-1", 0xFFFFFFFFu},         {"0x1FF00FF00", 0xFF00FF00u}, {"4278190335", 0xFF0000FFu},
                 {"red", std::nullopt},       {"", std::nullopt},           {"0x", std::nullopt},
                 {"0xFG", std::nullopt},      {"12.5", std::nullopt},       {" 255", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parsePosterColor(QString::fromLatin1(c.text)), c.colour) << c.text;
}

TEST(PosterConfiguration, TheFirstKeyOfTheKindsListWins)
{
    // With just the general key set, both kinds fall through their own keys and end at the same
    // picture.
    configure(Json{{"poster_bg_url", "https://cdn.example/all.png"}});
    EXPECT_EQ(posterConfigValue(QStringLiteral("store_credit"), QStringLiteral("bg_url")), QStringLiteral("https://cdn.example/all.png"));
    EXPECT_EQ(posterConfigValue(QStringLiteral("share"), QStringLiteral("bg_url")), QStringLiteral("https://cdn.example/all.png"));
    // The gift key now wins for store_credit, while share, whose list lacks it, still gets the
    // general picture.
    configure(Json{{"poster_bg_url", "https://cdn.example/all.png"}, {"gift_poster_bg_url", "https://cdn.example/gift.png"},
                   {"share_poster_text_color", nullptr}, {"poster_text_color", 4294901760LL}});
    EXPECT_EQ(posterConfigValue(QStringLiteral("store_credit"), QStringLiteral("bg_url")), QStringLiteral("https://cdn.example/gift.png"));
    EXPECT_EQ(posterConfigValue(QStringLiteral("share"), QStringLiteral("bg_url")), QStringLiteral("https://cdn.example/all.png"));
    // A null value counts as absent; a number is read in its text form.
    EXPECT_EQ(posterConfigColor(QStringLiteral("share"), QStringLiteral("text_color"), Qt::white), QColor(255, 0, 0));
    // No key for logo_url is configured, so the colour passed in as the fallback comes back.
    EXPECT_EQ(posterConfigColor(QStringLiteral("share"), QStringLiteral("logo_url"), Qt::white), QColor(Qt::white));
    RemoteConfig::resetForTesting();
}

// The referral poster names its code a referral code in both languages; the gift poster
// keeps the gift's name for its code.
TEST(PosterTexts, TheCodeLabelNamesTheKindOfCode)
{
    // The lambda returns a value, so it has to use EXPECT: a failing ASSERT would try to return
    // nothing. If the file does not open, the object is empty and the label checks below fail as
    // well.
    const auto table = [](const char* language) {
        QFile file(QStringLiteral(":/lib/l10n/%1.json").arg(QLatin1String(language)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    // Takes the first key of the list that the table holds, and gives an empty string when it
    // holds none.
    const auto label = [](const QJsonObject& texts, const QString& kind) {
        for (const QString& key : posterCodeLabelKeys(kind)) {
            if (texts.contains(key))
                return texts.value(key).toString();
        }
        return QString();
    };
    const QJsonObject english = table("en");
    const QJsonObject chinese = table("zh_hans");
    EXPECT_TRUE(label(english, QStringLiteral("share")).contains(QLatin1String("referral"), Qt::CaseInsensitive));
    EXPECT_TRUE(label(chinese, QStringLiteral("share")).contains(QString::fromUtf8("邀请")))
        << label(chinese, QStringLiteral("share")).toStdString();
    // An empty label would pass this line too; the check above, which demands the Chinese word for
    // an invitation, rules that out.
    EXPECT_FALSE(label(chinese, QStringLiteral("share")).contains(QString::fromUtf8("兑换"))) << "no redeem code";
    EXPECT_FALSE(label(chinese, QStringLiteral("store_credit")).isEmpty());
}

// The logo's word, drawn on the dark posters (and the dark look's pages), stands out from
// them: the brightest and the darkest of its pixels there lie 4.5:1 and more apart from the
// ground, while on white the word is its dark ink as before.
TEST(PosterLogo, TheWordmarkReadsOnTheDarkPosterAndOnWhite)
{
    for (const char* source : {"velmor", "brello"}) {
        for (const char* language : {"en", "zh_hans"}) {
            SCOPED_TRACE(std::string(source) + " " + language);
            const QImage logo = QImage(QStringLiteral(":/assets/images/alias/%1/logo_%2.png")
                                           .arg(QLatin1String(source), QLatin1String(language)))
                                    .convertToFormat(QImage::Format_ARGB32);
            // A picture that failed to load has no pixels to loop over, so it is reported here and
            // not as poor contrast.
            ASSERT_FALSE(logo.isNull());
            // The same picture is measured on two dark grounds and on white, so the word needs
            // light pixels as well as dark ones to pass all three.
            for (const QRgb ground : {0xFF313F53u, 0xFF122439u, 0xFFFFFFFFu}) {
                SCOPED_TRACE(QColor::fromRgba(ground).name().toStdString());
                // The word: right of the square mark, as high as the logo.
                double best = 1.0;
                for (int y = 0; y < logo.height(); ++y) {
                    // The mark is taken to be as wide as the logo is high; starting a further 36
                    // pixels to the right keeps the mark's own colours out of the measurement.
                    for (int x = logo.height() + 36; x < logo.width(); ++x) {
                        const QColor pixel = QColor::fromRgba(logo.pixel(x, y));
                        // See-through edge pixels blend with the ground, so their stored colour is
                        // not the one a viewer sees.
                        if (pixel.alpha() < 250)
                            continue;
                        // The best pixel decides. The value starts at 1.0, the contrast of a
                        // colour with itself, so a word without opaque pixels fails.
                        best = std::max(best, velmor::test::contrastRatio(pixel, QColor::fromRgba(ground)));
                    }
                }
                EXPECT_GE(best, 4.5);
            }
        }
    }
}

TEST(GiftPosterRules, TheQrLinkTheBadgeKeysAndTheFileName)
{
    // Both links are configured so that the cases show which one is taken. A code without a link
    // of its own builds on store_credit_link, with AB12 as sc and 77 as u; an explicit link is
    // used unchanged; with neither, store_credit_poster_link is the answer, and once the
    // configuration is empty so is the link.
    configure(Json{{"store_credit_link", "https://velmor.example/gift"},
                   {"store_credit_poster_link", "https://velmor.example/app"}});
    EXPECT_EQ(giftPosterQrLink(QStringLiteral("AB12"), std::nullopt, QStringLiteral("77")),
              QStringLiteral("https://velmor.example/gift?sc=AB12&u=77"));
    EXPECT_EQ(giftPosterQrLink(QStringLiteral("AB12"), QStringLiteral("https://x.example/c"), QString()),
              QStringLiteral("https://x.example/c"));
    EXPECT_EQ(giftPosterQrLink(QString(), std::nullopt, QString()), QStringLiteral("https://velmor.example/app"));
    configure(Json::object());
    EXPECT_EQ(giftPosterQrLink(QString(), std::nullopt, QString()), QString()) << "no QR row";
    EXPECT_EQ(giftStateBadgeKeys(QStringLiteral("used")), (QStringList{"gift_used_label", "store_credit_used_label", "used"}));

    // Dots and slashes are dropped from the number, so the name cannot lead out of the target
    // folder: "../x" leaves "x". When nothing is left, as with "..", the name falls back to
    // "poster".
    const struct {
        const char* number;
        const char* file;
    } names[] = {{"12345678", "velmor_gift_12345678.png"}, {"", "velmor_gift_poster.png"}, {"../x", "velmor_gift_x.png"},
                 {"a/b", "velmor_gift_ab.png"},            {".hidden", "velmor_gift_hidden.png"}, {"..", "velmor_gift_poster.png"}};
    for (const auto& c : names)
        EXPECT_EQ(giftPosterFileName(QString::fromLatin1(c.number)), QString::fromLatin1(c.file)) << c.number;
    RemoteConfig::resetForTesting();
}

// The stand-in's content proxy on loopback, the posters' pictures going through a disk
// cache of the test's own while it lives.
class PictureService {
public:
    // The process-wide cache pointer refers to a member. The constructor's body runs after the
    // members are built and the destructor's body before they are destroyed, so the pointer never
    // outlives the cache.
    PictureService() { setContentImageCache(&m_cache); }
    ~PictureService() { setContentImageCache(nullptr); }
    // A copy's destructor would clear the shared pointer while the first object is still in use.
    PictureService(const PictureService&) = delete;
    PictureService& operator=(const PictureService&) = delete;

    [[nodiscard]] std::string url(const char* kind, const char* name, int width, int height) const
    {
        return (m_harness.baseUrl(m_port)
                + QString::fromStdString(standins::ContentProxyEndpoints::pathOf(kind, name, width, height)))
            .toStdString();
    }

private:
    test::StandinHarness m_harness;
    // Members are initialised in the order they are declared: the harness has to exist before it
    // listens, and the folder before the cache takes its path. Destruction runs the other way, so
    // the cache is gone before its folder is removed.
    int m_port = m_harness.listen();
    QTemporaryDir m_folder;
    platform::DiskImageCache m_cache{m_folder.path()};
};

class PosterViews : public ::testing::Test {
protected:
    PosterViews()
    {
        RemoteConfig::resetForTesting();
        LocaleModel::Options options;
        // A fixed locale keeps the texts independent of the machine's language.
        options.platformLocaleName = QStringLiteral("en_US");
        m_locale = std::make_unique<LocaleModel>(std::move(options));
        setAppLocaleModel(m_locale.get());
        // The tables load asynchronously, and the tests compare translated texts, so the events
        // run until loading is complete. ASSERT cannot be used in a constructor, hence EXPECT.
        EXPECT_TRUE(processEventsUntil([this] { return m_locale->builtInTablesLoaded().isCompleted(); }));
        LocaleModel* locale = m_locale.get();
        // Texts asked for through the shell seam come from this fixture's model. The lambda holds
        // a plain pointer, which is good until the destructor resets the seams.
        shellSeams().translate = [locale](const QString& key, const std::optional<QString>& defaultText) {
            TranslateOptions options;
            options.defaultText = defaultText;
            return locale->translate(key, options);
        };
        // Lets the engine find the Velmor.App module in the compiled-in resources.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    }
    ~PosterViews() override
    {
        // The window goes first, while the seams and the locale model its items may still call are
        // in place. It also has to go before m_key, to which the poster holds a pointer: m_key is
        // declared after m_window and would otherwise be destroyed before it.
        m_window.reset();
        resetShellSeams();
        setAppLocaleModel(nullptr);
        m_locale.reset();
        RemoteConfig::resetForTesting();
        resetBrandStyleForTesting();
    }

    // A gift poster 340 wide in a window of its own, its capture key the test's.
    QQuickItem* showGift(const QString& code, const QString& link, const QString& state = {})
    {
        // The values are pasted into QML string literals, so they must not hold quotes or
        // backslashes. Passing the three to one arg call fills the places in a single pass, so a
        // "%2" inside the code would stay as it is.
        return show(QStringLiteral("GiftPoster { objectName: \"poster\"; width: 340; message: \"Enjoy a month on me\"; "
                                   "signature: \"Mia\"; code: \"%1\"; link: \"%2\"; cardState: \"%3\" }")
                        .arg(code, link, state));
    }
    // Builds the item inside a window from source text and returns the item named "poster", or
    // null if the QML fails to build or has no such name. Pointers from an earlier call are dead
    // afterwards, because the old window is destroyed first.
    QQuickItem* show(const QString& posterItem)
    {
        m_window.reset();
        QQmlComponent component(&m_engine);
        component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Velmor.App\n"
                                         "Window { width: 380; height: 720; visible: true; color: \"#FF808080\"\n %1 }")
                              .arg(posterItem)
                              .toUtf8(),
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QQuickItem* poster = item("poster");
        // The key is a C++ object that the QML text cannot name, so it is set once the item
        // exists. Saving later finds the poster through this same key.
        if (poster)
            poster->setProperty("captureKey", QVariant::fromValue(static_cast<QObject*>(&m_key)));
        layOut();
        return poster;
    }
    // Grabbing the window forces a layout and a drawing pass at once; the picture itself is thrown
    // away. One pass can set off bindings that need another, hence the three rounds. The window
    // must exist.
    void layOut()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            m_window->grabWindow();
        }
    }
    [[nodiscard]] QQuickItem* item(const char* name) const
    {
        return m_window ? PageView::find(m_window->contentItem(), QString::fromLatin1(name)) : nullptr;
    }
    [[nodiscard]] bool shown(const char* name) const
    {
        // Visibility in Qt Quick includes the parents, so an item inside a hidden row counts as
        // hidden. An item that is not found counts as hidden too, which is why tests that go on to
        // read an item assert that it is shown first.
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    [[nodiscard]] static QString decodeQr(const QString& file)
    {
        QProcess reader;
        // The raw option prints the content without the name of the code type, and trimming
        // removes the line end, so the result can be compared directly with the link.
        reader.start(QStandardPaths::findExecutable(QStringLiteral("zbarimg")), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        EXPECT_TRUE(reader.waitForFinished(30000));
        return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<LocaleModel> m_locale;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    CaptureKey m_key;
    QTemporaryDir m_folder;
};

TEST_F(PosterViews, TheGiftPosterSavesAtTwiceItsSizeWithTransparentCornersAndAReadableCode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    const QString link = QStringLiteral("https://velmor.example/gift?sc=8F3K2Q9Z&u=1042");
    // The style is set before the poster is built, and the poster is built anew for each brand.
    for (const bool brello : {true, false}) {
        SCOPED_TRACE(brello);
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        QQuickItem* poster = showGift(QStringLiteral("8F3K2Q9Z"), link);
        ASSERT_NE(poster, nullptr);
        EXPECT_TRUE(shown("posterCodeBlock"));
        EXPECT_TRUE(shown("posterQrCode"));
        EXPECT_FALSE(shown("posterCodeSpace"));
        // The view adds the dash; the signature passed in is just "Mia".
        EXPECT_EQ(item("posterSignature")->property("text").toString(), QStringLiteral("— Mia"));
        EXPECT_EQ(item("posterQrLabel")->property("text").toString(), m_locale->translate(QStringLiteral("poster_qr_label")));
        EXPECT_TRUE(item("posterThemeBackground")->property("pictureShown").toBool());

        const auto file = runTask(renderToPngFile(&m_key, giftPosterFileName(QStringLiteral("8F3K2Q9Z")), m_folder.path()));
        ASSERT_TRUE(file.has_value());
        const QImage image(*file);
        // The poster is 340 wide, so at twice its size the picture is 680. The height follows from
        // the content and may be fractional, so its double is rounded up: 500.3 would give 1001.
        EXPECT_EQ(image.size(), QSize(680, qCeil(poster->height() * 2)));
        // The window behind the poster is opaque grey, so a clear corner shows that the poster
        // alone was captured and that its rounded corners were kept. The opaque centre rules out
        // an empty picture.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
        EXPECT_EQ(decodeQr(*file), link);
    }
}

TEST_F(PosterViews, APosterWithoutACodeOrALinkKeepsTheirSpaces)
{
    // The fixture has reset the configuration, so no link comes from there either. The two spaces
    // keep fixed heights in place of the missing block and row.
    QQuickItem* poster = showGift(QString(), QString());
    ASSERT_NE(poster, nullptr);
    EXPECT_FALSE(shown("posterCodeBlock"));
    ASSERT_TRUE(shown("posterCodeSpace"));
    EXPECT_EQ(item("posterCodeSpace")->height(), 80);
    EXPECT_FALSE(shown("posterQrRow"));
    ASSERT_TRUE(shown("posterQrSpace"));
    EXPECT_EQ(item("posterQrSpace")->height(), 92);

    // The configured poster link takes the QR row, with the alternative label first.
    configure(Json{{"store_credit_poster_link", "https://velmor.example/app"}});
    // The link is configured first and the poster then built again; there is still no code, so the
    // row shows the general link.
    poster = showGift(QString(), QString());
    ASSERT_TRUE(shown("posterQrRow"));
    EXPECT_FALSE(shown("posterQrSpace"));
    EXPECT_EQ(item("posterQrLabel")->property("text").toString(), m_locale->translate(QStringLiteral("poster_qr_alt_label")));
}

TEST_F(PosterViews, AUsedCardShowsItsBadgeAndAnEnabledOneNone)
{
    showGift(QStringLiteral("AB12"), QString(), QStringLiteral("used"));
    ASSERT_TRUE(shown("giftStateBadge"));
    EXPECT_EQ(item("giftStateBadge")->property("text").toString(), m_locale->translate(QStringLiteral("gift_used_label")));
    showGift(QStringLiteral("AB12"), QString(), QStringLiteral("enable"));
    EXPECT_FALSE(shown("giftStateBadge"));
    // The state "frozen" gives the keys gift_frozen_label, store_credit_frozen_label and frozen.
    // Since none has a text, the badge stays hidden and does not show a raw key.
    showGift(QStringLiteral("AB12"), QString(), QStringLiteral("frozen"));
    EXPECT_FALSE(shown("giftStateBadge")) << "no key built from the state has a text";
}

TEST_F(PosterViews, TheTextColourIsAConfiguredIntegerElseWhite)
{
    const struct {
        Json value;
        QColor colour;
    } cases[] = {{"0xFFFF0000", QColor(255, 0, 0)}, {"4294901760", QColor(255, 0, 0)}, {"red", QColor(Qt::white)}};
    // The values are set under the store_credit key, which the gift poster reads. Both number
    // forms mean opaque red, and "red" is no integer, so the white default stays. Message and
    // signature must agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        configure(Json{{"store_credit_poster_text_color", c.value}});
        showGift(QStringLiteral("AB12"), QString());
        EXPECT_EQ(item("posterMessage")->property("color").value<QColor>(), c.colour);
        EXPECT_EQ(item("posterSignature")->property("color").value<QColor>(), c.colour);
    }
}

TEST_F(PosterViews, AMessageAloneShowsNoDashLineAndASignatureAloneOnlyIt)
{
    // The general view is used directly here, with kind "share", so the rule is shown to hold
    // without the gift poster around it.
    show(QStringLiteral("PosterView { objectName: \"poster\"; width: 340; kind: \"share\"; message: \"Join me\" }"));
    EXPECT_TRUE(shown("posterMessage"));
    EXPECT_FALSE(shown("posterSignature"));
    show(QStringLiteral("PosterView { objectName: \"poster\"; width: 340; kind: \"share\"; signature: \"Mia\" }"));
    EXPECT_FALSE(shown("posterMessage"));
    EXPECT_TRUE(shown("posterSignature"));
}

TEST_F(PosterViews, AMissingBackgroundShowsTheThemesAndThePosterStillSaves)
{
    PictureService pictures;
    const struct {
        const char* kind;
        bool remoteShown;
    } cases[] = {{"missing", false}, {"plain", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The general key is enough, as no gift or store_credit key is configured ahead of it.
        configure(Json{{"poster_bg_url", pictures.url(c.kind, "poster", 68, 96)}});
        showGift(QStringLiteral("AB12"), QStringLiteral("https://velmor.example/c"));
        QQuickItem* remote = item("posterRemoteBackground");
        ASSERT_NE(remote, nullptr);
        // The picture loads asynchronously, and either final state ends the wait, so the failing
        // case does not have to run into a timeout.
        ASSERT_TRUE(processEventsUntil([&] {
            const auto status = remote->property("status").value<CachedImage::Status>();
            return status == CachedImage::Status::Ready || status == CachedImage::Status::Error;
        }));
        // Visibility follows the status through bindings, so the window is laid out again before
        // the checks.
        layOut();
        EXPECT_EQ(remote->isVisible(), c.remoteShown);
        // One background stands in for the other: the theme's picture shows exactly when the
        // remote one does not.
        EXPECT_EQ(item("posterThemeBackground")->property("pictureShown").toBool(), !c.remoteShown);
        const auto file = runTask(renderToPngFile(&m_key, QStringLiteral("velmor_poster.png"), m_folder.path()));
        EXPECT_TRUE(file.has_value());
    }
}

} // namespace
} // namespace velmor::app::testing
