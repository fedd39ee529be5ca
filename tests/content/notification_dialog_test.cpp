// The dialog that asks for notifications, on the app's router: its settings button opens
// the deployment's link, and without one it offers only to close.
#include "app/content/model/notifications/notification_service.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/transport/api_host_seams.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

class NotificationPermissionDialog : public AppRouterTest {
protected:
    NotificationPermissionDialog()
    {
        openGate();
        router().go(QStringLiteral("/store"));
    }
    // The settings seam captures this fixture, so it has to be reset before the fixture is gone.
    ~NotificationPermissionDialog() override { resetHostSeams(); }

    // The link is pasted into the JSON as it stands, so it must not hold quotes or backslashes.
    // The seam returns a reference to m_settings, which keeps the parsed settings alive for as
    // long as the dialog may read them.
    void useSettingsLink(const char* link)
    {
        m_settings = DeploymentSettings::fromOverride(
            std::string(R"({"notifications": {"settings_link": ")") + link + R"("}})");
        hostSeams().settings = [this]() -> const DeploymentSettings& { return m_settings; };
    }
    // Gives null both when no dialog is open and when the top one is of another kind.
    [[nodiscard]] MessageDialogState* dialog() const
    {
        const auto top = topDialog();
        return top ? qobject_cast<MessageDialogState*>(top->pageState()) : nullptr;
    }

    LauncherEnvironment m_platform;
    DeploymentSettings m_settings = DeploymentSettings::compiledDefault();
};

TEST_F(NotificationPermissionDialog, TheSettingsButtonOpensTheDeploymentsLink)
{
    useSettingsLink("https://settings.example/notifications");
    // The task stays pending while the dialog is open; that it is ready after the press shows that
    // the extra action also closes the dialog.
    auto shown = showNotificationPermissionDialog(pageContext());
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->hasTitle());
    ASSERT_TRUE(dialog()->hasExtraAction());
    dialog()->pressExtra();
    settle();
    EXPECT_TRUE(shown.isReady());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(m_platform.launcher->launched, QStringList{QStringLiteral("https://settings.example/notifications")});
}

TEST_F(NotificationPermissionDialog, WithoutALinkItOnlyCloses)
{
    // No settings seam is installed in this test, so the dialog works from the settings it finds
    // by default.
    auto shown = showNotificationPermissionDialog(pageContext());
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(dialog()->hasExtraAction());
    EXPECT_TRUE(dialog()->showButton());
    dialog()->pressMain();
    settle();
    EXPECT_TRUE(shown.isReady());
    EXPECT_TRUE(m_platform.launcher->launched.isEmpty());

    // The options are also built directly, with a translator that only wraps each key in angle
    // brackets. The checks then see which key each text uses, whatever the real translations say.
    const MessageDialogOptions options = notificationPermissionDialogOptions(
        QStringLiteral("settings://notifications"), [](const QString& key) { return QStringLiteral("<%1>").arg(key); });
    EXPECT_EQ(options.title, QStringLiteral("<notification_permission_dialog_title>"));
    EXPECT_EQ(options.message, QStringLiteral("<notification_permission_dialog_text>"));
    EXPECT_EQ(options.buttonLabel, QStringLiteral("<cancel>"));
    ASSERT_TRUE(options.extraAction.has_value());
    EXPECT_EQ(options.extraAction->label, QStringLiteral("<ios_settings>"));
}

} // namespace
} // namespace velmor::app::testing
