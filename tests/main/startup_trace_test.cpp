// The short caller locations of the crash view, from frames and from whole traces.
#include "app/main/startup_trace.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmor::app;

TEST(CallerLocation, ShortensAFrameToTheInitialsOfItsFile)
{
    struct Case {
        const char* frame;
        const char* location;
    };
    const Case cases[] = {
        {"init_page.cpp:12:5", "ip:12:5"},
        {"api_v3_client.cpp:7:1", "avc:7:1"},
        {"startup.cpp:230:15", "s:230:15"},
        {"AppCrashView.qml:4:2", "A:4:2"},
        {"__weird--name__.h:1:2", "wn:1:2"},
        {"tray_listener:3:9", "tl:3:9"},
        {"123.cpp:8:8", ":8:8"},
        // Fewer than three parts: unchanged.
        {"startup.cpp:12", "startup.cpp:12"},
        {"startup.cpp", "startup.cpp"},
        {"", ""},
        // Parts after the third are not part of the location.
        {"a_b.cpp:1:2:3", "ab:1:2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callerLocationOf(QString::fromUtf8(c.frame)), QString::fromUtf8(c.location)) << c.frame;
}

TEST(CallerLocation, KeepsOnlyFramesOfTheAppsOwnSourcesJoinedInOrder)
{
    struct Case {
        const char* trace;
        const char* locations;
    };
    const Case cases[] = {
        {"#0 velmor::app::setUpAppContext() (app/shell/desktop/app_context.cpp:310:9)\n"
         "#1 velmor::app::runStartupChain() (app/main/startup.cpp:199:14)",
         "ac:310:9, s:199:14"},
        // Frames outside the app's folder (the engine, Qt, the standard library) are left out.
        {"#0 f() (/usr/include/c++/12/bits/stl_vector.h:10:3)\n#1 g() (engine/src/engine.cpp:5:1)\n"
         "#2 h() (app/main/app_main.cpp:88:5)",
         "am:88:5"},
        {"app/shell/router/open_route.cpp:40:2", "or:40:2"},
        {"#0 f() (/usr/lib/libQt6Core.so)", ""},
        {"", ""},
        // Only the source root's "app/" is the app: not "myapp/", nor an "app" folder
        // somewhere else on the machine.
        {"#0 f() (myapp/main.cpp:1:1)", ""},
        {"#0 f() (/home/user/app/tools/main.cpp:1:1)", ""},
        {"#0 f() (tests/main/app/fake.cpp:1:1)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callerLocations(QString::fromUtf8(c.trace)), QString::fromUtf8(c.locations)) << c.trace;
}

TEST(CallerLocation, EachTracedStepAddsItsFrameAndTheCrashTextNamesThem)
{
    const std::exception_ptr original = std::make_exception_ptr(std::runtime_error("no device information"));
    // Two places in the app's sources, innermost first.
    const std::exception_ptr inner =
        withFrame(original, std::source_location::current());
    const std::exception_ptr outer = withFrame(inner, std::source_location::current());

    EXPECT_EQ(errorTextOf(outer), QStringLiteral("no device information"));
    const QString trace = stackTraceOf(outer);
    ASSERT_EQ(trace.split(QLatin1Char('\n')).size(), 2) << trace.toStdString();
    EXPECT_TRUE(trace.startsWith(QStringLiteral("#0 "))) << trace.toStdString();
    // Frames are written from the source root; this file is outside the app's folder, so
    // it gives no location.
    EXPECT_TRUE(trace.contains(QStringLiteral("(tests/main/startup_trace_test.cpp:"))) << trace.toStdString();
    EXPECT_EQ(crashTextOf(outer), QStringLiteral(": no device information"));

    // A plain error has no trace at all.
    EXPECT_EQ(stackTraceOf(original), QString());
    EXPECT_EQ(crashTextOf(original), QStringLiteral(": no device information"));

    const std::exception_ptr traced = std::make_exception_ptr(StartupFailure(
        QStringLiteral("boom"), {QStringLiteral("#0 a() (app/main/startup.cpp:12:5)"),
                                 QStringLiteral("#1 b() (app/main/tray_listener.cpp:3:4)")}));
    EXPECT_EQ(crashTextOf(traced), QStringLiteral("s:12:5, tl:3:4: boom"));
}
