// The desktop's application links: the link argument of a launch, the plugin's stream,
// and a second launch handing its link to the running client over the local socket.
#include "platform/app_links_plugin.h"
#include "runner/single_instance.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace velmor {
namespace {

using app::processEventsUntil;
using app::runTask;

QString uniqueName()
{
    return QStringLiteral("velmor-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

TEST(AppLinksPlugin, TakesTheFirstLinkArgumentAndSkipsOptions)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> link;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{QStringLiteral("--lang=en")}, std::nullopt},
        {{QStringLiteral("--lang=en"), QStringLiteral("velmor://open/store?type=vip")},
         QStringLiteral("velmor://open/store?type=vip")},
        {{QStringLiteral("velmor:share"), QStringLiteral("velmor://second")}, QStringLiteral("velmor:share")},
        {{QStringLiteral("just-text"), QStringLiteral("file:///etc/passwd")}, std::nullopt},
        {{QStringLiteral("https://links.example/launchapp")}, QStringLiteral("https://links.example/launchapp")},
    };
    for (const Case& c : cases) {
        platform::AppLinksPlugin plugin(c.arguments);
        EXPECT_EQ(runTask(plugin.initialLink()), c.link) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(AppLinksPlugin, DeliversToEverySubscriberUntilCancelled)
{
    platform::AppLinksPlugin plugin({});
    QStringList first;
    QStringList second;
    const int a = plugin.subscribe([&first](const QString& link) { first.append(link); });
    plugin.subscribe([&second](const QString& link) { second.append(link); });
    plugin.deliver(QStringLiteral("velmor://open/faq"));
    plugin.deliver(QStringLiteral("not a link"));
    plugin.cancel(a);
    plugin.deliver(QStringLiteral("velmor://open/share"));
    EXPECT_EQ(first, QStringList{QStringLiteral("velmor://open/faq")});
    EXPECT_EQ(second, (QStringList{QStringLiteral("velmor://open/faq"), QStringLiteral("velmor://open/share")}));
}

TEST(LinkHandOver, ASecondLaunchHandsItsLinkToTheRunningClient)
{
    const QString name = uniqueName();
    EXPECT_FALSE(runner::handOverLink(name, QStringLiteral("velmor://nobody"), std::chrono::milliseconds(200)));

    QStringList received;
    runner::LinkServer server(name, [&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(server.listen());
    // Another client under the same name does not take over.
    runner::LinkServer rival(name, [](const QString&) {});
    EXPECT_FALSE(rival.listen());

    // The hand-over blocks as a launch does, so the sender runs beside the event loop.
    bool handed = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&handed, name] { handed = runner::handOverLink(name, QStringLiteral("velmor://open/store?type=vip")); },
        Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&received] { return !received.isEmpty(); }));
    EXPECT_TRUE(handed);
    EXPECT_EQ(received, QStringList{QStringLiteral("velmor://open/store?type=vip")});
}

TEST(LinkHandOver, AnOversizedMessageIsDropped)
{
    const QString name = uniqueName();
    QStringList received;
    runner::LinkServer server(name, [&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(server.listen());
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(QByteArray(runner::LinkServer::kMaxLinkBytes + 10, 'a'));
    socket.flush();
    processEventsUntil([&socket] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(2));
    EXPECT_TRUE(received.isEmpty());
}

} // namespace
} // namespace velmor
