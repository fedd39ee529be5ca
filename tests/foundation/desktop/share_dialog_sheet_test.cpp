// The Linux share sheet: the app's own share dialog. A text is copied; a PNG picture is
// copied as an image or saved where the user chooses (the choice starting in the downloads
// folder); closing the dialog dismisses the offer; a file that cannot be read fails before
// any dialog opens.
#include "platform/platform_plugins.h"
#include "platform/share_dialog_sheet.h"
#include "tests/support/run_task.h"
#include "velmor/engine/engine.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroSignal>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmor;
namespace plugins = velmor::engine::plugins;
using velmor::app::processEventsUntil;

namespace {

// Drives the share sheet through real dialogs on the Qt event loop. A test starts an offer through
// recordOffer, waits with processEventsUntil for the dialog, presses a button or closes it through
// answer(), and waits again until the Offer holds an outcome or a failure. The fixture supplies
// the picture, a temporary folder that stands for the downloads folder, and a file chooser with a
// fixed reply. The clipboard is shared by the whole application, so it is cleared before each of
// the fixture's tests. The closing tests check the placement arithmetic and the plugin order
// without any dialog.
struct Offer {
    std::optional<plugins::ShareOutcome> outcome;
    std::optional<std::string> failure;
};

// Turns both ways an offer can end into fields that a test can poll while it runs the event loop.
// The result is written when the offer ends, which may be long after this call has returned, so
// the Offer must live until then.
QCoro::Task<void> recordOffer(QCoro::Task<plugins::ShareOutcome> offer, Offer* into)
{
    try {
        into->outcome = co_await offer;
    } catch (const std::exception& error) {
        into->failure = error.what();
    }
}

// Stands in for the user's choice of a file: it notes what it was given and replies at once, where
// an empty answer means that the user cancelled. The strings come by value because a coroutine
// keeps its own copies of such parameters, while the two pointers must stay valid until it has
// run.
QCoro::Task<std::optional<QString>> chooseFixed(std::optional<QString> answer, QString* suggested, QString* title,
                                                QString givenTitle, QString given)
{
    *suggested = given;
    *title = givenTitle;
    co_return answer;
}

// A file dialog that stays open.
QCoro::Task<std::optional<QString>> neverAnswered()
{
    // The timer is never started, so its timeout never comes and the wait below does not end.
    QTimer never;
    co_await qCoro(&never, &QTimer::timeout);
    co_return std::nullopt;
}

// Words of another language than the sheet could know of its own.
const plugins::ShareLabels kLabels{QStringLiteral("Teilen"), QStringLiteral("Kopieren"), QStringLiteral("Bild teilen"),
                                   QStringLiteral("Bild kopieren"), QStringLiteral("Speichern unter")};

class ShareDialogSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The size and the colour are the ones the clipboard test looks for in the copied image.
        QImage picture(24, 16, QImage::Format_ARGB32);
        picture.fill(QColor(200, 30, 40));
        m_picture = m_folder.filePath(QStringLiteral("velmor_poster.png"));
        ASSERT_TRUE(picture.save(m_picture, "PNG"));
        // A text left by an earlier test would break the check that a dismissed offer copies
        // nothing.
        QApplication::clipboard()->clear();
    }

    // Builds a sheet whose chooser replies with `chosen`. Both callbacks hold the fixture's
    // `this`, so the sheet must not outlive the test.
    platform::ShareDialogSheet sheet(std::optional<QString> chosen)
    {
        return platform::ShareDialogSheet([this] { return std::optional<QString>(m_folder.path()); },
                                          [this, chosen](QString title, QString given) {
                                              return chooseFixed(chosen, &m_suggested, &m_chooserTitle, title, given);
                                          });
    }

    // Waits for the sheet's dialog, then presses the named button, or closes the dialog.
    static void answer(platform::ShareDialogSheet& sheet, const char* button)
    {
        // The dialog may appear only once events are processed, so it is waited for before it is
        // used. A failed assertion here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(processEventsUntil([&] { return sheet.openDialog() && sheet.openDialog()->isVisible(); }));
        QDialog* dialog = sheet.openDialog();
        // A null button name stands for closing the dialog without a choice.
        if (!button) {
            dialog->reject();
            return;
        }
        auto* pressed = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pressed, nullptr) << button;
        // The click only gives the answer; callers still have to wait for the offer to end.
        pressed->click();
    }

    // Holds the picture to share and is also the downloads folder that the sheet is told about.
    QTemporaryDir m_folder;
    QString m_picture;
    // This and the chooser's title are filled by chooseFixed when the sheet asks where to save.
    QString m_suggested;
    QString m_chooserTitle;
};

