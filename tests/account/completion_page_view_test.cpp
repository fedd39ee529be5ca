// The completion page's view offscreen: Enter moves through the form in its order and
// submits where the form ends, and the submit button takes Enter and the Select key.
#include "app/account/screens/completion_page_state.h"
#include "app/account/model/user_model.h"
#include "app/foundation/config/remote_config.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Drives the completion page through simulated keys and clicks, checking the page state, the focus
// of the items and the requests that reach a scripted service. The fixture connects that service
// to the account harness, and makeState builds a CompletionPageState whose outside dependencies
// are stubs. Each test wraps that state in a PageView, puts the focus on an item and sends keys.
// Where a submit is expected, its reply is scripted before the key press.
QCoro::Task<void> noWait()
{
    co_return;
}

// Yields an empty object, not a null Json, and finishes without suspending.
QCoro::Task<Json> noParams()
{
    co_return Json::object();
}

// The remote configuration is reset through a static call both before the harness starts and after
// the test, so values set in one test do not reach the next.
class CompletionPageView : public AccountTest {
protected:
    CompletionPageView()
    {
        RemoteConfig::resetForTesting();
        h.start();
        h.useRoutine(m_service.routine());
    }
    ~CompletionPageView() override { RemoteConfig::resetForTesting(); }

    // Every dependency is a stub that returns at once, so no test waits on a configuration reload
    // or an address lookup. Pending events run before the state is handed out, so work queued
    // during its construction is done before a view is attached.
    std::unique_ptr<CompletionPageState> makeState(CompletionRouteArgs args)
    {
        CompletionPageState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.reloadConfig = [] { return noWait(); };
        dependencies.readInstallParams = [] { return noParams(); };
        dependencies.installParams = [] { return Json::object(); };
        dependencies.lookUpPublicIp = [] {};
        dependencies.reloadNodes = [] {};
        dependencies.clearNodeSelection = [] {};
        auto state = std::make_unique<CompletionPageState>(NavigationContext(), std::move(args), std::move(dependencies));
        processPendingEvents();
        return state;
    }

    // Gives the inner text item of a named field, which is what takes the focus and holds the
    // typed text. The result is null when the field or its inner item is not found, so callers
    // assert it before use.
    static QQuickItem* textOf(PageView& view, const char* field)
    {
        QQuickItem* item = view.item(QString::fromLatin1(field));
        return item ? PageView::find(item, QStringLiteral("inputFieldText")) : nullptr;
    }

    // Members are built before the constructor body runs, so the routine passed to the harness
    // there comes from a finished object.
    ScriptedService m_service;
};

TEST_F(CompletionPageView, EnterMovesThroughASignUp)
{
    CompletionRouteArgs args;
    args.type = QStringLiteral("register");
    args.prev = QStringLiteral("register");
    auto state = makeState(args);
    // Declared after the state, so it is destroyed first and its raw pointer stays valid
    // throughout.
    PageView view("CompletionPage", state.get());
    QQuickItem* email = textOf(view, "email_field");
    QQuickItem* password = view.item(QStringLiteral("password_field"));
    QQuickItem* code = textOf(view, "verification_code_field");
    QQuickItem* referral = textOf(view, "referral_field");
    QQuickItem* newsletter = view.item(QStringLiteral("newsletter_checkbox"));
    ASSERT_TRUE(email && password && code && referral && newsletter);
    // A hidden field can still be found by name, so the test checks visibility, not absence.
    EXPECT_FALSE(view.item(QStringLiteral("username_field"))->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("code_image_row"))->isVisible());

    email->forceActiveFocus();
    view.type(QStringLiteral("ann@example.org"));
    EXPECT_EQ(state->email()->text(), QStringLiteral("ann@example.org"));
    view.press(Qt::Key_Return);
    EXPECT_TRUE(password->hasActiveFocus());
    view.type(QStringLiteral("pw123456"));
    EXPECT_EQ(state->password(), QStringLiteral("pw123456"));
    view.press(Qt::Key_Return);
    EXPECT_TRUE(code->hasActiveFocus());
    view.type(QStringLiteral("12a4"));
    EXPECT_EQ(state->code(), QStringLiteral("124")) << "digits only";
    EXPECT_EQ(code->property("text").toString(), QStringLiteral("124"));
    view.press(Qt::Key_Return);
    EXPECT_TRUE(referral->hasActiveFocus()) << "a sign-up moves on to the referral code";
    view.press(Qt::Key_Return);
    EXPECT_TRUE(newsletter->hasActiveFocus());
    // Four presses of Enter have only moved the focus; none of them started a request.
    EXPECT_FALSE(state->busy());

    // The label toggles the check box too.
    QQuickItem* label = view.item(QStringLiteral("newsletter_label"));
    ASSERT_TRUE(label);
    // mouseClick expects window coordinates, hence the mapping from the label's own. The box reads
    // unchecked after this single toggle, so it was checked before.
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, label->mapToScene(QPointF(4, label->height() / 2)).toPoint());
    processPendingEvents();
    EXPECT_FALSE(state->newsletter());
    EXPECT_FALSE(newsletter->property("checked").toBool());
}

