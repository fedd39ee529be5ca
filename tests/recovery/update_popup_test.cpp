// The update popup's state while the package downloads and when a step fails, and its view
// and its dialog loaded offscreen.
#include "app/recovery/update_popup.h"
#include "app/recovery/update_popup_state.h"
#include "app/shell/router/shell_seams.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/support/virtual_time_test.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include "tests/support/run_task.h"
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

// A statically linked QML plugin has to be imported by name, or the linker may drop it and "import
// Velmor.App" fails to resolve.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// The translate hook is shared beyond one test, so it is reset both before it is set and when the
// test ends. The "T:" prefix lets a check tell a text that went through translation from a bare
// key.
class UpdatePopup : public VirtualTimeTest {
protected:
    UpdatePopup()
    {
        resetShellSeams();
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("T:") + key;
        };
    }
    ~UpdatePopup() override { resetShellSeams(); }
};

// One state object takes all the reports in turn, so the rows depend on their order, and the
// change column is a running total: 250 of 1000 gives 25.0 and the second signal. The last two
// rows keep both 100.0 and the count of 4, so an ignored report must not signal either. Having all
// bytes does not finish the popup; the final checks hold that apart.
TEST_F(UpdatePopup, ProgressFollowsTheBytesWhenTheSizeIsKnown)
{
    UpdatePopupState state;
    QSignalSpy changes(&state, &UpdatePopupState::changed);
    const struct {
        qint64 received;
        qint64 total;
        double progress;
        int changes;
    } reports[] = {
        {0, 1000, 0.0, 1},
        {250, 1000, 25.0, 2},
        {999, 1000, 99.9, 3},
        {1000, 1000, 100.0, 4},
        // A report without a size leaves the ring where it was.
        {5000, -1, 100.0, 4},
        // A zero size would divide by zero; it is ignored too.
        {10, 0, 100.0, 4},
    };
    for (const auto& r : reports) {
        state.reportProgress(r.received, r.total);
        EXPECT_DOUBLE_EQ(state.progress(), r.progress) << r.received << "/" << r.total;
        EXPECT_EQ(changes.count(), r.changes);
    }
    EXPECT_FALSE(state.finished());
    EXPECT_FALSE(state.errorKey().has_value());
}

// With -1 as the total there is nothing to divide by, so growing byte counts must not move the
// ring from its starting value.
TEST_F(UpdatePopup, ADownloadWithoutASizeStaysAtZero)
{
    UpdatePopupState state;
    for (qint64 received : {100, 2000, 50000})
        state.reportProgress(received, -1);
    EXPECT_DOUBLE_EQ(state.progress(), 0.0);
}

