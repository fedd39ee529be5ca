// Capturing a drawn item to PNG, saving it to the downloads folder and sharing it through the
// share sheet, with the notices the user sees; the strip that scrolls sideways. Offscreen,
// with the folders and the share sheet of the test's own.
#include "app/foundation/services/service_environment.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/image_capture.h"
#include "app/shell/views/share_actions.h"
#include "app/shell/views/snack_bar.h"
#include "tests/support/fakes/fake_platform_info.h"
#include "tests/support/page_view.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// Registers the statically linked QML plugin of the Velmor.App module. The scroll strip test
// imports that module from QML, and a static plugin that nothing refers to does not get its types
// registered.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using engine::plugins::ShareOutcome;

// Records what it is offered; the file must exist while it is offered.
class FakeShareSheet final : public engine::plugins::ShareSheet {
public:
    // Records the call and finishes without waiting, so the text, anchor and labels are in place
    // by the time the caller gets its Shared answer.
    QCoro::Task<ShareOutcome> shareText(QString text, QRectF anchor, engine::plugins::ShareLabels given) override
    {
        texts.append(text);
        anchors.append(anchor);
        labels.push_back(std::move(given));
        co_return ShareOutcome::Shared;
    }
    // Records everything about the offer before it answers or throws. The test can therefore make
    // the same checks on the successful and the failing pass.
    QCoro::Task<ShareOutcome> shareFile(QString path, QString mimeType, QRectF anchor,
                                        engine::plugins::ShareLabels given) override
    {
        offered.append(path);
        labels.push_back(std::move(given));
        mimeTypes.append(mimeType);
        anchors.append(anchor);
        // The inner QFileInfo gives the path of the file's folder, the outer one reads that
        // folder's permissions. This has to happen during the call, because the tests expect the
        // copy to be removed once the sheet has closed.
        folderPermissions = QFileInfo(QFileInfo(path).path()).permissions();
        QFile file(path);
        // The content is kept because the file will be gone when the test looks. A file that
        // cannot be opened leaves an empty array, which later fails the check that the bytes
        // decode as a PNG.
        offeredBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // The throw leaves through the coroutine's task, so the sharing code meets it where it
        // awaits the sheet. Its text is what the test expects to read in the notice.
        if (fail)
            throw std::runtime_error("the sheet broke");
        co_return ShareOutcome::Shared;
    }

    QStringList texts;
    QStringList offered;
    QStringList mimeTypes;
    QList<QRectF> anchors;
    std::vector<engine::plugins::ShareLabels> labels;
    QByteArray offeredBytes;
    QFileDevice::Permissions folderPermissions;
    bool fail = false;
};

// Sets up the share and save functions with fake services and a real offscreen window holding one
// red card. The functions find their folders and share sheet through the global service
// environment, and the notices land in the global snack bar queue, so both are set for each test
// and put back afterwards.
class ShareActions : public VirtualTimeTest {
protected:
    ShareActions()
    {
        m_registry.registry().publish<engine::plugins::Directories>(m_directories);
        m_registry.registry().publish<engine::plugins::ShareSheet>(m_sheet);
        ServiceEnvironment environment;
        // The environment keeps a plain pointer into m_registry, so it must not stay in force
        // longer than that member lives. The destructor takes care of this.
        environment.plugins = &m_registry.registry();
        setServiceEnvironment(environment);
        // One key gets a template with a detail slot so a test can see which failure was told, for
        // instance "share failed: no share sheet". Any other key comes back unchanged, which lets
        // the tests compare notices and labels with key names.
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return key == QLatin1String("share_fail_msg") ? QStringLiteral("share failed: {{detail}}") : key;
        };
        snackBarQueue().clear();

