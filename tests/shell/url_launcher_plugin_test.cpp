/*
 * Checks which links the desktop launcher says it can open and what a launch reports. The fixture
 * gives the plugin temporary folders for its handler files and an opener function that notes each
 * link and returns a preset answer. The later tests clear that function and name a shell script
 * instead, so the end of a real process, or its failure to end within the bound, decides the
 * outcome.
 */
#include "platform/url_launcher_plugin.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

using app::runTask;

// A failed ASSERT leaves only this helper, and the calling test goes on. The file is flushed and
// closed on return, so scripts written here are complete before they are run.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class UrlLauncherPluginTest : public ::testing::Test {
protected:
    UrlLauncherPluginTest()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("config"));
        QDir(m_root.path()).mkpath(QStringLiteral("applications"));
        m_config.configFolders = {m_root.filePath(QStringLiteral("config"))};
        m_config.applicationFolders = {m_root.filePath(QStringLiteral("applications"))};
        m_config.opener = [this](const QUrl& url) {
            m_opened.append(url.toString(QUrl::FullyEncoded));
            // Read at the time of the call, so a test can change the answer after its plugin was
            // made.
            return m_openAnswer;
        };
    }

    [[nodiscard]] QString config(const char* name) const { return m_root.filePath(QStringLiteral("config/") + name); }
    [[nodiscard]] QString apps(const char* name) const
    {
        return m_root.filePath(QStringLiteral("applications/") + name);
    }

    QTemporaryDir m_root;
    UrlLauncherPlugin::Config m_config;
    QStringList m_opened;
    bool m_openAnswer = true;
};

TEST_F(UrlLauncherPluginTest, WebAndMailLinksOpenAndOtherSchemesNeedARegisteredHandler)
{
    // The tg scheme has a default handler and opens. The zoommtg scheme appears only among the
    // removed associations, which must not count as a handler.
    writeFile(config("mimeapps.list"), "[Default Applications]\nx-scheme-handler/tg=telegram.desktop;\n"
                                       "[Removed Associations]\nx-scheme-handler/zoommtg=zoom.desktop;\n");
    writeFile(apps("mimeinfo.cache"), "[MIME Cache]\nx-scheme-handler/slack=slack.desktop;\n");
    writeFile(apps("steam.desktop"), "[Desktop Entry]\nName=Steam\nMimeType=x-scheme-handler/steam;text/plain;\n");
    writeFile(apps("broken.desktop"), "[Other Group]\nMimeType=x-scheme-handler/broken;\n");
    UrlLauncherPlugin plugin(m_config);

    struct Case {
        const char* link;
        bool openable;
    };
    // The scheme is matched without regard to case, a leading space is refused and not trimmed,
    // and a space in the host makes the link invalid. No file above names ftp, so it has no
    // handler.
    for (const auto& c : {Case{"https://a.example/x?y=1", true}, Case{"HTTP://a.example", true},
                          Case{"mailto:help@example.com", true}, Case{"tg://resolve?domain=x", true},
                          Case{"slack://open", true}, Case{"steam://run/1", true}, Case{"zoommtg://join", false},
                          Case{"broken://x", false}, Case{"ftp://files.example", false}, Case{"store", false},
                          Case{"#store", false}, Case{"", false}, Case{" https://a.example", false},
                          Case{"https://exa mple.com", false}}) {
        EXPECT_EQ(runTask(plugin.canLaunch(QString::fromLatin1(c.link))), c.openable) << c.link;
    }
}

TEST_F(UrlLauncherPluginTest, LaunchHandsParsedLinksToTheDesktopAndRefusesTheRest)
{
    UrlLauncherPlugin plugin(m_config);
    EXPECT_TRUE(runTask(plugin.launch(QStringLiteral("https://a.example/p?q=1"))));
    m_openAnswer = false;
    EXPECT_FALSE(runTask(plugin.launch(QStringLiteral("mailto:x@example.com"))));
    EXPECT_FALSE(runTask(plugin.launch(QStringLiteral("no scheme here"))));
    // The mail link is listed although its launch failed, because the opener was asked and said
    // no. The text without a scheme is absent: it was refused before the opener was reached.
    EXPECT_EQ(m_opened, (QStringList{"https://a.example/p?q=1", "mailto:x@example.com"}));
}

