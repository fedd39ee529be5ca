// The Linux plugins of the desktop integration: the tray's menu and events, the window
// manager on the app's window (requests kept until the window exists), screen geometry,
// device information from DMI and the machine id, the clipboard, and their places in the
// runner's fixed order. The tray needs widgets, so this program runs a QApplication.
#include "platform/web_view_plugin.h"
#include "platform/app_window_manager.h"
#include "platform/gui_clipboard.h"
#include "platform/gui_screen_geometry.h"
#include "platform/linux_device_info.h"
#include "platform/linux_store_purchases.h"
#include "platform/platform_plugins.h"
#include "platform/system_tray.h"
#include "tests/support/run_task.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/image_cache.h"
#include "velmor/engine/plugins/local_notifications.h"
#include "velmor/engine/plugins/push_messaging.h"
#include "velmor/engine/plugins/store_purchases.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmor;
namespace plugins = velmor::engine::plugins;
using velmor::app::runTask;

namespace {

// Each test builds one Linux plugin directly, replaces what it would ask the system for with
// functions and temporary files, and awaits its calls through runTask. Tray events end up as short
// texts in a recording listener, so their order and number can be compared in one step. The window
// tests use real QWindow objects, which the plugins recognise by their object name. The
// registration test instead fills an engine's registry and checks the order of names and the
// lookup by type. All of it needs the QApplication that main creates before the first test runs.
class RecordingTrayListener final : public plugins::TrayEventListener {
public:
    void onTrayIconMouseDown() override { events.push_back(QStringLiteral("down")); }
    void onTrayIconRightMouseDown() override { events.push_back(QStringLiteral("right")); }
    void onTrayMenuItemClick(int id) override { events.push_back(QStringLiteral("click %1").arg(id)); }
    QStringList events;
};

// A failed ASSERT leaves only this helper, not the test that called it, although the test is still
// marked as failed. The file is closed when the function returns, so its content can be read
// straight away.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Turns a menu into a list that can be compared at once: a separator becomes "-" and a disabled
// action gets " (off)" after its text.
QStringList actionLabels(const QMenu& menu)
{
    QStringList labels;
    for (const QAction* action : menu.actions())
        labels.push_back(action->isSeparator() ? QStringLiteral("-")
                                               : action->text() + (action->isEnabled() ? "" : " (off)"));
    return labels;
}

// Separators are skipped, so an id that only they carry gives null. The action belongs to the
// menu, so look it up again after each setContextMenu.
QAction* actionWithId(const QMenu& menu, int id)
{
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(SystemTray, BuildsTheMenuFromTheItemsAndReportsClicksAndPresses)
{
    // The probe that says whether a tray exists is replaced, so the result does not depend on the
    // desktop the test runs on. The menu and the events must work even when the answer is no.
    platform::SystemTray tray(platform::SystemTray::Config{[] { return false; }});
    EXPECT_FALSE(tray.isAvailable());
    auto listener = std::make_shared<RecordingTrayListener>();
    tray.addListener(listener);
    tray.addListener(listener);
    EXPECT_TRUE(tray.hasListeners());

    using Kind = plugins::TrayMenuItem::Kind;
    // An item is its id, kind, label and whether it is enabled. Both separators share the id 2,
    // which does no harm because they cannot be clicked.
    runTask(tray.setContextMenu({{1, Kind::Normal, QStringLiteral("Status: Connected"), false},
                                 {2, Kind::Separator, QString(), false},
                                 {3, Kind::Normal, QStringLiteral("Show"), true},
                                 {4, Kind::Normal, QStringLiteral("Hide"), true},
                                 {2, Kind::Separator, QString(), false},
                                 {5, Kind::Normal, QStringLiteral("Quit"), true}}));
    ASSERT_NE(tray.menu(), nullptr);
    EXPECT_EQ(actionLabels(*tray.menu()), (QStringList{"Status: Connected (off)", "-", "Show", "Hide", "-", "Quit"}));
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());

    // Triggering the action takes the same path as a user's click, so the id has to travel from
    // the item through the action to the listener.
    actionWithId(*tray.menu(), 4)->trigger();
    actionWithId(*tray.menu(), 5)->trigger();
    tray.reportActivation(QSystemTrayIcon::Trigger);
    tray.reportActivation(QSystemTrayIcon::Context);
    // Double and middle clicks must add nothing: the expected list below ends with "right", the
    // entry for the context activation.
    tray.reportActivation(QSystemTrayIcon::DoubleClick);
    tray.reportActivation(QSystemTrayIcon::MiddleClick);
    // Each listener once, however often it was added.
    EXPECT_EQ(listener->events, (QStringList{"click 4", "click 5", "down", "right"}));

    // A new menu replaces the old one; a click on a dropped action reaches nobody.
    runTask(tray.setContextMenu({{3, Kind::Normal, QStringLiteral("Open"), true}}));
    EXPECT_EQ(actionLabels(*tray.menu()), QStringList{"Open"});
    // One removal is enough, although the listener was added twice.
    tray.removeListener(listener);
    EXPECT_FALSE(tray.hasListeners());
    actionWithId(*tray.menu(), 3)->trigger();
    // Still the four events from before: the click on "Open" came after the removal.
    EXPECT_EQ(listener->events.size(), 4);
}

// The last check uses a picture that Qt's widget library carries in its own resources, so the test
// needs no resources of the app.
TEST(SystemTray, TakesIconsFromFilesOrResourcesAndRejectsWhatDoesNotLoad)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("app_icon.png"));
    // A real picture is written, so the icon that loads from it is not null.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    const QString notAnImage = dir.filePath(QStringLiteral("broken.png"));
    // The file exists and has the right ending, so only trying to load it can show that it is no
    // picture.
    writeFile(notAnImage, "not a picture");

    platform::SystemTray tray(platform::SystemTray::Config{[] { return false; }});
    runTask(tray.setIcon(png));
    EXPECT_FALSE(tray.icon()->icon().isNull());
    // Three ways to fail give the same kind of error: no such file, a file that is not a picture,
    // and an empty path. The exception leaves the awaited task through runTask.
    EXPECT_THROW(runTask(tray.setIcon(dir.filePath(QStringLiteral("missing.png")))), std::runtime_error);
    EXPECT_THROW(runTask(tray.setIcon(notAnImage)), std::runtime_error);
    EXPECT_THROW(runTask(tray.setIcon(QString())), std::runtime_error);
    runTask(tray.setToolTip(QStringLiteral("Velmor ( Disconnected )")));
    EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("Velmor ( Disconnected )"));

    EXPECT_EQ(platform::SystemTray::resolveIconPath(png), png);
    // A path found neither on disk nor in the resources resolves to an empty text, not to the path
    // that was asked for.
    EXPECT_EQ(platform::SystemTray::resolveIconPath(QStringLiteral("assets/none.png")), QString());
    // A path inside the app's resources, with or without the resource prefix.
    EXPECT_EQ(platform::SystemTray::resolveIconPath(QStringLiteral("qt-project.org/qmessagebox/images/qtlogo-64.png")),
              QStringLiteral(":/qt-project.org/qmessagebox/images/qtlogo-64.png"));
}