TEST_F(CompletionPageView, EnterInTheCodeFieldSetsAPassword)
{
    // Not answered within the test (a refusal at last: no sign-in follows).
    m_service.reply(QStringLiteral("/api/v3/user/change"), Json{{"data", {{"status", "fail"}, {"reason", "late"}}}}, 1h);
    CompletionRouteArgs args;
    args.type = QStringLiteral("pass_set");
    args.name = QStringLiteral("ann@example.org");
    args.prev = QStringLiteral("login");
    auto state = makeState(args);
    PageView view("CompletionPage", state.get());
    // With no referral field shown, the code field is the last stop, unlike in the sign-up above.
    EXPECT_FALSE(view.item(QStringLiteral("referral_field"))->isVisible());
    QQuickItem* code = textOf(view, "verification_code_field");
    ASSERT_TRUE(code);
    state->editPassword(QStringLiteral("pw123456"));
    code->forceActiveFocus();
    view.type(QStringLiteral("123456"));
    view.press(Qt::Key_Return);
    EXPECT_TRUE(state->busy()) << "the form ends here: Enter submits";
    EXPECT_FALSE(code->hasActiveFocus()) << "and the focus leaves the form";
    EXPECT_EQ(m_service.requestsTo(QStringLiteral("/api/v3/user/change")).size(), 1u);
}

TEST_F(CompletionPageView, TheSubmitButtonTakesEnterAndSelect)
{
    // Counts across rounds, because the service outlives each round's state and keeps its
    // requests: the expected totals are 1, 2 and 3.
    std::size_t sent = 0;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select}) {
        // The hour's delay keeps the first request open, so the second press below meets a busy
        // state.
        m_service.reply(QStringLiteral("/api/v3/user/signup"), Json{{"data", {{"status", "fail"}, {"reason", "late"}}}}, 1h);
        CompletionRouteArgs args;
        args.type = QStringLiteral("register");
        args.name = QStringLiteral("ann@example.org");
        args.code = QStringLiteral("123456");
        args.prev = QStringLiteral("register");
        auto state = makeState(args);
        state->editPassword(QStringLiteral("pw123456"));
        PageView view("CompletionPage", state.get());
        QQuickItem* holder = view.item(QStringLiteral("register_submit_focus"));
        ASSERT_TRUE(holder);
        holder->forceActiveFocus();
        processPendingEvents();
        view.press(key);
        EXPECT_TRUE(state->busy()) << key;
        view.press(key);
        processPendingEvents();
        EXPECT_EQ(m_service.requestsTo(QStringLiteral("/api/v3/user/signup")).size(), ++sent)
            << key << ": one sign-up; a second press while busy sends nothing";
        // The next round's sign-up is not dropped by this one's session-change mark.
        h.m_api->setInFlight(QString::fromLatin1(UserModel::kStatusMarker), false);
    }
}

} // namespace
} // namespace velmor::app::testing