        QQmlComponent component(&m_engine);
        // The numbers return in the checks: position and size give the share anchor (20, 30, 100,
        // 60), the size gives a picture of 200 by 120 at ratio 2, and the radius leaves corners
        // that have to come out transparent.
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            Window {
                width: 300; height: 200; visible: true
                Rectangle { objectName: "card"; x: 20; y: 30; width: 100; height: 60; radius: 16; color: "#FFFF0000" }
            }
        )",
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_NE(m_window, nullptr) << component.errorString().toStdString();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_card = PageView::find(m_window->contentItem(), QStringLiteral("card"));
        // Ties the capture key to the card. The tests use a key without this step for an item that
        // is not on screen.
        m_key.setBoundary(m_card);
    }
    // Undoes the global state in the body, which runs before the members are destroyed. The
    // environment's pointer into m_registry is thus dropped while the registry still exists.
    ~ShareActions() override
    {
        snackBarQueue().clear();
        resetShellSeams();
        setServiceEnvironment(ServiceEnvironment{});
    }

    [[nodiscard]] QString folder() const { return m_folder.path(); }
    // Lists folders and hidden entries as well as files, so a leftover temporary file with a
    // leading dot or a stray folder shows up in the comparison too.
    [[nodiscard]] QStringList filesIn(const QString& path) const
    {
        return QDir(path).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Member order matters here. The folder comes first because m_directories is built from its
    // path, and it is removed last. m_window follows m_engine so that the window is destroyed
    // before the engine that created it.
    QTemporaryDir m_folder;
    std::shared_ptr<fakes::FakeDirectories> m_directories = std::make_shared<fakes::FakeDirectories>(m_folder.path());
    std::shared_ptr<FakeShareSheet> m_sheet = std::make_shared<FakeShareSheet>();
    engine::Engine m_registry;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the window's item tree, so it is valid just as long as m_window is.
    QQuickItem* m_card = nullptr;
    CaptureKey m_key;
    // Stands for the page that asked. It has no behaviour, since the functions under test care
    // whether it is still alive.
    QObject m_page;
};

TEST(SafeFileName, KeepsLettersDigitsDotsDashesAndUnderscoresWithoutLeadingDots)
{
    // The "../x" case loses the slash and the leading dots and becomes "x", so a name cannot climb
    // out of its folder. Letters outside ASCII are dropped, which is why the last name keeps its
    // "-1.png" alone, and a name of dots alone ends up empty.
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {{"velmor_gift_12345678.png", "velmor_gift_12345678.png"},
                 {"", ""},
                 {"../x", "x"},
                 {"a/b", "ab"},
                 {".hidden", "hidden"},
                 {"...", ""},
                 {"gift code #7.png", "giftcode7.png"},
                 {"礼物-1.png", "-1.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;
}

TEST_F(ShareActions, TheItemIsWrittenAtTheRatioWithTransparentCornersAndASecondSaveReplacesTheFirst)
{
    ASSERT_NE(m_card, nullptr);
    const auto first = runTask(renderToPngFile(&m_key, QStringLiteral("card.png"), folder(), 2.0));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, QDir(folder()).filePath(QStringLiteral("card.png")));
    // The mask picks the read rights of the group and of others, and the comparison demands that
    // neither is set.
    EXPECT_EQ(QFileInfo(*first).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QImage image(*first);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 120));
    // At ratio 2 the radius of 16 covers 32 pixels, so the outermost pixel of a corner lies well
    // outside the arc. The opposite corner at (199, 119) shows that the scaled picture is not cut
    // off.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a rounded corner stays transparent";
    EXPECT_EQ(qAlpha(image.pixel(199, 119)), 0);
    EXPECT_EQ(image.pixelColor(100, 60), QColor(255, 0, 0));

    // A new colour and a new ratio make the second picture differ from the first, so a stale file
    // could not pass the checks below.
    m_card->setProperty("color", QColor(0, 0, 255));
    const auto second = runTask(renderToPngFile(&m_key, QStringLiteral("card.png"), folder(), 1.0));
    ASSERT_EQ(second, first);
    image = QImage(*second);
    EXPECT_EQ(image.size(), QSize(100, 60));
    EXPECT_EQ(image.pixelColor(50, 30), QColor(0, 0, 255));
    EXPECT_EQ(filesIn(folder()), QStringList{QStringLiteral("card.png")}) << "no temporary file stays behind";
}

TEST_F(ShareActions, NothingIsWrittenForAnItemNotOnScreenOrAFailingWrite)
{
    CaptureKey empty;
    EXPECT_EQ(runTask(getRenderedImage(&empty, 2.0)), std::nullopt);
    // The key still has its boundary here, so this covers an item that exists but is hidden,
    // unlike the empty key above.
    m_card->setVisible(false);
    EXPECT_EQ(runTask(renderToPngFile(&m_key, QStringLiteral("card.png"), folder())), std::nullopt);
    m_card->setVisible(true);
    // The target folder does not exist, and the call is expected to fail rather than create it.
    EXPECT_EQ(runTask(renderToPngFile(&m_key, QStringLiteral("card.png"), QDir(folder()).filePath(QStringLiteral("none")))),
              std::nullopt);
    // A folder where the file would be: the finished picture cannot replace it.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("taken.png")));
    EXPECT_EQ(runTask(renderToPngFile(&m_key, QStringLiteral("taken.png"), folder())), std::nullopt);
    EXPECT_EQ(filesIn(folder()), QStringList{QStringLiteral("taken.png")}) << "nothing half-written stays";
    // This name consists of dots and a slash, of which safeFileName leaves nothing. The write is
    // refused, and the unchanged listing shows that no file was made under another name.
    EXPECT_EQ(runTask(renderToPngFile(&m_key, QStringLiteral("../.."), folder())), std::nullopt);
    EXPECT_EQ(filesIn(folder()), QStringList{QStringLiteral("taken.png")});
}