TEST(AppWindowManager, KeepsRequestsUntilTheAppsWindowAppearsAndAppliesThemToIt)
{
    int quits = 0;
    // The quit function only counts, so destroy() can be tested without ending the test program.
    platform::AppWindowManager manager(platform::AppWindowManager::Config{[&quits] { ++quits; }});
    runTask(manager.ensureInitialized());
    EXPECT_EQ(manager.window(), nullptr);
    EXPECT_FALSE(runTask(manager.isVisible()));
    // Size, limits and title can be asked for before there is a window, but showing one cannot be
    // put off and throws.
    EXPECT_THROW(runTask(manager.show()), std::runtime_error);

    const QSize fixed(420, 720);
    runTask(manager.setSize(fixed));
    runTask(manager.setMinimumSize(fixed));
    runTask(manager.setMaximumSize(fixed));
    runTask(manager.setTitle(QStringLiteral("Velmor")));

    // Another top-level window that is not the app's is left alone.
    QWindow other;
    // This window is visible first and has no object name, so a manager that took the first window
    // it met would fail here.
    other.resize(300, 300);
    other.show();
    auto window = std::make_unique<QWindow>();
    // The name is what marks a window as the app's; both windows that the manager accepts in this
    // test carry it.
    window->setObjectName(QStringLiteral("mainWindow"));
    // The size differs from the requested 420 by 720, so the checks below pass only if the kept
    // request was applied.
    window->resize(800, 600);
    window->show();
    ASSERT_EQ(manager.window(), window.get());
    EXPECT_EQ(window->size(), fixed);
    EXPECT_EQ(window->minimumSize(), fixed);
    EXPECT_EQ(window->maximumSize(), fixed);
    EXPECT_EQ(window->title(), QStringLiteral("Velmor"));
    EXPECT_EQ(other.size(), QSize(300, 300));

    // A size that breaks the limits is held to them.
    runTask(manager.setSize(QSize(1000, 1000)));
    // The minimum and the maximum are both 420 by 720, so a request for 1000 by 1000 leaves the
    // window as it was.
    EXPECT_EQ(window->size(), fixed);

    EXPECT_TRUE(runTask(manager.isVisible()));
    runTask(manager.hide());
    EXPECT_FALSE(runTask(manager.isVisible()));
    runTask(manager.show());
    EXPECT_TRUE(runTask(manager.isVisible()));
    window->setWindowStates(Qt::WindowMinimized);
    // For a minimized window show() also has to clear the minimized state; making it visible is
    // not enough.
    runTask(manager.show());
    EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized);

    // The crash view's window takes the place of the first: it gets the same size and title.
    window.reset();
    // The first window is destroyed before this one is made, so only one window at a time has the
    // name.
    auto replacement = std::make_unique<QWindow>();
    replacement->setObjectName(QStringLiteral("mainWindow"));
    // The new window is given no size or title of its own. The last size asked for was 1000 by
    // 1000, so the manager must have kept the limits and the title as well and applied them all
    // again.
    replacement->show();
    EXPECT_EQ(manager.window(), replacement.get());
    EXPECT_EQ(replacement->size(), fixed);
    EXPECT_EQ(replacement->title(), QStringLiteral("Velmor"));

    // Destroying takes the window off the screen and calls the quit function exactly once.
    runTask(manager.destroy());
    EXPECT_FALSE(replacement->isVisible());
    EXPECT_EQ(quits, 1);
}

