// The tray as a status-notifier item on a session bus of the test's own, with the stand-in
// watcher: what a panel reads of it (the menu, the icon, the tooltip) and what its calls do,
// each answered on the tray's own thread while the window's thread waits for the answer.
#include "platform/status_notifier_tray.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/run_task.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace velmor;
namespace plugins = velmor::engine::plugins;
using velmor::app::runTask;
using Item = plugins::TrayMenuItem;

namespace {

class Recorder final : public plugins::TrayEventListener {
public:
    void onTrayIconMouseDown() override { note(QStringLiteral("down")); }
    void onTrayIconRightMouseDown() override { note(QStringLiteral("right")); }
    void onTrayMenuItemClick(int id) override { note(QStringLiteral("click %1").arg(id)); }
    QStringList events;
    bool offTheWindowThread = false;

private:
    void note(const QString& event)
    {
        events.push_back(event);
        offTheWindowThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

struct MenuEntry {
    int id = 0;
    QVariantMap properties;
};

class StatusNotifierTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new test::PrivateSessionBus;
        ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(s_bus->startTrayWatcher());
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_bus);
        m_tray = platform::StatusNotifierTray::connect(s_bus->address());
        ASSERT_TRUE(m_tray);
        m_tray->addListener(m_recorder);
        m_panel = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(s_bus->address(), m_panelName));
        ASSERT_TRUE(m_panel->isConnected());
    }
    void TearDown() override
    {
        m_panel.reset();
        QDBusConnection::disconnectFromBus(m_panelName);
        m_tray.reset();
    }

    // A blocking call from the window's thread: only a tray answering on a thread of its own
    // can answer it.
    QDBusMessage call(const QString& path, const QString& interface, const QString& member, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_tray->serviceName(), path, interface, member);
        message.setArguments(arguments);
        return m_panel->call(message, QDBus::Block, 5000);
    }
    QDBusMessage menuCall(const QString& member, const QVariantList& arguments)
    {
        return call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), member, arguments);
    }
    QVariant itemProperty(const QString& name)
    {
        const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage click(int id, const QString& event = QStringLiteral("clicked"))
    {
        return menuCall(QStringLiteral("Event"), {id, event, QVariant::fromValue(QDBusVariant(QString())), 0u});
    }

    // The menu's items as GetLayout gives them, with the layout's revision.
    std::vector<MenuEntry> menu(uint* revision = nullptr)
    {
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        std::vector<MenuEntry> entries;
        if (reply.arguments().size() != 2)
            return entries;
        if (revision)
            *revision = reply.arguments().at(0).toUInt();
        const auto layout = reply.arguments().at(1).value<QDBusArgument>();
        MenuEntry root;
        layout.beginStructure();
        layout >> root.id >> root.properties;
        layout.beginArray();
        while (!layout.atEnd()) {
            QDBusVariant child;
            layout >> child;
            const auto node = child.variant().value<QDBusArgument>();
            MenuEntry entry;
            node.beginStructure();
            node >> entry.id >> entry.properties;
            node.endStructure();
            entries.push_back(entry);
        }
        layout.endArray();
        layout.endStructure();
        return entries;
    }

    static inline test::PrivateSessionBus* s_bus = nullptr;
    std::shared_ptr<platform::StatusNotifierTray> m_tray;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    QString m_panelName = QStringLiteral("panel-") + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<QDBusConnection> m_panel;
};

const Item kStatus{1, Item::Kind::Normal, QStringLiteral("Status: Connected to us_east"), false};
const Item kSeparator{2, Item::Kind::Separator, QString(), false};
const Item kShow{3, Item::Kind::Normal, QStringLiteral("Show"), true};
const Item kHide{4, Item::Kind::Normal, QStringLiteral("Hide"), true};
const Item kQuit{5, Item::Kind::Normal, QStringLiteral("Quit"), true, Item::Role::Quit};

