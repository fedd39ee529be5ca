/*
 * Checks how the runner finds, loads and starts the app module, on success and on failure. The
 * first three tests work in process: each gives a fresh engine and loader to runner::startApp
 * through the start helper, then judges the returned status, the captured stderr and the
 * properties the test module leaves on the engine. The last two launch the real runner as a child
 * process and judge its exit code, its stderr or the fact that it keeps running. The modules and
 * the runner are taken from the folder of the test executable, so the working directory does not
 * matter.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include "runner/host_application.h"
#include "runner/plugin_registration.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/module_loader.h"

using namespace velmor;

namespace {

QString binPath(const char* file) { return QDir(QCoreApplication::applicationDirPath()).filePath(file); }

int start(engine::Engine& engine, engine::ModuleLoader& loader, const QString& path, QStringList arguments,
          std::string* errorText)
{
    // Owns the bytes that argv points into, so it must outlive the startApp call.
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    // Only what is written to stderr during this call ends up in errorText, which lets the tests
    // count its lines exactly.
    const int status = runner::startApp(engine, loader, path, static_cast<int>(argv.size()), argv.data());
    *errorText = ::testing::internal::GetCapturedStderr();
    return status;
}

} // namespace

TEST(ModuleLoading, TheModulesEntryRunsWithTheCommandLineAfterThePluginsAreRegistered)
{
    engine::Engine engine;
    engine::ModuleLoader loader;
    std::string errors;
    const QStringList arguments{"VelmorVPN", "--lang=zh_hans"};
    EXPECT_EQ(start(engine, loader, binPath("libtest_app_module.so"), arguments, &errors), 0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(engine.property("moduleArguments").toStringList(), arguments);
    const auto names = engine.registry().pluginNames();
    // The module notes the plugin count as its entry runs; equality with the final count shows
    // that none was registered later.
    EXPECT_EQ(engine.property("pluginsAtEntry").toInt(), static_cast<int>(names.size()));
    // Guards the index below: with fewer than two names, the unsigned size() - 2 would wrap
    // around.
    ASSERT_GE(names.size(), 2U);
    EXPECT_EQ(names[names.size() - 2], runner::kVpnChannel);
    EXPECT_EQ(names.back(), runner::kInAppUpdateChannel);
}

TEST(ModuleLoading, FailuresEndWithOneLineNamingTheModule)
{
    struct Case {
        const char* file;
        QStringList arguments;
        const char* reason;
    };
    // Each case fails one step later: the file is absent, the library lacks the entry, the entry
    // runs and returns 3.
    const Case cases[] = {
        {"no-such-module.so", {"VelmorVPN"}, "no such file"},
        {"libtest_not_a_module.so", {"VelmorVPN"}, "exports no velmor_app_main"},
        {"libtest_app_module.so", {"VelmorVPN", "--fail"}, "did not start (status 3)"},
    };
    for (const Case& c : cases) {
        engine::Engine engine;
        engine::ModuleLoader loader;
        std::string errors;
        const QString path = binPath(c.file);
        EXPECT_NE(start(engine, loader, path, c.arguments, &errors), 0) << c.file;
        EXPECT_NE(errors.find(path.toStdString()), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

// Without a data folder of the user's own the app does not start: one line names the folder,
// no plugin is registered and the module's entry never runs.
TEST(ModuleLoading, WithoutAPrivateDataFolderTheAppDoesNotStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // A plain file stands where a parent folder would be needed, so "file/data" cannot be
        // created, whatever rights the test runs with.
        QFile file(dir.filePath("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString dataHome = dir.filePath("file/data");
    // The checks after this change are EXPECTs, which do not leave the test, so the restore at the
    // end is reached even when one fails.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    engine::Engine engine;
    engine::ModuleLoader loader;
    std::string errors;
    EXPECT_NE(start(engine, loader, binPath("libtest_app_module.so"), {"VelmorVPN"}, &errors), 0);
    EXPECT_NE(errors.find(dataHome.toStdString()), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(engine.registry().pluginNames().empty());
    EXPECT_FALSE(engine.property("moduleArguments").isValid());
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

TEST(ModuleLoading, TheRunnerWithoutItsModuleExitsWithTheError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString runner = dir.filePath("VelmorVPN");
    // The runner gets its libraries but no libApp.so, so the module is the one piece left out.
    ASSERT_TRUE(QFile::copy(binPath("VelmorVPN"), runner));
    ASSERT_TRUE(QFile::copy(binPath("libvelmor-engine.so"), dir.filePath("libvelmor-engine.so")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Frameworks"));
    ASSERT_TRUE(QFile::copy(binPath("Frameworks/libcore.so"), dir.filePath("Frameworks/libcore.so")));
    QProcess process;
    process.start(runner, {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_NE(process.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(errors.contains(dir.filePath("libApp.so"))) << errors.toStdString();
}

TEST(ModuleLoading, TheRunnerStartsTheRealModuleAndKeepsRunning)
{
    QProcess process;
    // A socket name of its own: a client already running under the usual one would take
    // this launch's reopen request and end it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMOR_INSTANCE_NAME", "velmor-test-" + QUuid::createUuid().toString(QUuid::Id128));
    process.setProcessEnvironment(environment);
    process.start(binPath("VelmorVPN"), {});
    // Needed before the next check: waitForFinished also returns false for a process that never
    // started, which would pass as one that keeps running.
    ASSERT_TRUE(process.waitForStarted(5000));
    // A module that failed to start would end the runner at once.
    EXPECT_FALSE(process.waitForFinished(1500)) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(5000);
}