// The texts the dialog shows: its title and the labels of its buttons, by object name.
QStringList dialogTexts(QDialog* dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (const char* name : {platform::ShareDialogSheet::kCopyButton, platform::ShareDialogSheet::kCopyImageButton,
                             platform::ShareDialogSheet::kSaveAsButton}) {
        // Buttons the dialog lacks are skipped, so the list also shows which ones it has: a text
        // offer gives two entries and a picture offer three.
        if (auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name)))
            texts << button->text();
    }
    return texts;
}

TEST_F(ShareDialogSheetTest, ATextIsCopiedOrDismissed)
{
    auto share = sheet(std::nullopt);
    // Dismissal comes first, while the clipboard is still empty; after a copy it would hold the
    // link and the check for an empty text would fail. One sheet serves both rounds, so it must be
    // usable again after a dismissal.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        Offer offer;
        auto running = recordOffer(share.shareText(QStringLiteral("https://velmor.example/r/7"), QRectF(10, 10, 40, 20), kLabels), &offer);
        answer(share, copy ? platform::ShareDialogSheet::kCopyButton : nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return offer.outcome || offer.failure; }));
        // If the offer failed instead, the outcome is empty and this check fails too.
        EXPECT_EQ(offer.outcome, copy ? plugins::ShareOutcome::Shared : plugins::ShareOutcome::Dismissed);
        EXPECT_EQ(QApplication::clipboard()->text(), copy ? QStringLiteral("https://velmor.example/r/7") : QString());
        EXPECT_EQ(share.openDialog(), nullptr) << "the dialog is gone once answered";
    }
}

TEST_F(ShareDialogSheetTest, APictureIsCopiedAsAnImage)
{
    auto share = sheet(std::nullopt);
    Offer offer;
    auto running = recordOffer(share.shareFile(m_picture, QStringLiteral("image/png"), QRectF(), kLabels), &offer);
    answer(share, platform::ShareDialogSheet::kCopyImageButton);
    ASSERT_TRUE(processEventsUntil([&] { return offer.outcome || offer.failure; }));
    EXPECT_EQ(offer.outcome, plugins::ShareOutcome::Shared);
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(24, 16));
    // The picture has a single colour, so one pixel is enough.
    EXPECT_EQ(copied.pixelColor(3, 3), QColor(200, 30, 40));
}

TEST_F(ShareDialogSheetTest, SaveAsWritesACopyWhereTheUserChoseStartingInDownloads)
{
    // The target lies outside the suggested folder's top level, so a copy found there got there
    // through the user's choice.
    const QString target = QDir(m_folder.path()).filePath(QStringLiteral("kept/copy.png"));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("kept")));
    // The cancelled round runs first, because the check that no file exists would fail once the
    // other round had written one.
    const struct {
        std::optional<QString> chosen;
        plugins::ShareOutcome outcome;
    } cases[] = {{std::nullopt, plugins::ShareOutcome::Dismissed}, {target, plugins::ShareOutcome::Shared}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.value_or(QStringLiteral("cancelled")).toStdString());
        auto share = sheet(c.chosen);
        Offer offer;
        auto running = recordOffer(share.shareFile(m_picture, QStringLiteral("image/png"), QRectF(), kLabels), &offer);
        answer(share, platform::ShareDialogSheet::kSaveAsButton);
        ASSERT_TRUE(processEventsUntil([&] { return offer.outcome || offer.failure; }));
        EXPECT_EQ(offer.outcome, c.outcome);
        // The suggestion is the downloads folder joined with the picture's own file name, whatever
        // the user then chooses.
        EXPECT_EQ(m_suggested, QDir(m_folder.path()).filePath(QStringLiteral("velmor_poster.png")));
        EXPECT_EQ(m_chooserTitle, kLabels.saveAs);
        EXPECT_EQ(QFile::exists(target), c.chosen.has_value());
    }
    QFile copy(target);
    QFile original(m_picture);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // The bytes are compared, so a picture encoded anew with different bytes would not pass.
    EXPECT_EQ(copy.readAll(), original.readAll());
}

