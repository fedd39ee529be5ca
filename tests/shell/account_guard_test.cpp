/*
 * Drives requireAccount(), which puts an account dialog over the shell and then navigates by the
 * answer. Each test starts a guard from a page context, answers the dialog by a button, a pop or a
 * dismissal, and lets runTask() finish the guard on the test clock before it reads the page stack.
 * The answer has to come before runTask(), since the guard waits for it.
 */
#include "app/shell/router/account_guard.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<QString>;

// The context is taken after the navigation because it must stand for the store page, the one that
// calls the guard. The tests therefore begin with the stack home, store.
class AccountGuard : public AppRouterTest {
protected:
    AccountGuard()
    {
        openGate();
        router().go(QStringLiteral("/store"));
        m_store = pageContext();
    }

    [[nodiscard]] ShellDialogState* dialog() const { return topDialogState<ShellDialogState>(); }

    NavigationContext m_store;
};

TEST_F(AccountGuard, ShowsOneDialogAtATimeWithItsTwoWaysForward)
{
    auto first = requireAccount(m_store);
    // While the first dialog is open a second request adds none and finishes on its own.
    auto second = requireAccount(m_store);
    settle();
    EXPECT_EQ(dialogCount(), 1);
    EXPECT_TRUE(accountRequiredDialogOpen());
    runTask(m_clock, std::move(second), 1ms); // already complete: no time needed

    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("account_required_title"));
    EXPECT_EQ(dialog()->lines(), QStringList{"account_required_msg"});
    // No translation is loaded here, so the last key of each list stands.
    EXPECT_EQ(dialog()->buttonLabel(), QStringLiteral("no_account_signup_button"));
    EXPECT_EQ(dialog()->extraButtonLabel(), QStringLiteral("login_existing_account"));
    EXPECT_TRUE(dialog()->fullWidthButton());
    EXPECT_TRUE(dialog()->showCloseButton());
    EXPECT_TRUE(topDialog()->blursBackdrop());
    EXPECT_TRUE(topDialog()->barrierDismissible());

    dialog()->pressClose();
    runTask(m_clock, std::move(first));
    EXPECT_FALSE(accountRequiredDialogOpen());
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));

    // Once closed, the next request shows a dialog again.
    auto third = requireAccount(m_store);
    EXPECT_EQ(dialogCount(), 1);
    root().dismissDialog(topDialog()->id());
    runTask(m_clock, std::move(third));
}

TEST_F(AccountGuard, DecliningWithReplaceCurrentLeavesThePageNoEarlierThan350Ms)
{
    struct Case {
        std::chrono::milliseconds dismissAfter;
        std::chrono::milliseconds leavesAt;
    };
    // The 350 ms count from the request, not from the dismissal: closing at 0 or 100 ms leaves the
    // page up until 350, closing at 600 lets it go at once.
    for (const auto& c : {Case{100ms, 350ms}, Case{0ms, 350ms}, Case{600ms, 600ms}}) {
        SCOPED_TRACE(c.dismissAfter.count());
        // The previous round popped the store page, so each round opens it anew and takes a fresh
        // context.
        router().go(QStringLiteral("/store"));
        m_store = pageContext();
        const auto start = m_clock.elapsed();
        auto guard = requireAccount(m_store, true);
        m_clock.advance(c.dismissAfter);
        root().dismissDialog(topDialog()->id());
        runTask(m_clock, std::move(guard), 0ms);
        EXPECT_FALSE(accountRequiredDialogOpen()) << "cleared without waiting for the pop";
        const auto leaves = start + c.leavesAt;
        if (m_clock.elapsed() < leaves) {
            // With the clock at 100 ms this advances 249 ms to 349, where the page must still be
            // there; the last millisecond removes it.
            m_clock.advance(leaves - 1ms - m_clock.elapsed());
            EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
            m_clock.advance(1ms);
        }
        settle();
        EXPECT_EQ(pageNames(shell()), (Names{"home"}));
    }
}

TEST_F(AccountGuard, SignUpReplacesTheCallingPageWithTheCodePage)
{
    auto guard = requireAccount(m_store, true);
    dialog()->pressMain();
    runTask(m_clock, std::move(guard));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "code"}));
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->type, QStringLiteral("register"));
    // One second is well past the 350 ms mark, so a pop still pending would show.
    m_clock.advance(1s);
    EXPECT_EQ(pageNames(shell()), (Names{"home", "code"})) << "no delayed pop after a choice";
}

TEST_F(AccountGuard, WithoutReplaceCurrentDecliningChangesNothingAndSignInPushes)
{
    auto declined = requireAccount(m_store);
    root().dismissDialog(topDialog()->id());
    runTask(m_clock, std::move(declined));
    m_clock.advance(1s);
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));

    auto signIn = requireAccount(m_store);
    dialog()->pressExtra();
    runTask(m_clock, std::move(signIn));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store", "login"}));

    auto byText = requireAccount(m_store);
    // The dialog can also be closed with a plain route value, and its text then picks the page to
    // push.
    root().pop(RouteValue(QStringLiteral("code")));
    runTask(m_clock, std::move(byText));
    EXPECT_EQ(pageName(*shell().top()), QStringLiteral("code"));
}

TEST_F(AccountGuard, WhenTheCallingPageIsGoneTheRootNavigatorCarriesOnAndNothingIsLeft)
{
    auto guard = requireAccount(m_store, true);
    router().go(QStringLiteral("/nodes"));
    ASSERT_FALSE(m_store.mounted());
    ASSERT_NE(dialog(), nullptr) << "the dialog stays over the shell";
    dialog()->pressExtra();
    runTask(m_clock, std::move(guard));
    // Replacing would have removed nodes, a page that never asked for an account.
    EXPECT_EQ(pageNames(shell()), (Names{"home", "nodes", "login"})) << "pushed, not put in place";

    // The context is still the unmounted one, so declining must not pop login, which now happens
    // to be on top.
    auto declined = requireAccount(m_store, true);
    root().dismissDialog(topDialog()->id());
    runTask(m_clock, std::move(declined));
    m_clock.advance(1s);
    EXPECT_EQ(pageNames(shell()), (Names{"home", "nodes", "login"}));
}

} // namespace
} // namespace velmor::app::testing
