// Desktop notifications against a real notification server. These cases run only inside
// run_with_notification_daemon.sh, which gives each a private D-Bus session: one without any
// notification server, one with dunst on a virtual display (read back with dunstctl).
#include "platform/desktop_notifications.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/notification_daemon.h"
#include "tests/runner/channel_rig.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

using namespace velmor;
using platform::DesktopNotification;
using platform::DesktopNotifier;
using runner::testing::ChannelRig;
using runner::testing::waitUntil;
using runner::testing::writeJsonFile;
using standins::Json;

namespace {

using test::displayedCount;
using test::dunstctl;

// Entries come newest first, each a title and a body: the cases below take the front entry as the
// latest and cut the older ones off the end.
std::vector<std::pair<std::string, std::string>> history()
{
    return test::dunstHistory();
}

// Warnings of the notifications' logging category, while the capture lives.
class WarningCapture {
public:
    // Only one capture may live at a time, since the handler reaches its object through a single
    // static pointer that a second capture would overwrite.
    WarningCapture()
    {
        // Set before the handler goes in, because handle() is static and drops the message while
        // this pointer is null.
        s_capture = this;
        // The previous handler is kept for the destructor. handle() forwards nothing to it, so
        // while a capture lives the messages of other categories are not printed either.
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture()
    {
        // The reverse of the constructor: the old handler is back before the pointer is cleared.
        qInstallMessageHandler(m_previous);
        s_capture = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    [[nodiscard]] QStringList lines() const
    {
        // Qt calls the message handler on whichever thread logs, so the list is copied out under
        // the lock.
        const std::lock_guard lock(m_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // A null category becomes an empty QByteArray and simply does not match.
        if (s_capture && type == QtWarningMsg && QByteArray(context.category) == "velmor.platform.notifications") {
            const std::lock_guard lock(s_capture->m_lock);
            s_capture->m_lines.append(message);
        }
    }

    static inline WarningCapture* s_capture = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

TEST(DesktopNotice, WithoutAServerNothingIsShownAndTheFailureIsLogged)
{
    REQUIRE_NOTIFICATION_SESSION("none");
    // The bus itself must be up, so that the failure below comes from the missing server and not
    // from a missing session bus.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const WarningCapture warnings;
    DesktopNotifier notifier;
    // The optional keeps "no answer yet" apart from the answer false, which is the one expected
    // here.
    std::optional<bool> answered;
    notifier.checkServer([&](bool server) { answered = server; });
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(*answered);

    // Both spies are attached before show(), so a signal sent during the call is counted too.
    QSignalSpy failed(&notifier, &DesktopNotifier::failed);
    QSignalSpy shown(&notifier, &DesktopNotifier::shown);
    notifier.show({QStringLiteral("k"), QStringLiteral("Title"), QStringLiteral("Body"), {}});
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("k"));
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(notifier.serverId(QStringLiteral("k")).has_value());
    const QStringList lines = warnings.lines();
    // One matching line is enough, as other warnings of the category may be captured beside it;
    // the line must also name the key of the notice that failed.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("no notification service answers")) && line.contains(QStringLiteral("k"));
    })) << lines.join('\n').toStdString();
}

TEST(DesktopNotice, TheServerShowsReplacesByKeyAndReportsClicksAndClosings)
{
    REQUIRE_NOTIFICATION_SESSION("dunst");
    DesktopNotifier notifier;
    std::optional<bool> answered;
    notifier.checkServer([&](bool server) { answered = server; });
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
    EXPECT_TRUE(*answered);

    // The server may already hold entries from earlier, so the history is compared relative to
    // this count.
    const std::size_t before = history().size();
    QSignalSpy shown(&notifier, &DesktopNotifier::shown);
    QSignalSpy actions(&notifier, &DesktopNotifier::actionInvoked);
    QSignalSpy closed(&notifier, &DesktopNotifier::closed);
    // The second notice of a key goes out before the first one's id has come back: it still
    // replaces the first.
    notifier.show({QStringLiteral("status"), QStringLiteral("first title"), QStringLiteral("first body"), {}});
    notifier.show({QStringLiteral("status"), QStringLiteral("second title"), QStringLiteral("second body"), {}});
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 2; }));
    // The second argument of shown is the server's id. Equal ids for both notices mean that the
    // second replaced the first instead of standing beside it.
    EXPECT_EQ(shown.at(0).at(1), shown.at(1).at(1)) << "one server id for the key";
    EXPECT_EQ(displayedCount(), 1);

    // Another key gets an id of its own, and its "default" action is what the click further down
    // invokes.
    notifier.show({QStringLiteral("news"), QStringLiteral("news title"), QStringLiteral("news body"),
                   {{QStringLiteral("default"), QStringLiteral("Open")}}});
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 3; }));
    EXPECT_NE(shown.at(2).at(1), shown.at(0).at(1));
    EXPECT_EQ(displayedCount(), 2);

    notifier.close(QStringLiteral("status"));
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(closed.at(0).at(0).toString(), QStringLiteral("status"));
    EXPECT_EQ(closed.at(0).at(1).value<DesktopNotifier::CloseReason>(), DesktopNotifier::CloseReason::ClosedByCall);
    // Once closed, the key is forgotten, so no stale server id is left to replace or close.
    EXPECT_FALSE(notifier.serverId(QStringLiteral("status")).has_value());

    // A click on the one left reaches its key as the "default" action.
    dunstctl({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(waitUntil([&] { return actions.count() == 1; }));
    EXPECT_EQ(actions.at(0).at(0).toString(), QStringLiteral("news"));
    EXPECT_EQ(actions.at(0).at(1).toString(), QStringLiteral("default"));

    dunstctl({QStringLiteral("close-all")});
    // "news" is the only notice left, so the second closing has to be its own.
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 2; }));
    EXPECT_EQ(closed.at(1).at(0).toString(), QStringLiteral("news"));
    const auto entries = history();
    const std::vector<std::pair<std::string, std::string>> expected = {{"news title", "news body"},
                                                                        {"second title", "second body"}};
    // Fatal on purpose: with fewer entries than before, the iterator arithmetic below would step
    // in front of begin().
    ASSERT_GE(entries.size(), before);
    // With 3 earlier entries and 2 new ones, cutting 3 off the end leaves the 2 newest: "news",
    // closed last, then "second title". The text "first title" must not turn up.
    EXPECT_EQ(decltype(entries)(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(before)), expected)
        << "the replaced notice left no trace of its own";
}