// Two taps on share: the second offer, of a text or of the picture again, opens no second
// dialog; it is dismissed and the first one stays in front, answered as usual. The same while
// the first one's file dialog is open.
TEST_F(ShareDialogSheetTest, OneOfferAtATime)
{
    // Counts the visible share dialogs of the whole application, since openDialog() gives one
    // pointer and could not reveal a second window.
    const auto openDialogs = [] {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            open += widget->objectName() == QLatin1String("shareDialog") && widget->isVisible() ? 1 : 0;
        return open;
    };
    auto share = sheet(std::nullopt);
    Offer first;
    auto running = recordOffer(share.shareFile(m_picture, QStringLiteral("image/png"), QRectF(10, 10, 40, 20), kLabels), &first);
    ASSERT_TRUE(processEventsUntil([&] { return share.openDialog() && share.openDialog()->isVisible(); }));
    // Kept so that the check below can tell the first dialog from a replacement.
    QDialog* dialog = share.openDialog();
    Offer again;
    Offer text;
    auto second = recordOffer(share.shareFile(m_picture, QStringLiteral("image/png"), QRectF(10, 10, 40, 20), kLabels), &again);
    auto third = recordOffer(share.shareText(QStringLiteral("https://velmor.example/r/7"), QRectF(), kLabels), &text);
    // Both later offers must end while the first is still unanswered.
    ASSERT_TRUE(processEventsUntil([&] { return again.outcome && text.outcome; }));
    EXPECT_EQ(again.outcome, plugins::ShareOutcome::Dismissed);
    EXPECT_EQ(text.outcome, plugins::ShareOutcome::Dismissed);
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_EQ(share.openDialog(), dialog);
    answer(share, platform::ShareDialogSheet::kCopyImageButton);
    ASSERT_TRUE(processEventsUntil([&] { return first.outcome || first.failure; }));
    EXPECT_EQ(first.outcome, plugins::ShareOutcome::Shared);

    // The first offer's file dialog is open: a second offer waits for nothing and opens nothing.
    bool chooserAsked = false;
    // This sheet has its own chooser, which reports that it was asked and then never replies, so
    // the first offer stays pending for the rest of the test.
    platform::ShareDialogSheet slow([this] { return std::optional<QString>(m_folder.path()); },
                                    [&chooserAsked](QString, QString) -> QCoro::Task<std::optional<QString>> {
                                        chooserAsked = true;
                                        return neverAnswered();
                                    });
    Offer saving;
    auto saveRun = recordOffer(slow.shareFile(m_picture, QStringLiteral("image/png"), QRectF(), kLabels), &saving);
    answer(slow, platform::ShareDialogSheet::kSaveAsButton);
    ASSERT_TRUE(processEventsUntil([&] { return chooserAsked; }));
    Offer during;
    auto duringRun = recordOffer(slow.shareText(QStringLiteral("x"), QRectF(), kLabels), &during);
    ASSERT_TRUE(processEventsUntil([&] { return during.outcome.has_value(); }));
    EXPECT_EQ(during.outcome, plugins::ShareOutcome::Dismissed);
    // The share dialog has already closed when the chooser is open, so the first offer must count
    // as running even with no share dialog visible.
    EXPECT_EQ(openDialogs(), 0);
}

TEST_F(ShareDialogSheetTest, AnUnreadableFileFailsAndOtherTypesAreUnavailable)
{
    auto share = sheet(std::nullopt);
    Offer missing;
    auto first = recordOffer(share.shareFile(m_folder.filePath(QStringLiteral("gone.png")), QStringLiteral("image/png"),
                                             QRectF(), kLabels),
                             &missing);
    // Nobody answers a dialog here: the offer has to end by itself.
    ASSERT_TRUE(processEventsUntil([&] { return missing.outcome || missing.failure; }));
    EXPECT_TRUE(missing.failure.has_value());
    EXPECT_EQ(share.openDialog(), nullptr);

    Offer pdf;
    // The file is the readable PNG from the other tests, so only the stated type can make the
    // difference. The result is an outcome and not a failure.
    auto second = recordOffer(share.shareFile(m_picture, QStringLiteral("application/pdf"), QRectF(), kLabels), &pdf);
    ASSERT_TRUE(processEventsUntil([&] { return pdf.outcome || pdf.failure; }));
    EXPECT_EQ(pdf.outcome, plugins::ShareOutcome::Unavailable);
}

// The dialog speaks the app's language: the words come with the offer.
TEST_F(ShareDialogSheetTest, TheDialogShowsTheWordsItIsGiven)
{
    auto share = sheet(std::nullopt);
    Offer text;
    auto running = recordOffer(share.shareText(QStringLiteral("x"), QRectF(), kLabels), &text);
    ASSERT_TRUE(processEventsUntil([&] { return share.openDialog() && share.openDialog()->isVisible(); }));
    // Comparing the whole list also proves that a text offer has neither of the picture buttons.
    EXPECT_EQ(dialogTexts(share.openDialog()), (QStringList{kLabels.textTitle, kLabels.copy}));
    EXPECT_TRUE(share.openDialog()->findChild<QLabel*>()) << "the title is shown in the dialog too";
    answer(share, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return text.outcome || text.failure; }));

    Offer picture;
    auto second = recordOffer(share.shareFile(m_picture, QStringLiteral("image/png"), QRectF(), kLabels), &picture);
    ASSERT_TRUE(processEventsUntil([&] { return share.openDialog() && share.openDialog()->isVisible(); }));
    EXPECT_EQ(dialogTexts(share.openDialog()), (QStringList{kLabels.pictureTitle, kLabels.copyImage, kLabels.saveAs}));
    answer(share, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return picture.outcome || picture.failure; }));
}