// Each row gets a new state, because the request to open the page and the timer are both used up
// by one failure.
TEST_F(UpdatePopup, AFailedStepFinishesWithItsTextAndOpensTheDownloadPageOnce)
{
    const struct {
        UpdateStep step;
        const char* key;
        double progress; // after the whole package had come
    } steps[] = {
        {UpdateStep::PreparePath, "update_ota_error", 100.0},
        // A download that failed once all bytes came (its digest) shows no finished package.
        {UpdateStep::Download, "update_ota_download_error", 0.0},
        {UpdateStep::Install, "update_ota_install_error", 100.0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        // Declared before the state, whose timer callback holds a reference to it, so that it
        // outlives the state.
        int fired = 0;
        UpdatePopupState state([&fired] { ++fired; });
        EXPECT_TRUE(state.timerActive());
        state.reportProgress(10, 10);
        // Created after the progress report, so that the count covers just the signals of
        // failStep.
        QSignalSpy changes(&state, &UpdatePopupState::changed);
        state.failStep(s.step);
        EXPECT_EQ(changes.count(), 1) << "one state update";
        EXPECT_DOUBLE_EQ(state.progress(), s.progress);
        EXPECT_EQ(state.errorKeyText(), QString::fromLatin1(s.key));
        EXPECT_EQ(state.errorText(), QStringLiteral("T:") + QString::fromLatin1(s.key));
        EXPECT_TRUE(state.finished());
        EXPECT_FALSE(state.timerActive());
        // Moves a whole period, long enough for a timer that was still running to fire.
        m_clock.advance(UpdatePopupState::kTimerPeriod);
        EXPECT_EQ(fired, 0) << "the cancelled timer does not fire";

        // Taking the request also clears it: the first call gives true and the second false.
        EXPECT_TRUE(state.takeOpenDownloadPage());
        EXPECT_FALSE(state.takeOpenDownloadPage()) << "the page opens once";
    }
}

TEST_F(UpdatePopup, ALaterFailureChangesTheTextButDoesNotOpenThePageAgain)
{
    UpdatePopupState state;
    state.failStep(UpdateStep::Download);
    EXPECT_TRUE(state.takeOpenDownloadPage());
    state.failStep(UpdateStep::Install);
    EXPECT_EQ(state.errorKeyText(), QStringLiteral("update_ota_install_error"));
    // The optional holds false rather than being empty: the request was made and has been taken. A
    // second failure must not turn it back to true.
    EXPECT_EQ(state.openDownloadPage(), std::optional<bool>(false));
    EXPECT_FALSE(state.takeOpenDownloadPage());
}

// Checks both sides of the limit: nothing fires at 29,999 ms, and one more millisecond reaches
// 30,000 and fires once.
TEST_F(UpdatePopup, TheTimerRunsWhileNothingFailed)
{
    int fired = 0;
    UpdatePopupState state([&fired] { ++fired; });
    m_clock.advance(29999ms);
    EXPECT_EQ(fired, 0);
    m_clock.advance(1ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(UpdatePopup, TheViewShowsTheRingThenTheFailure)
{
    QQmlEngine engine;
    // The module's files are in the resources, so the engine needs this path to find the import.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velmor.App\nUpdatePopup { width: 300 }\n",
                      QUrl(QStringLiteral("qrc:/tests/update_popup.qml")));
    // Declared before the view object, so it is destroyed after it and the view's bindings do not
    // outlive the state they read.
    UpdatePopupState state;
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // Initial properties are set before creation completes, so the bindings find a state on their
    // first evaluation.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("popupState"), QVariant::fromValue(static_cast<QObject*>(&state))}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* popup = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(popup, nullptr);
    // These signals are declared in QML and have no C++ member to point to, hence the string form.
    // The spies are attached before the first report so that they miss no request.
    QSignalSpy opened(popup, SIGNAL(openDownloadPageRequested()));
    QSignalSpy dismissed(popup, SIGNAL(dismissRequested()));
    QSignalSpy cancelled(popup, SIGNAL(cancelRequested()));

    // The items are found by their objectName, so renaming one in the QML makes the lookup return
    // null; the assertions stop the test before such a pointer is used.
    auto* text = popup->findChild<QObject*>(QStringLiteral("updateProgressText"));
    auto* error = popup->findChild<QQuickItem*>(QStringLiteral("updateErrorText"));
    auto* button = popup->findChild<QQuickItem*>(QStringLiteral("updateDismissButton"));
    auto* cancel = popup->findChild<QQuickItem*>(QStringLiteral("updateCancelButton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(error, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(cancel, nullptr);

    // No event loop runs between the report and the checks: the change signal has to update the
    // bindings directly.
    state.reportProgress(42, 100);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("42%"));
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(button->isVisible());
    // While it downloads, the popup can be left by its cancel button.
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("T:cancel"));
    // Emits the button's signal through the meta-object, so the test needs no window, position or
    // mouse event.
    QMetaObject::invokeMethod(cancel, "clicked");
    EXPECT_EQ(cancelled.count(), 1);

    // One failure swaps the whole view: cancel goes, the error text and dismiss button come, and
    // the view asks for the page by itself.
    state.failStep(UpdateStep::Download);
    EXPECT_FALSE(cancel->isVisible()) << "nothing downloads any more";
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("T:update_ota_download_error"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("T:popup_dismiss"));
    EXPECT_EQ(opened.count(), 1);
    state.failStep(UpdateStep::Install);
    EXPECT_EQ(opened.count(), 1) << "the page is opened once";

    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(dismissed.count(), 1);
}

// The dialog: the title, the ring and, once the 30 seconds are over or a step failed, the
// browser button, which opens the update link; a failure opens it once by itself.
TEST_F(UpdatePopup, TheDialogShowsTheBrowserButtonAfterThe30SecondsAndOpensTheLink)
{
    // Records the links that would be opened. Declared first, it outlives the dialog state and the
    // view that use it.
    testing::LauncherEnvironment environment;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, updatePopupViewUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The query is part of the link on purpose: the comparison further down covers the whole
    // string, so a dropped or changed "?v=2.1.0" would fail the test.
    const QString link = QStringLiteral("https://dl.example/velmor.pkg?v=2.1.0");
    // With the download switched off, progress and failure come just from the calls the test makes
    // on popup().
    UpdatePopupDialogState state(NavigationContext(), link, QStringLiteral("T:update_title"), /*startDownload=*/false);
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("pageState"), QVariant::fromValue(static_cast<QObject*>(&state))}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* dialog = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(dialog, nullptr);
    auto* title = dialog->findChild<QObject*>(QStringLiteral("updatePopupTitle"));
    auto* web = dialog->findChild<QQuickItem*>(QStringLiteral("updateWebDownloadButton"));
    auto* dismiss = dialog->findChild<QQuickItem*>(QStringLiteral("updateDismissButton"));
    auto* percent = dialog->findChild<QObject*>(QStringLiteral("updateProgressText"));
    ASSERT_TRUE(title && web && dismiss && percent);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("T:update_title"));
    EXPECT_FALSE(web->isVisible());
    EXPECT_FALSE(dismiss->isVisible());
    // 1 of 200 bytes is 0.5 percent; the state keeps the fraction and the text shows a whole
    // number.
    state.popup()->reportProgress(1, 200);
    EXPECT_EQ(percent->property("text").toString(), QStringLiteral("1%")) << "0.5 rounds up";

    // The time limit alone brings up the browser button. It is not a failure, so the dismiss
    // button has to stay hidden.
    m_clock.advance(UpdatePopupState::kTimerPeriod);
    EXPECT_TRUE(web->isVisible());
    EXPECT_FALSE(dismiss->isVisible()) << "the download goes on";
    EXPECT_EQ(web->property("text").toString(), QStringLiteral("T:web_download"));
    QMetaObject::invokeMethod(web, "clicked");
    // The launch is waited for through the event loop, and a failed wait ends the test before
    // front() could read an empty list.
    ASSERT_TRUE(processEventsUntil([&] { return environment.launcher->launched.size() == 1; }));
    EXPECT_EQ(environment.launcher->launched.front(), link);

    // The click accounts for the first launch, so the automatic one after the failure makes the
    // total 2.
    state.popup()->failStep(UpdateStep::Download);
    ASSERT_TRUE(processEventsUntil([&] { return environment.launcher->launched.size() == 2; }));
    EXPECT_TRUE(dismiss->isVisible());
    // Runs the events still waiting, so that an extra launch would show up in the count below.
    processPendingEvents();
    EXPECT_EQ(environment.launcher->launched.size(), 2) << "the failure opens the link once";
}