TEST(ScreenGeometry, DescribesTheAppsWindowInPhysicalPixelsOnceItExists)
{
    platform::GuiScreenGeometry geometry;
    // Before the app's window exists there is no view, but the display can already be described.
    EXPECT_FALSE(geometry.firstView().has_value());
    const auto display = geometry.primaryDisplay();
    ASSERT_TRUE(display.has_value());
    EXPECT_FALSE(display->frame.isEmpty());

    QWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.resize(420, 720);
    window.show();
    const auto view = geometry.firstView();
    ASSERT_TRUE(view.has_value());
    const double ratio = window.devicePixelRatio();
    EXPECT_EQ(view->devicePixelRatio, ratio);
    // The logical size is multiplied by the window's own ratio and rounded, so the check holds on
    // any screen. With a ratio of 1.5 it would be 630 by 1080.
    EXPECT_EQ(view->physicalSize, QSize(qRound(420 * ratio), qRound(720 * ratio)));
}

TEST(LinuxDeviceInfo, ReadsTheModelTheMachineIdAndThePrettyName)
{
    QTemporaryDir dir;
    const QString dmi = dir.filePath(QStringLiteral("dmi"));
    // The files end in a line break, as the system's own do; the expected values have none.
    writeFile(dmi + QStringLiteral("/sys_vendor"), "LENOVO\n");
    writeFile(dmi + QStringLiteral("/product_name"), "20XW0055GE\n");
    writeFile(dmi + QStringLiteral("/product_version"), "ThinkPad X1 Carbon Gen 9\n");
    writeFile(dmi + QStringLiteral("/board_name"), "20XW0055GE\n");
    // The first file holds a word that is not an id, so the reader must go on to the second, whose
    // capital letters are expected in lower case.
    writeFile(dir.filePath(QStringLiteral("machine-id")), "uninitialized\n");
    writeFile(dir.filePath(QStringLiteral("dbus-machine-id")), "0123456789ABCDEF0123456789abcdef\n");
    // After the C++ escapes, the file has the value in double quotes with backslashes before the
    // inner quotes. Reading it must remove the outer quotes and the backslashes, which leaves
    // Ada's "Laptop".
    writeFile(dir.filePath(QStringLiteral("machine-info")), "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's \\\"Laptop\\\"\"\n");

    platform::LinuxDeviceInfo::Config config;
    config.dmiFolder = dmi;
    // The files are tried in this order, and the first one that holds an id decides.
    config.machineIdFiles = {dir.filePath(QStringLiteral("machine-id")), dir.filePath(QStringLiteral("dbus-machine-id"))};
    config.machineInfoFile = dir.filePath(QStringLiteral("machine-info"));
    // Host name and system version come from functions, so the values of the machine that runs the
    // test play no part.
    config.hostName = [] { return QStringLiteral("ada-laptop"); };
    config.osVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
    platform::LinuxDeviceInfo info(config);

    const plugins::DeviceInfoRecord record = runTask(info.deviceInfo());
    // The pretty name wins over the host name, which is still listed under its own key below.
    EXPECT_EQ(record.computerName, QStringLiteral("Ada's \"Laptop\""));
    // The model is the product name; the more readable product version only goes into the entries.
    EXPECT_EQ(record.model, QStringLiteral("20XW0055GE"));
    EXPECT_EQ(record.systemGUID, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(record.osVersion, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(info.osVersion(), record.osVersion);
    EXPECT_EQ(info.marketingName(record.model), std::nullopt);
    // Stops the test before entries[0] is read from a list that is too short. The entries are in a
    // fixed order, with the computer name first.
    ASSERT_GE(record.entries.size(), 4u);
    EXPECT_EQ(record.entries[0], std::make_pair(QStringLiteral("computerName"), record.computerName));
    const auto entry = [&record](const char* key) {
        for (const auto& [name, value] : record.entries) {
            if (name == QLatin1String(key))
                return value;
        }
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(entry("hostName"), QStringLiteral("ada-laptop"));
    EXPECT_EQ(entry("vendor"), QStringLiteral("LENOVO"));
    EXPECT_EQ(entry("productVersion"), QStringLiteral("ThinkPad X1 Carbon Gen 9"));

    // Firmware fillers do not count as a model, and no machine id and no pretty name fall
    // back to nothing and the host name.
    writeFile(dmi + QStringLiteral("/product_name"), "To be filled by O.E.M.\n");
    // The product name is now a filler, so the model has to come from the board name.
    writeFile(dmi + QStringLiteral("/board_name"), "X570 AORUS ELITE\n");
    config.machineIdFiles = {dir.filePath(QStringLiteral("machine-id"))};
    config.machineInfoFile = dir.filePath(QStringLiteral("absent"));
    // A new object is built because the configuration was changed after the first one was made.
    // Its only id file still holds "uninitialized", so there is no id.
    const plugins::DeviceInfoRecord fallback = platform::LinuxDeviceInfo(config).read();
    EXPECT_EQ(fallback.model, QStringLiteral("X570 AORUS ELITE"));
    EXPECT_EQ(fallback.systemGUID, std::nullopt);
    EXPECT_EQ(fallback.computerName, QStringLiteral("ada-laptop"));
}

TEST(LinuxDeviceInfo, ParsesMachineIdsHostNamesAndFillers)
{
    struct IdCase {
        const char* text;
        const char* id; // null: not an id
    };
    // An id is exactly 32 hexadecimal digits once the blanks around it are removed. 31 digits are
    // refused, and so are 32 characters that end in "g"; capital letters are turned into small
    // ones.
    const IdCase ids[] = {
        {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
        {"  0123456789ABCDEF0123456789ABCDEF  ", "0123456789abcdef0123456789abcdef"},
        {"0123456789abcdef0123456789abcde", nullptr},
        {"0123456789abcdef0123456789abcdeg", nullptr},
        {"uninitialized", nullptr},
        {"", nullptr},
    };
    for (const auto& c : ids) {
        const auto id = platform::LinuxDeviceInfo::parseMachineId(QString::fromLatin1(c.text));
        if (c.id)
            EXPECT_EQ(id, QString::fromLatin1(c.id)) << c.text;
        else
            EXPECT_EQ(id, std::nullopt) << c.text;
    }
    struct NameCase {
        const char* info;
        const char* name; // null: none
    };
    // The value may stand bare or in either kind of quotes, and on any line. An empty value counts
    // as none, and a line that starts with # is not read.
    const NameCase names[] = {
        {"PRETTY_HOSTNAME=Ada\n", "Ada"},
        {"PRETTY_HOSTNAME='Ada Lovelace'", "Ada Lovelace"},
        {"ICON_NAME=computer\nPRETTY_HOSTNAME=\"Büro PC\"\n", "Büro PC"},
        {"PRETTY_HOSTNAME=\n", nullptr},
        {"# PRETTY_HOSTNAME=x\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : names) {
        // Read as UTF-8 because one of the names contains "ü"; the ids above are plain ASCII.
        const auto name = platform::LinuxDeviceInfo::prettyHostName(QString::fromUtf8(c.info));
        if (c.name)
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.info;
        else
            EXPECT_EQ(name, std::nullopt) << c.info;
    }
    // Blank text counts as a filler too. Case does not matter: the board test above writes the
    // same filler with small letters.
    for (const char* filler : {"", "  ", "To Be Filled By O.E.M.", "System Product Name", "Default string", "None"})
        EXPECT_TRUE(platform::LinuxDeviceInfo::isDmiFiller(QString::fromLatin1(filler))) << filler;
    // A name that sounds general, such as the "Standard PC" one, must still be accepted as a
    // model.
    for (const char* model : {"20XW0055GE", "Standard PC (Q35 + ICH9, 2009)", "MacBookPro18,3"})
        EXPECT_FALSE(platform::LinuxDeviceInfo::isDmiFiller(QString::fromLatin1(model))) << model;
}

TEST(GuiClipboard, WritesAndReadsPlainText)
{
    platform::GuiClipboard clipboard;
    runTask(clipboard.setText(QStringLiteral("page?source=velmor&u=123")));
    EXPECT_EQ(runTask(clipboard.text()), QStringLiteral("page?source=velmor&u=123"));
    // Clearing goes through Qt's own clipboard, which shows that the plugin reads that one. An
    // empty clipboard gives nullopt, not an empty text.
    QApplication::clipboard()->clear();
    EXPECT_EQ(runTask(clipboard.text()), std::nullopt);
}

TEST(PlatformPlugins, RegistersTheDesktopPluginsInTheirPlacesOfTheOrder)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Set before the plugins are registered, so whatever looks up the data folder finds the
    // temporary one and not the user's. The engine is declared after the folder and is therefore
    // destroyed before the folder is removed.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    engine::Engine engine;
    ASSERT_TRUE(platform::registerPlatformPlugins(engine.registry()));
    const std::vector<std::string> names = engine.registry().pluginNames();
    // The position counts from 0, while the comments below count from 1. A name that is not in the
    // list gives the list's length, one past the last index.
    const auto position = [&names](const char* name) {
        return std::find(names.begin(), names.end(), std::string(name)) - names.begin();
    };
    // Device information is 3rd, before analytics (4th); screen geometry 12th, after the
    // folders (11th) and before the preference store (15th); the image cache 16th; the tray
    // 17th and the window manager 19th, after it; the web view 20th.
    EXPECT_LT(position(platform::kDeviceInfoPlugin), position(platform::kAnalyticsPlugin));
    EXPECT_LT(position(platform::kDirectoriesPlugin), position(platform::kScreenGeometryPlugin));
    EXPECT_LT(position(platform::kScreenGeometryPlugin), position(platform::kPreferencesPlugin));
    // The checks with + 1 demand direct neighbours; those with EXPECT_LT only fix which one comes
    // first.
    EXPECT_EQ(position(platform::kImageCachePlugin), position(platform::kPreferencesPlugin) + 1);
    EXPECT_EQ(position(platform::kTrayPlugin), position(platform::kImageCachePlugin) + 1);
    EXPECT_LT(position(platform::kTrayPlugin), position(platform::kWindowManagerPlugin));
    // The web view is the 20th and last, right after the window manager.
    EXPECT_EQ(position(platform::kWindowManagerPlugin), position(platform::kWebViewPlugin) - 1);
    // The cast makes the length signed, like the positions it is compared with.
    EXPECT_EQ(position(platform::kWebViewPlugin), static_cast<std::ptrdiff_t>(names.size()) - 1);
    // Push messages 6th and local notifications 7th, between the hosted core and the secure
    // store.
    EXPECT_EQ(position(platform::kPushMessagingPlugin), position(platform::kHostedServiceCorePlugin) + 1);
    EXPECT_EQ(position(platform::kLocalNotificationsPlugin), position(platform::kPushMessagingPlugin) + 1);
    EXPECT_EQ(position(platform::kSecureStorePlugin), position(platform::kLocalNotificationsPlugin) + 1);
    // Store purchases 9th, between the secure store and the package information.
    EXPECT_EQ(position(platform::kStorePurchasesPlugin), position(platform::kSecureStorePlugin) + 1);
    EXPECT_EQ(position(platform::kPackageInfoPlugin), position(platform::kStorePurchasesPlugin) + 1);

    // The names only prove the order. Looking a plugin up by its interface shows that it was also
    // published under the type the app asks for.
    const auto& registry = engine.registry();
    EXPECT_NE(registry.plugin<plugins::DeviceInfo>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::ScreenGeometry>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::Tray>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::ImageCache>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::WindowManager>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::PushMessaging>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::LocalNotifications>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::Clipboard>(), nullptr);
    EXPECT_NE(registry.plugin<plugins::StorePurchases>(), nullptr);
    // qgetenv gives an empty value both for an unset variable and for an empty one, so either ends
    // up unset here.
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

// Linux has no app store: it is never available, a query finds nothing and says why, and a
// purchase is refused with the store's error.
TEST(PlatformPlugins, TheStoreIsUnavailableOnLinux)
{
    platform::LinuxStorePurchases store;
    EXPECT_FALSE(runTask(store.isAvailable()));
    const plugins::StoreProductQuery answer =
        runTask(store.queryProductDetails({QStringLiteral("velmor.vip.month"), QStringLiteral("velmor.other")}));
    EXPECT_TRUE(answer.products.empty());
    // The error is an optional, so the test must stop here before reading a message that may not
    // be there.
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->message, "store unavailable");
    plugins::PurchaseRequest request;
    request.product.id = QStringLiteral("velmor.vip.month");
    // The exception is caught by hand because its message and code are checked too. If the
    // purchase returns normally, ADD_FAILURE marks the test as failed.
    try {
        (void)runTask(store.purchase(request));
        ADD_FAILURE() << "the purchase was taken";
    } catch (const plugins::StorePlatformError& error) {
        EXPECT_EQ(error.error().message, "store unavailable");
        EXPECT_EQ(error.error().code, "store_unavailable");
    }
}

// The tray's menu is made of widgets, so this program runs a widget application.
int main(int argc, char** argv)
{
    // The variable must be set before QApplication is created, because the platform is chosen
    // there. A value that is already set is kept, so the tests can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives on main's stack until all tests have run, so their windows, menus and clipboard calls
    // have an application throughout.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
