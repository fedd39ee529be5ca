// Where the app's window comes back after the tray's Hide and Show, under a real window
// manager: a window manager places a window anew each time it is mapped unless the window
// names its own place, so a window the user had moved came back where the manager would
// first have put it. The program starts a virtual display (Xvfb) and a window manager
// (openbox) of its own, and the window is moved as a user moves it, by another client of
// the display (xdotool). Without either of the three, the case is skipped, saying which.
#include "platform/app_window_manager.h"
#include "tests/support/run_task.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace velmor {
namespace {

using app::runTask;

// A display and a window manager of the program's own; empty name when either did not start.
struct OwnDisplay {
    QProcess server;
    QProcess windowManager;
    QString name;
    QString problem;

    OwnDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            problem = QStringLiteral("Xvfb is not installed");
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            problem = QStringLiteral("openbox is not installed");
            return;
        }
        server.setProgram(QStringLiteral("Xvfb"));
        // The server picks a free display and writes its number to standard output.
        server.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        server.start();
        QByteArray number;
        while (server.waitForStarted(5000) && !number.contains('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        if (!number.contains('\n')) {
            problem = QStringLiteral("Xvfb did not start");
            return;
        }
        const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        windowManager.setProcessEnvironment(environment);
        windowManager.setProgram(QStringLiteral("openbox"));
        windowManager.setArguments({QStringLiteral("--sm-disable")});
        windowManager.start();
        if (!windowManager.waitForStarted(5000)) {
            problem = QStringLiteral("openbox did not start");
            return;
        }
        name = display;
    }
    ~OwnDisplay()
    {
        for (QProcess* process : {&windowManager, &server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
            }
        }
    }
};

OwnDisplay& ownDisplay()
{
    static OwnDisplay display;
    return display;
}

// Runs the event loop until `done` holds, for at most 10 s of events.
bool waitUntil(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

TEST(AppWindowPlace, AWindowTheUserMovedComesBackWhereItStoodAfterHideAndShow)
{
    if (ownDisplay().name.isEmpty())
        GTEST_SKIP() << qPrintable(ownDisplay().problem);
    platform::AppWindowManager manager(platform::AppWindowManager::Config{[] {}});
    runTask(manager.ensureInitialized());
    QWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.resize(420, 720);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    ASSERT_EQ(manager.window(), &window);
    // Once the window manager has framed and placed it.
    ASSERT_TRUE(waitUntil([&] { return !window.frameMargins().isNull(); }));
    const QPoint placed = window.framePosition();

    // The user drags it elsewhere on the screen.
    const QPoint moved = placed + QPoint(150, 100);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("windowmove"), QString::number(window.winId()),
                                 QString::number(moved.x()), QString::number(moved.y())}),
              0);
    ASSERT_TRUE(waitUntil([&] { return window.framePosition() != placed; }));
    const QPoint stood = window.framePosition();

    runTask(manager.hide());
    ASSERT_TRUE(waitUntil([&] { return !window.isExposed(); }));
    runTask(manager.show());
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    // The window manager's own placement would put it back at `placed`.
    waitUntil([&] { return window.framePosition() == stood; });
    EXPECT_EQ(window.framePosition(), stood) << "placed first at " << placed.x() << "," << placed.y();
}

} // namespace
} // namespace velmor

int main(int argc, char** argv)
{
    // A display of the program's own, with a window manager, before the application is made
    // (not for a listing of the cases).
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    if (!listing && !velmor::ownDisplay().name.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", velmor::ownDisplay().name.toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