TEST_F(StatusNotifierTrayTest, TheWatcherAndAPanelSeeTheItemsMenuWithEachItemKeepingItsIdAcrossMenus)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return s_bus->watcherOutput().contains("registered " + m_tray->serviceName().toLatin1()); }, 5000));
    EXPECT_TRUE(m_tray->isAvailable());

    runTask(m_tray->setContextMenu({kStatus, kSeparator, kShow, kHide, kSeparator, kQuit}));
    uint firstRevision = 0;
    const std::vector<MenuEntry> first = menu(&firstRevision);
    ASSERT_EQ(first.size(), 6u);
    // An underscore of a label is doubled, or the panel takes it for an access key.
    EXPECT_EQ(first[0].properties.value("label").toString(), QStringLiteral("Status: Connected to us__east"));
    EXPECT_EQ(first[0].properties.value("enabled"), QVariant(false));
    EXPECT_EQ(first[1].properties.value("type").toString(), QStringLiteral("separator"));
    EXPECT_EQ(first[4].properties.value("type").toString(), QStringLiteral("separator"));
    EXPECT_EQ(first[5].properties.value("label").toString(), QStringLiteral("Quit"));
    EXPECT_FALSE(first[5].properties.contains("enabled"));
    // The same separator twice is two items of the menu, each with an id of its own.
    QList<int> ids;
    for (const MenuEntry& entry : first)
        ids.append(entry.id);
    for (const int id : ids) {
        EXPECT_NE(id, 0);
        EXPECT_EQ(ids.count(id), 1);
    }

    // Hide goes: Quit keeps its id (a panel's click on a menu it read before still means
    // Quit), and the id Hide had names nothing now.
    runTask(m_tray->setContextMenu({kStatus, kSeparator, kShow, kSeparator, kQuit}));
    uint secondRevision = 0;
    const std::vector<MenuEntry> second = menu(&secondRevision);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_GT(secondRevision, firstRevision);
    EXPECT_EQ(second[4].id, first[5].id);
    EXPECT_EQ(second[3].id, first[4].id);
    EXPECT_EQ(click(first[3].id).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(menuCall(QStringLiteral("GetLayout"), {first[3].id, 0, QStringList()}).type(), QDBusMessage::ErrorMessage);
    // A label the service filled with what a bus string cannot carry (a NUL, half of a
    // surrogate pair) still goes out, and the tray stays on the bus.
    const Item odd{kStatus.id, Item::Kind::Normal, QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b") + QChar(0xD800), false};
    runTask(m_tray->setContextMenu({odd, kQuit}));
    const std::vector<MenuEntry> third = menu();
    ASSERT_EQ(third.size(), 2u);
    EXPECT_TRUE(third[0].properties.value("label").toString().startsWith(QStringLiteral("a")));
    EXPECT_EQ(third[1].properties.value("label").toString(), QStringLiteral("Quit"));
    // A wrongly typed call is refused, not misread.
    EXPECT_EQ(menuCall(QStringLiteral("Event"), {QStringLiteral("3"), QStringLiteral("clicked")}).type(),
              QDBusMessage::ErrorMessage);
}

TEST_F(StatusNotifierTrayTest, APanelsCallsReachTheListenersOnTheWindowThreadAndOnlyClicksOfEnabledItemsCount)
{
    runTask(m_tray->setContextMenu({kStatus, kSeparator, kShow}));
    const std::vector<MenuEntry> entries = menu();
    ASSERT_EQ(entries.size(), 3u);
    const QString item = QStringLiteral("/StatusNotifierItem");
    const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    EXPECT_EQ(call(item, itemInterface, QStringLiteral("Activate"), {10, 10}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(item, itemInterface, QStringLiteral("ContextMenu"), {10, 10}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(item, itemInterface, QStringLiteral("SecondaryActivate"), {10, 10}).type(), QDBusMessage::ReplyMessage);
    // The disabled status line, the separator, a hover and a click of Show.
    for (const auto& [id, event] : std::vector<std::pair<int, QString>>{
             {entries[0].id, "clicked"}, {entries[1].id, "clicked"}, {entries[2].id, "hovered"}, {entries[2].id, "clicked"}})
        EXPECT_EQ(click(id, event).type(), QDBusMessage::ReplyMessage) << id << " " << event.toStdString();
    const QStringList expected{QStringLiteral("down"), QStringLiteral("right"), QStringLiteral("click 3")};
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_recorder->events.size() >= expected.size(); }, 5000));
    EXPECT_EQ(m_recorder->events, expected);
    EXPECT_FALSE(m_recorder->offTheWindowThread);
}