// A window low on its screen, its share panel near its bottom: the dialog opens on the
// screen, not below it.
TEST_F(ShareDialogSheetTest, TheDialogStaysOnTheScreenThatHoldsTheWindow)
{
    QWindow window;
    // The window reaches from y 300 down to about 1020, so the lower left corner of the share
    // panel, (20, 700) in the window, lies near y 1000 on the desktop.
    window.setGeometry(0, 300, 420, 720);
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isExposed() || window.isVisible(); }));
    window.requestActivate();
    const QRect screen = window.screen()->availableGeometry();
    // On a taller screen the corner would still be visible and the test would prove nothing, so it
    // stops here.
    ASSERT_GT(window.mapToGlobal(QPoint(20, 700)).y(), screen.bottom()) << "the panel's corner is below the screen";
    auto share = sheet(std::nullopt);
    Offer offer;
    // The panel's rectangle is in window coordinates: 600 plus its height of 100 gives the 700
    // used above.
    auto running = recordOffer(share.shareFile(m_picture, QStringLiteral("image/png"), QRectF(20, 600, 380, 100), kLabels),
                               &offer);
    ASSERT_TRUE(processEventsUntil([&] { return share.openDialog() && share.openDialog()->isVisible(); }));
    // The frame is included, so the title bar and borders must be on the screen as well.
    const QRect placed = share.openDialog()->frameGeometry();
    EXPECT_TRUE(screen.contains(placed)) << "placed at " << placed.x() << "," << placed.y() << " " << placed.width()
                                         << "x" << placed.height() << " on a screen of " << screen.width() << "x"
                                         << screen.height();
    answer(share, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return offer.outcome || offer.failure; }));
}

TEST(ShareDialogPlace, MovesInOnlyAsFarAsTheScreenAsks)
{
    // A dialog that would stick out is moved back by just the excess: 1024 - 120 gives y 904 and
    // 1280 - 300 gives x 980, while the other coordinate stays. One that is larger than the screen
    // goes to the top left corner, so its beginning stays visible.
    const QRect screen(0, 0, 1280, 1024);
    const struct {
        const char* what;
        QPoint wanted;
        QSize size;
        QPoint placed;
    } cases[] = {
        {"on the screen", {100, 200}, {300, 120}, {100, 200}},
        {"below the bottom", {20, 1240}, {300, 120}, {20, 904}},
        {"past the right edge", {1200, 100}, {300, 120}, {980, 100}},
        {"above and left of it", {-50, -10}, {300, 120}, {0, 0}},
        {"larger than the screen", {500, 500}, {2000, 1500}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::placedOnScreen(c.wanted, c.size, screen), c.placed);
    }
    // With an empty screen rectangle the wanted point comes back unchanged, though the same point
    // and size gave y 904 above.
    EXPECT_EQ(platform::placedOnScreen({20, 1240}, {300, 120}, QRect()), QPoint(20, 1240)) << "no screen known";
    // A second screen to the right keeps its own origin.
    EXPECT_EQ(platform::placedOnScreen({1500, 1100}, {300, 120}, QRect(1280, 0, 1920, 1080)), QPoint(1500, 960));
}

TEST(PlatformShareSheet, IsPublishedInItsPlaceBetweenScreenGeometryAndThePreferences)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Set before the engine exists and the plugins are registered, so that a data folder looked up
    // from this variable falls in the temporary one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    engine::Engine engine;
    ASSERT_TRUE(platform::registerPlatformPlugins(engine.registry()));
    const std::vector<std::string> names = engine.registry().pluginNames();
    // A name that is not found gives the size of the list. A missing share sheet therefore cannot
    // pass both checks, as the preferences would have to stand one place beyond that.
    const auto position = [&names](const char* name) {
        return std::find(names.begin(), names.end(), std::string(name)) - names.begin();
    };
    EXPECT_EQ(position(platform::kShareSheetPlugin), position(platform::kScreenGeometryPlugin) + 1);
    EXPECT_EQ(position(platform::kPreferencesPlugin), position(platform::kShareSheetPlugin) + 1);
    // The sheet must also be found by its interface type, not just listed by name.
    EXPECT_NE(engine.registry().plugin<plugins::ShareSheet>(), nullptr);
    qputenv("XDG_DATA_HOME", previous);
}

} // namespace
