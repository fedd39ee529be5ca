// The end of a session the service no longer accepts, on the app's real router: one
// device-logged-out dialog however many calls fail, then logout keeping the device token,
// and the home page with nothing left open.
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"

#include "app/account/model/account_error.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/l10n/locale_model.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

class InvalidSessionTest : public AppRouterTest {
protected:
    InvalidSessionTest()
    {
        h.start();
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }

    [[nodiscard]] int openDialogs() const
    {
        int count = 0;
        for (const auto& entry : m_router->rootNavigator()->entries())
            count += entry->kind() == RouteKind::Dialog ? 1 : 0;
        return count;
    }

    [[nodiscard]] QString dialogTitle() const
    {
        const auto dialog = topDialog();
        auto* state = dialog ? qobject_cast<ShellDialogState*>(dialog->pageState()) : nullptr;
        return state ? state->title() + QLatin1Char('|') + state->lines().join(QLatin1Char('|')) : QString();
    }

    static std::exception_ptr invalid(const char* message)
    {
        return std::make_exception_ptr(AccountError(QString::fromLatin1(message)));
    }

    AccountHarness h{m_clock};
};

TEST_F(InvalidSessionTest, ManyFailuresShowOneDialogThenLogOutToHome)
{
    h.signIn();
    router().pushNamed(QStringLiteral("account"));
    settle();
    ASSERT_EQ(router().currentLocation(), "/account");

    // The first failure comes from a refresh whose reply names no account.
    Json noAccount = AccountReply{}.data();
    noAccount["status"] = "fail";
    noAccount["user"]["uid"] = "0";
    h.m_service.reply(kStatusPath, Json{{"data", noAccount}});
    int errors = 0;
    int done = 0;
    StatusRefreshOptions options;
    options.onError = [&errors](std::exception_ptr) { ++errors; };
    options.onDone = [&done] { ++done; };
    h.run(h.model().refreshUserStatus(options));
    EXPECT_EQ(done, 1);
    // Two more calls fail the same way while the dialog is on its way.
    h.model().handleUserError(invalid("invalid user"), [&errors](std::exception_ptr) { ++errors; });
    h.model().handleUserError(invalid("invalid token"), [&errors](std::exception_ptr) { ++errors; });
    EXPECT_TRUE(h.model().invalidSessionDialogShown());

    m_clock.advance(std::chrono::milliseconds(0));
    settle();
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_EQ(dialogTitle(), "[device_logged_out_title]|[device_logged_out_msg]");
    // Still signed in until the user has read it.
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(errors, 0);

    ASSERT_TRUE(m_router->rootNavigator()->pop(RouteValue(true)));
    h.drain();
    settle();

    EXPECT_FALSE(h.model().session());
    EXPECT_FALSE(h.model().invalidSessionDialogShown());
    EXPECT_EQ(router().currentLocation(), "/");
    EXPECT_EQ(openDialogs(), 0);
    // The service already dropped this device's token: only the status request went out.
    EXPECT_TRUE(h.m_service.requestsTo(kTokenDeletePath).empty());
    EXPECT_EQ(h.m_service.requests().size(), 1u);
    EXPECT_EQ(errors, 0);
}

TEST_F(InvalidSessionTest, OnTheHomePageEveryDialogLeftOpenIsClosed)
{
    h.signIn();
    // A dialog some page left open under the one to come.
    auto other = showMessageDialog(m_router->rootNavigator()->context(), ShellMessageDialog{});
    settle();
    ASSERT_EQ(openDialogs(), 1);

    h.model().handleUserError(invalid("invalid token"));
    m_clock.advance(std::chrono::milliseconds(0));
    settle();
    ASSERT_EQ(openDialogs(), 2);
    EXPECT_EQ(dialogTitle(), "[device_logged_out_title]|[device_logged_out_msg]");

    ASSERT_TRUE(m_router->rootNavigator()->pop(RouteValue(true)));
    h.drain();
    settle();
    EXPECT_FALSE(h.model().session());
    EXPECT_EQ(router().currentLocation(), "/");
    EXPECT_EQ(openDialogs(), 0);
}

TEST_F(InvalidSessionTest, AnInAppMessageFetchRefusedForTheTokenShowsTheDialogOnce)
{
    h.signIn();
    const QString path = QString::fromLatin1(kInAppMessagePath);
    for (int i = 0; i < 2; ++i) {
        h.m_service.reply(path, Json{{"data", {{"status", "fail"}, {"reason", "invalid token"}}}});
        h.run(h.model().fetchInAppMessages());
    }
    m_clock.advance(std::chrono::milliseconds(0));
    settle();
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_EQ(dialogTitle(), "[device_logged_out_title]|[device_logged_out_msg]");
    ASSERT_TRUE(m_router->rootNavigator()->pop(RouteValue(true)));
    h.drain();
    settle();
    EXPECT_FALSE(h.model().session());
    EXPECT_EQ(openDialogs(), 0);
}

// The language model passes an "invalid token" of its own calls to the account model.
TEST_F(InvalidSessionTest, AnInvalidTokenSeenByTheLanguageModelEndsTheSession)
{
    h.signIn();
    configSeams().hasViewContext = [] { return true; };
    LocaleModel locale;
    bool passedOn = false;
    locale.handleError(invalid("invalid token"), [&passedOn](std::exception_ptr) { passedOn = true; });
    m_clock.advance(std::chrono::milliseconds(0));
    settle();
    EXPECT_FALSE(passedOn);
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_EQ(dialogTitle(), "[device_logged_out_title]|[device_logged_out_msg]");
}

TEST_F(InvalidSessionTest, NobodySignedInGetsTheErrorItself)
{
    struct Case {
        const char* what;
        bool guest;
    };
    for (const Case c : {Case{"anonymous", false}, Case{"guest", true}}) {
        if (c.guest) {
            AccountReply guest;
            guest.uid = QStringLiteral("0");
            h.model().setSession(guest.session());
        }
        std::optional<QString> received;
        h.model().handleUserError(invalid("invalid token"),
                                  [&received](std::exception_ptr e) { received = errorMessageOf(e); });
        m_clock.advance(std::chrono::milliseconds(0));
        settle();
        EXPECT_EQ(received, "invalid token") << c.what;
        EXPECT_EQ(openDialogs(), 0) << c.what;
        EXPECT_FALSE(h.model().invalidSessionDialogShown()) << c.what;
    }
}

} // namespace
} // namespace velmor::app::testing