TEST_F(ShareActions, SavingToDownloadsTellsTheOutcomeWhileThePageLives)
{
    runTask(savePosterToDownloads(&m_page, &m_key, QStringLiteral("velmor_poster.png"), QStringLiteral("saved it")));
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath(QStringLiteral("velmor_poster.png"))));
    EXPECT_EQ(snackBarQueue().text(), QStringLiteral("saved it"));
    EXPECT_EQ(snackBarQueue().maxLines(), 4);
    snackBarQueue().clear();

    // Saved, but the page gave no message: nothing to say.
    runTask(savePosterToDownloads(&m_page, &m_key, QStringLiteral("velmor_poster.png"), QString()));
    EXPECT_FALSE(snackBarQueue().showing());

    CaptureKey offScreen;
    runTask(savePosterToDownloads(&m_page, &offScreen, QStringLiteral("other.png"), QStringLiteral("saved it")));
    // The seam returns unknown keys unchanged, so the notice reads as its translation key.
    EXPECT_EQ(snackBarQueue().text(), QStringLiteral("image_save_fail_msg"));
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(QStringLiteral("other.png"))));
    snackBarQueue().clear();

    // No downloads folder; then a page closed meanwhile hears nothing.
    *m_directories = fakes::FakeDirectories(std::nullopt);
    runTask(savePosterToDownloads(&m_page, &m_key, QStringLiteral("velmor_poster.png"), QStringLiteral("saved it")));
    // The assignment above changes the object the registry already shares, so the functions see
    // the missing folder without a new publish.
    EXPECT_EQ(snackBarQueue().text(), QStringLiteral("image_save_fail_msg"));
    snackBarQueue().clear();
    // The downloads folder is still missing, so this save fails as the one before did. The null
    // page pointer is what keeps the failure notice away.
    runTask(savePosterToDownloads(QPointer<QObject>(), &m_key, QStringLiteral("velmor_poster.png"), QStringLiteral("x")));
    EXPECT_FALSE(snackBarQueue().showing());
}

TEST_F(ShareActions, SharingOffersAPrivateCopyAndRemovesItAfterSuccessAndFailure)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        m_sheet->fail = fail;
        // Emptied so that the size check counts this pass alone. The labels and anchors keep
        // growing over both passes, which is why their last entries are read.
        m_sheet->offered.clear();
        runTask(sharePosterImage(&m_page, m_card, &m_key, QStringLiteral("velmor_poster.png")));
        ASSERT_EQ(m_sheet->offered.size(), 1);
        const QFileInfo offered(m_sheet->offered.first());
        EXPECT_EQ(offered.fileName(), QStringLiteral("velmor_poster.png"));
        EXPECT_EQ(m_sheet->folderPermissions & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions())
            << "in a folder of this user's alone";
        EXPECT_TRUE(m_sheet->folderPermissions & QFileDevice::ReadOwner);
        EXPECT_EQ(m_sheet->mimeTypes.first(), QStringLiteral("image/png"));
        EXPECT_FALSE(QImage::fromData(m_sheet->offeredBytes, "PNG").isNull());
        EXPECT_EQ(m_sheet->anchors.last(), QRectF(20, 30, 100, 60)) << "anchored at the view";
        // The sheet's words are translations (the seam answers with the key).
        ASSERT_FALSE(m_sheet->labels.empty());
        EXPECT_EQ(m_sheet->labels.back().pictureTitle, QStringLiteral("share_sheet_picture_title"));
        EXPECT_EQ(m_sheet->labels.back().copyImage, QStringLiteral("share_sheet_copy_image"));
        EXPECT_EQ(m_sheet->labels.back().saveAs, QStringLiteral("share_sheet_save_as"));
        EXPECT_FALSE(offered.exists()) << "the copy is gone once the sheet closed";
        // The shared copy lives in a folder of its own, so nothing may appear in the downloads
        // folder even after a failure.
        EXPECT_TRUE(filesIn(folder()).isEmpty());
        // A successful share is silent, so a notice shows in the failing pass alone.
        EXPECT_EQ(snackBarQueue().showing(), fail);
        if (fail) {
            EXPECT_EQ(snackBarQueue().text(), QStringLiteral("share failed: the sheet broke"));
            EXPECT_EQ(snackBarQueue().maxLines(), 6);
        }
        snackBarQueue().clear();
    }
}