// The helper installed the package: the popup says so, keeps its full ring, shows only the
// dismiss button (also once the 30 seconds are over) and opens no page.
TEST_F(UpdatePopup, AnInstalledPackageShowsItsLineAndOnlyTheDismissButton)
{
    testing::LauncherEnvironment environment;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, updatePopupViewUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    UpdatePopupDialogState state(NavigationContext(), QStringLiteral("https://dl.example/velmor.pkg"),
                                 QStringLiteral("T:update_title"), /*startDownload=*/false);
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("pageState"), QVariant::fromValue(static_cast<QObject*>(&state))}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* dialog = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(dialog, nullptr);
    auto* web = dialog->findChild<QQuickItem*>(QStringLiteral("updateWebDownloadButton"));
    auto* dismiss = dialog->findChild<QQuickItem*>(QStringLiteral("updateDismissButton"));
    auto* line = dialog->findChild<QQuickItem*>(QStringLiteral("updateErrorText"));
    auto* percent = dialog->findChild<QObject*>(QStringLiteral("updateProgressText"));
    auto* cancel = dialog->findChild<QQuickItem*>(QStringLiteral("updateCancelButton"));
    ASSERT_TRUE(web && dismiss && line && percent && cancel);
    // Having all 200 bytes does not yet count as downloaded: cancel stays until reportDownloaded
    // says so. The order of the three reports follows a real update, from bytes to hand-over to
    // installed.
    state.popup()->reportProgress(200, 200);
    EXPECT_TRUE(cancel->isVisible());
    state.popup()->reportDownloaded();
    EXPECT_FALSE(cancel->isVisible()) << "the hand-over cannot be cancelled";
    state.popup()->reportInstalled();
    processPendingEvents();
    EXPECT_EQ(percent->property("text").toString(), QStringLiteral("100%"));
    // The success line uses the same item as the error texts, so its being visible does not by
    // itself mean a failure; the text decides.
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("T:update_ota_installed"));
    EXPECT_TRUE(dismiss->isVisible());
    EXPECT_FALSE(web->isVisible());
    // Passes the limit that brings up the browser button in a running download, to show that an
    // installed package keeps it hidden.
    m_clock.advance(UpdatePopupState::kTimerPeriod);
    processPendingEvents();
    EXPECT_FALSE(web->isVisible());
    // Checked last, so that it covers the reports, the time limit and the events run after both.
    EXPECT_TRUE(environment.launcher->launched.isEmpty());
}

} // namespace
} // namespace velmor::app
