// The account page and the account deletion's confirmation offscreen: the delete button
// follows its switch and starts the confirmation; typing into the confirmation reaches its
// state, and the error line shows only for a text that is not the phrase.
#include "app/account/screens/account_deletion_flow.h"
#include "app/account/screens/account_page_state.h"
#include "app/shell/router/shell_seams.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Answers like a confirmation that was closed without a decision, so the page never goes on to a
// deletion.
QCoro::Task<std::optional<bool>> declined()
{
    co_return std::nullopt;
}

QCoro::Task<void> noPrompt()
{
    co_return;
}

// Renders the page with its collaborators replaced by stubs: no tour, no prompt, and a
// confirmation that is only counted. The real confirmation content has a test of its own below.
class AccountPageView : public AccountTest {
protected:
    AccountPageView()
    {
        h.start();
        shellSeams().translate = [](const QString& key, const std::optional<QString>& fallback) {
            // The confirmation takes its phrase through this seam, so the texts typed in the tests
            // are matched against it.
            if (key == QLatin1String("confirm_delete_account"))
                return QStringLiteral("delete my account");
            return fallback.value_or(key);
        };
    }

    // The switch is captured by value, so each state keeps the setting it was made with. A state
    // must outlive the view that is given a pointer to it.
    std::unique_ptr<AccountPageState> makeState(bool offered)
    {
        AccountPageState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.deletionOffered = [offered] { return offered; };
        dependencies.showTour = [](QString) {};
        dependencies.requireAccount = [](NavigationContext, bool) { return noPrompt(); };
        dependencies.confirmDeletion = [this](NavigationContext) {
            ++m_confirmations;
            return declined();
        };
        return std::make_unique<AccountPageState>(NavigationContext(), std::move(dependencies));
    }

    int m_confirmations = 0;
};

TEST_F(AccountPageView, DeleteButtonFollowsItsSwitchAndAsksForConfirmation)
{
    h.signIn();
    // Made outside the block so that it outlives the view inside. The block ends the first view
    // before the second one is built.
    auto hidden = makeState(false);
    {
        PageView view("AccountPage", hidden.get());
        QQuickItem* button = view.item(QStringLiteral("delete_account"));
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isVisible());
    }
    auto shown = makeState(true);
    PageView view("AccountPage", shown.get());
    QQuickItem* button = view.item(QStringLiteral("delete_account"));
    ASSERT_TRUE(button && button->isVisible());
    // Checks that the button is tall enough to press comfortably, not merely present.
    EXPECT_GE(button->height(), 50);
    // Clicks the middle of the button in window coordinates, so the press travels through the view
    // as a user's would and is not a direct call on the state.
    QTest::mouseClick(view.window(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    processPendingEvents();
    EXPECT_EQ(m_confirmations, 1);
}

TEST_F(AccountPageView, TypingIntoTheConfirmation)
{
    AccountDeletionConfirmation confirmation;
    PageView view("AccountDeletionContent", &confirmation, "confirmation");
    QQuickItem* field = view.item(QStringLiteral("inputFieldText"));
    QQuickItem* error = view.item(QStringLiteral("delete_confirmation_error"));
    ASSERT_TRUE(field && error);
    EXPECT_TRUE(field->hasActiveFocus()) << "the field takes the focus when the dialog opens";
    // An empty field does not match the phrase either, but it must not greet the user with an
    // error.
    EXPECT_FALSE(error->isVisible());

    view.type(QStringLiteral("Delete my"));
    EXPECT_EQ(confirmation.text(), QStringLiteral("Delete my"));
    EXPECT_FALSE(confirmation.matched());
    EXPECT_TRUE(error->isVisible());

    // Typing adds to what is there, so the field now holds "Delete my ACCOUNT ". Trimmed and
    // lower-cased that is "delete my account", which matches and takes the error line away.
    view.type(QStringLiteral(" ACCOUNT "));
    EXPECT_TRUE(confirmation.matched());
    EXPECT_FALSE(error->isVisible());
}

} // namespace
} // namespace velmor::app::testing