TEST_F(ShareActions, APosterNotOnScreenIsNotOfferedAndSaysSo)
{
    CaptureKey offScreen;
    runTask(sharePosterImage(&m_page, m_card, &offScreen, QStringLiteral("velmor_poster.png")));
    EXPECT_TRUE(m_sheet->offered.isEmpty());
    EXPECT_EQ(snackBarQueue().text(), QStringLiteral("share failed: render returned null"));
    snackBarQueue().clear();

    // Without a share sheet the copy is still removed and the failure told.
    setServiceEnvironment(ServiceEnvironment{});
    // This engine has the folders but no share sheet, so the picture can still be rendered and the
    // failure comes at the point of sharing.
    engine::Engine bare;
    bare.registry().publish<engine::plugins::Directories>(m_directories);
    ServiceEnvironment environment;
    environment.plugins = &bare.registry();
    setServiceEnvironment(environment);
    runTask(sharePosterImage(&m_page, m_card, &m_key, QStringLiteral("velmor_poster.png")));
    EXPECT_EQ(snackBarQueue().text(), QStringLiteral("share failed: no share sheet"));
    EXPECT_TRUE(filesIn(folder()).isEmpty());
    // Sharing text without a sheet answers Unavailable, whereas the picture path above tells the
    // user through a notice.
    EXPECT_EQ(runTask(shareText(QStringLiteral("x"), QRectF())), ShareOutcome::Unavailable);
}

TEST_F(ShareActions, TheShareOriginIsTheLaidOutViewElseTheWindowsContent)
{
    EXPECT_EQ(shareOriginRect(m_card), QRectF(20, 30, 100, 60));
    // A width of zero counts as not laid out. The anchor then falls back to the window's whole
    // content, 300 by 200, instead of an empty rectangle.
    m_card->setWidth(0);
    EXPECT_EQ(shareOriginRect(m_card), QRectF(0, 0, 300, 200));
    EXPECT_EQ(runTask(shareText(QStringLiteral("https://velmor.example/r/7"), shareOriginRect(m_window->contentItem()))),
              ShareOutcome::Shared);
    EXPECT_EQ(m_sheet->texts, QStringList{QStringLiteral("https://velmor.example/r/7")});
    ASSERT_EQ(m_sheet->labels.size(), 1u);
    EXPECT_EQ(m_sheet->labels.front().textTitle, QStringLiteral("share_sheet_title"));
    EXPECT_EQ(m_sheet->labels.front().copy, QStringLiteral("share_sheet_copy"));
}

TEST_F(ShareActions, TheScrollStripShowsAnArrowAtEachEndItCanStillScrollTo)
{
    QQmlEngine engine;
    // Lets this engine find the module's files in the compiled-in resources. The fixture's own
    // engine has no such path, hence the second engine.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // Two boxes take 160 of the 300 available, so nothing scrolls at first. The alias exposes the
    // repeater's model, and six boxes need at least 480, which overflows.
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Velmor.App
        Window {
            width: 300; height: 100; visible: true
            property alias boxes: repeater.model
            ScrollStrip {
                objectName: "strip"
                width: 300; height: 40
                Repeater { id: repeater; model: 2; Rectangle { width: 80; height: 40 } }
            }
        }
    )",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto find = [&window](const char* name) {
        return PageView::find(window->contentItem(), QString::fromLatin1(name));
    };
    QQuickItem* strip = find("strip");
    ASSERT_NE(strip, nullptr);
    const auto arrows = [&] {
        return std::pair(find("scrollStripStartArrow")->isVisible(), find("scrollStripEndArrow")->isVisible());
    };
    EXPECT_EQ(arrows(), std::pair(false, false)) << "the content fits";

    window->setProperty("boxes", 6);
    // The arrows follow the new layout, which needs events to run, so the test waits for the state
    // instead of checking at once.
    ASSERT_TRUE(processEventsUntil([&] { return arrows() == std::pair(false, true); }));
    QQuickItem* flick = find("scrollStripFlickable");
    // The content width less the visible width is the furthest scroll position, where the end
    // arrow goes and the start arrow stays.
    flick->setProperty("contentX", flick->property("contentWidth").toDouble() - flick->width());
    ASSERT_TRUE(processEventsUntil([&] { return arrows() == std::pair(true, false); }));
}

} // namespace
} // namespace velmor::app::testing