// The desktop's opener program decides: its exit status is the outcome, so a desktop without
// a browser ("no method available", status 3) is a failed opening the caller can show.
TEST_F(UrlLauncherPluginTest, TheOpenerProgramsExitStatusIsTheOutcome)
{
    const struct {
        const char* name;
        const char* script;
        bool opened;
    } cases[] = {
        {"opened", "exit 0", true},
        {"no method available", "echo 'xdg-open: no method available for opening' >&2; exit 3", false},
        {"killed", "kill -9 $$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = m_root.filePath(QStringLiteral("opener"));
        QFile::remove(program);
        // $0 is the script's own path, so the link is saved beside it as opener.link. That happens
        // before the case's own line, which ends the script.
        writeFile(program, QByteArray("#!/bin/sh\necho \"$1\" > \"$0.link\"\n") + c.script + "\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        UrlLauncherPlugin::Config config = m_config;
        config.opener = nullptr;
        config.openerProgram = program;
        UrlLauncherPlugin plugin(config);
        EXPECT_EQ(runTask(plugin.launch(QStringLiteral("https://a.example/p?q=1&r=2")), std::chrono::seconds(20)), c.opened);
        QFile link(program + QStringLiteral(".link"));
        ASSERT_TRUE(link.open(QIODevice::ReadOnly));
        // The & would split a shell command line, so getting the link back whole shows that no
        // shell parsed it on the way. Trimming removes the newline added by echo.
        EXPECT_EQ(link.readAll().trimmed(), QByteArray("https://a.example/p?q=1&r=2")) << "the link is its one argument";
    }

    UrlLauncherPlugin::Config missing = m_config;
    missing.opener = nullptr;
    missing.openerProgram = m_root.filePath(QStringLiteral("no-such-opener"));
    // A program that cannot be started gives the same false as one that ran and failed.
    EXPECT_FALSE(runTask(UrlLauncherPlugin(missing).launch(QStringLiteral("https://a.example")), std::chrono::seconds(20)));
}

// An opener that keeps running (a browser started in the foreground) has opened the link
// once the bound has passed on the clock.
TEST_F(UrlLauncherPluginTest, AnOpenerStillRunningAfterItsBoundHasOpenedTheLink)
{
    app::VirtualClock clock;
    app::ScopedClockOverride installed(clock);
    const QString program = m_root.filePath(QStringLiteral("opener"));
    const QString started = m_root.filePath(QStringLiteral("started"));
    // The file tells the test that the process is running. With exec, sleep takes over the shell's
    // process, so the one the plugin started stays alive.
    writeFile(program, QByteArray("#!/bin/sh\ntouch \"") + started.toUtf8() + "\"\nexec sleep 5\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UrlLauncherPlugin::Config config = m_config;
    config.opener = nullptr;
    config.openerProgram = program;
    config.openerBound = std::chrono::seconds(3);
    UrlLauncherPlugin plugin(config);
    std::optional<bool> opened;
    // The plugin and the result come in as reference parameters, which the coroutine frame keeps;
    // both must outlive the task.
    auto launching = [](UrlLauncherPlugin& launcher, std::optional<bool>& into) -> QCoro::Task<void> {
        into = co_await launcher.launch(QStringLiteral("https://a.example"));
    };
    auto task = launching(plugin, opened);
    ASSERT_TRUE(app::processEventsUntil([&] { return QFile::exists(started); }, std::chrono::seconds(20)));
    EXPECT_FALSE(opened.has_value()) << "waiting for the opener's word";
    // The bound runs on the virtual clock, so three seconds pass at once while the script still
    // sleeps in real time. Pending events must then run for the waiting launch to resume and store
    // its answer.
    clock.advance(std::chrono::seconds(3));
    app::processPendingEvents();
    EXPECT_EQ(opened, std::optional<bool>(true));
}

} // namespace
} // namespace velmor::platform