TEST(DesktopNotice, TheHelperUnavailableNoticeReplacesTheEarlierOneAndReachesTheApp)
{
    REQUIRE_NOTIFICATION_SESSION("dunst");
    ChannelRig rig(false);
    DesktopNotifier notifier;
    QSignalSpy shown(&notifier, &DesktopNotifier::shown);
    rig.notify = [&](const DesktopNotification& notice) { notifier.show(notice); };
    // Only the title gets an entry; the body is left out so that the lookup falls back to its key,
    // as the last check expects.
    writeJsonFile(rig.bundle.path("Resources/Localizable.json"), Json{{"vpn_helper_unavailable_title", "VPN disconnected"}});
    rig.remake(rig.unreachableHelper(), true);
    const std::size_t before = history().size();
    // Both calls are made before anything is waited for, so the second notice can be sent while
    // the first is still on its way.
    rig.plugin->notifyHelperUnavailable();
    rig.plugin->notifyHelperUnavailable();
    // The app is told twice although the desktop ends up with one notice: replacing concerns the
    // display, not the calls to the app.
    ASSERT_TRUE(waitUntil([&] { return rig.appCalls.size() == 2 && shown.count() == 2; }));
    EXPECT_EQ(rig.appCalls, (std::vector<std::string>{"vpn_helper_unavailable", "vpn_helper_unavailable"}));
    EXPECT_EQ(displayedCount(), 1);
    dunstctl({QStringLiteral("close-all")});
    // A notice enters the history when it is closed, and that happens some time after dunstctl
    // returns, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return history().size() > before; }));
    const auto entries = history();
    EXPECT_EQ(entries.size(), before + 1) << "the second notice replaced the first";
    EXPECT_EQ(entries.front(), (std::pair<std::string, std::string>{"VPN disconnected", "vpn_helper_unavailable_body"}))
        << "the title from the string table; the missing body shows its key";
}

} // namespace
