// The main of every GoogleTest program: a GUI application on the offscreen platform, so
// that event loops, timers, sockets and QML pages all work without a display.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Work the tests left posted is dropped while the application is whole: its functors may
    // hold the last reference to objects whose release posts again, which must not happen
    // inside the application's own teardown. A release that posts is dropped in the next round.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::removePostedEvents(nullptr);
    return status;
}
