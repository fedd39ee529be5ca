#include "platform/url_launcher_plugin.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

using app::runTask;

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
    EXPECT_EQ(m_opened, (QStringList{"https://a.example/p?q=1", "mailto:x@example.com"}));
}

} // namespace
} // namespace velmor::platform