TEST_F(StatusNotifierTrayTest, TheIconIsOfferedInPanelSizesAsNetworkOrderARGBAndTheTooltipAsItsTitle)
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("icon.png"));
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0, 128));
    ASSERT_TRUE(picture.save(file));
    runTask(m_tray->setIcon(file));
    runTask(m_tray->setToolTip(QStringLiteral("VelmorVPN ( Disconnected )")));

    QByteArray firstPixel;
    // The pictures of an a(iiay) at the argument's place: their sizes, each checked for its
    // length, and the first pixel of the last one.
    const auto readPixmaps = [&](const QDBusArgument& pixmaps) {
        QList<QSize> sizes;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> bytes;
            pixmaps.endStructure();
            sizes.append(QSize(width, height));
            EXPECT_EQ(bytes.size(), width * height * 4);
            firstPixel = bytes.left(4);
        }
        pixmaps.endArray();
        return sizes;
    };
    const auto iconSizes = [&] { return readPixmaps(itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>()); };
    const QList<QSize> sizes = iconSizes();
    EXPECT_EQ(sizes, (QList<QSize>{{22, 22}, {32, 32}, {48, 48}}));
    EXPECT_EQ(firstPixel, QByteArray("\x80\xff\x00\x00", 4));

    const auto tip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    tip.beginStructure();
    tip >> iconName;
    EXPECT_TRUE(readPixmaps(tip).isEmpty());
    tip >> title >> text;
    tip.endStructure();
    EXPECT_EQ(title, QStringLiteral("VelmorVPN ( Disconnected )"));
    EXPECT_EQ(itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));

    // A file that is not a picture fails and leaves the icon as it was.
    const QString notPicture = QDir(folder.path()).filePath(QStringLiteral("not-a-picture.png"));
    QFile(notPicture).open(QIODevice::WriteOnly);
    EXPECT_ANY_THROW(runTask(m_tray->setIcon(notPicture)));
    EXPECT_ANY_THROW(runTask(m_tray->setIcon(QStringLiteral("no/such/icon.png"))));
    firstPixel.clear();
    EXPECT_EQ(iconSizes(), sizes);
    EXPECT_EQ(firstPixel, QByteArray("\x80\xff\x00\x00", 4));
}

// A watcher that answers whether a panel shows the items only when told to.
class SlowWatcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Get"))
            held.push_back(message);
        else
            connection.send(message.createReply());
        return true;
    }
    std::vector<QDBusMessage> held;
};

// The tray does not wait for the watcher's answer: it counts as shown until the watcher says
// that no panel shows the items.
TEST(StatusNotifierTray, AWatcherSlowToAnswerHoldsNothingUpAndItsAnswerCounts)
{
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString name = QStringLiteral("slow-watcher-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QDBusConnection watcherBus = QDBusConnection::connectToBus(bus.address(), name);
        SlowWatcher watcher;
        ASSERT_TRUE(watcherBus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
        ASSERT_TRUE(watcherBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        const auto tray = platform::StatusNotifierTray::connect(bus.address());
        ASSERT_TRUE(tray);
        EXPECT_TRUE(tray->isAvailable());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.held.empty(); }, 5000));
        for (const QDBusMessage& asked : watcher.held)
            watcherBus.send(asked.createReply(QVariant::fromValue(QDBusVariant(false))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tray->isAvailable(); }, 5000));
        watcherBus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST(StatusNotifierTray, IsNotMadeWithoutABusOrWithoutAWatcherOnIt)
{
    EXPECT_FALSE(platform::StatusNotifierTray::connect(QString()));
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    EXPECT_FALSE(platform::StatusNotifierTray::connect(bus.address()));
    EXPECT_FALSE(platform::StatusNotifierTray::connect(QStringLiteral("unix:path=/nonexistent/bus")));
}

} // namespace
