// The login and devices pages' views offscreen, found by their objectNames: typing reaches
// the state, Enter moves from the account field to the password field and then signs in,
// the eye is disabled over a restored password, and a row's unbind button runs the unbind.
#include "app/account/screens/devices_page_state.h"
#include "app/account/screens/login_page_state.h"
#include "app/account/screens/recover_username_page_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The tests read the number of requests to this path as proof that a sign-in started, and how many
// times.
const QString kCheckPath = QStringLiteral("/api/v3/user/check-device-limit");

QCoro::Task<void> nothing()
{
    // The co_return makes this a coroutine. Without it the function would be an ordinary one that
    // ends without returning the task its callers wait on.
    co_return;
}

class LoginPageView : public AccountTest {
protected:
    // The harness is started first and then takes its replies from m_service, so a test can script
    // answers before it builds a state.
    LoginPageView()
    {
        h.start();
        h.useRoutine(m_service.routine());
        // The pre-check does not answer within the test: the sign-in stays busy.
        m_service.reply(kCheckPath, Json{{"data", {{"status", "ok"}}}}, 1h);
    }

    // The constructor may leave work queued, so events are drained before the state is handed out.
    // A test that needs a restored password must write it to the secure store before calling this.
    std::unique_ptr<LoginPageState> makeState()
    {
        LoginPageState::Dependencies dependencies;
        // The state gets a bare pointer to the harness's model, so it must die before the fixture
        // does. Held as a local of the test body, it does.
        dependencies.userModel = &h.model();
        dependencies.secureStore = h.m_secure;
        dependencies.preferences = h.m_preferences;
        dependencies.reloadConfig = [] { return nothing(); };
        dependencies.reloadNodes = [] {};
        auto state = std::make_unique<LoginPageState>(NavigationContext(), LoginRouteArgs{std::nullopt, std::nullopt,
                                                                                          QStringLiteral("login")},
                                                      std::move(dependencies));
        processPendingEvents();
        return state;
    }

    ScriptedService m_service;
};

TEST_F(LoginPageView, TypingAndTheEnterChain)
{
    auto state = makeState();
    // The view is declared after the state it shows. Locals are destroyed in reverse order, so the
    // view goes first; keep that order.
    PageView view("LoginPage", state.get());
    QQuickItem* account = view.item(QStringLiteral("inputFieldText"));
    QQuickItem* password = view.item(QStringLiteral("password_field"));
    ASSERT_TRUE(account && password);
    EXPECT_TRUE(account->hasActiveFocus()) << "an empty form starts in the account field";

    // Typing names no target: the keys go to whatever has the focus. This line therefore also
    // depends on the focus check above, and the later typing depends on Enter having moved the
    // focus.
    view.type(QStringLiteral("free_user"));
    EXPECT_EQ(state->account()->text(), QStringLiteral("free_user"));
    view.press(Qt::Key_Return);
    EXPECT_TRUE(password->hasActiveFocus()) << "Enter in the account field moves on";

    view.type(QStringLiteral("pw1"));
    EXPECT_EQ(state->password(), QStringLiteral("pw1"));
    QQuickItem* toggle = view.item(QStringLiteral("password_visibility_toggle"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isEnabled()) << "nothing restored: the eye works";
    view.press(Qt::Key_Return);
    EXPECT_TRUE(state->busy()) << "Enter in the password field signs in";
    EXPECT_EQ(m_service.requestsTo(kCheckPath).size(), 1u);
    // The scripted reply is an hour away, so the first sign-in is still running here. A second
    // request would make the count 2.
    view.press(Qt::Key_Return);
    EXPECT_EQ(m_service.requestsTo(kCheckPath).size(), 1u) << "a press while busy does nothing";
}

TEST_F(LoginPageView, RestoredPasswordIsReplacedByTheFirstKey)
{
    // Both values are stored before makeState, because the state picks them up while it is being
    // set up.
    ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("username"), QStringLiteral("free_user"))));
    ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("password"), QStringLiteral("free-pass-1"))));
    auto state = makeState();
    PageView view("LoginPage", state.get());
    QQuickItem* password = view.item(QStringLiteral("password_field"));
    ASSERT_TRUE(password);
    // With both fields restored there is nothing left to type, so the focus starts on the login
    // button and not in the account field as on an empty form.
    EXPECT_TRUE(view.item(QStringLiteral("login_button_focus"))->hasActiveFocus());
    EXPECT_FALSE(view.item(QStringLiteral("passwordFieldView"))->property("toggleEnabled").toBool());

    password->forceActiveFocus();
    processPendingEvents();
    // Taking the focus selects the whole restored text, so the next character replaces it all: "q"
    // gives "q", not "free-pass-1q".
    EXPECT_EQ(password->property("selectedText").toString(), QStringLiteral("free-pass-1"));
    view.type(QStringLiteral("q"));
    EXPECT_EQ(state->password(), QStringLiteral("q"));
    EXPECT_EQ(password->property("text").toString(), QStringLiteral("q"));
    // The second key shows that the replacement happens once. If the text were selected again, "r"
    // would leave "r" instead of "qr".
    view.type(QStringLiteral("r"));
    EXPECT_EQ(state->password(), QStringLiteral("qr")) << "afterwards the field behaves normally";
    EXPECT_TRUE(view.item(QStringLiteral("passwordFieldView"))->property("toggleEnabled").toBool());
}

// Over a restored password only a key that types a character replaces it: a deletion
// leaves an empty field, Escape leaves the password alone, and no control character ever
// becomes the password the sign-in sends.
TEST_F(LoginPageView, ControlKeysOverARestoredPasswordTypeNothing)
{
    ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("username"), QStringLiteral("free_user"))));
    ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("password"), QStringLiteral("free-pass-1"))));
    // In each row, left and restored describe the field right after the key, typedAfter is entered
    // next, and sent is the password expected in the request. Escape types nothing afterwards, so
    // the restored "free-pass-1" itself must be sent.
    const struct {
        const char* what;
        Qt::Key key;
        const char* left;
        bool restored;
        const char* typedAfter;
        const char* sent;
    } cases[] = {
        {"Backspace", Qt::Key_Backspace, "", false, "secret", "secret"},
        {"Delete", Qt::Key_Delete, "", false, "secret", "secret"},
        {"Escape", Qt::Key_Escape, "free-pass-1", true, "", "free-pass-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves all three rows. Clearing drops the requests of the row before, so
        // each row can expect exactly one check, and the delayed reply is then scripted again.
        m_service.clear();
        m_service.reply(kCheckPath, Json{{"data", {{"status", "ok"}}}}, 1h);
        auto state = makeState();
        PageView view("LoginPage", state.get());
        QQuickItem* password = view.item(QStringLiteral("password_field"));
        ASSERT_TRUE(password);
        // The row means nothing unless the password really came from the store, so the test stops
        // here if it did not.
        ASSERT_TRUE(state->passwordRestored());
        password->forceActiveFocus();
        processPendingEvents();

        view.press(c.key);
        EXPECT_EQ(state->password(), QString::fromLatin1(c.left));
        EXPECT_EQ(password->property("text").toString(), QString::fromLatin1(c.left));
        EXPECT_EQ(state->passwordRestored(), c.restored);
        // Such keys can arrive with a control character as their text, for example U+001B for
        // Escape. The comparison above would catch it too, but this loop names the cause.
        for (const QChar ch : state->password())
            EXPECT_NE(ch.category(), QChar::Other_Control) << "a control character became the password";

        view.type(QString::fromLatin1(c.typedAfter));
        view.press(Qt::Key_Return);
        ASSERT_TRUE(state->busy()) << "Enter in the password field signs in";
        const auto checks = m_service.requestsTo(kCheckPath);
        ASSERT_EQ(checks.size(), 1u);
        // A missing password field reads as an empty string, so it shows up as a mismatch with the
        // expected text and not as an exception.
        EXPECT_EQ(checks[0].body.value("password", ""), c.sent);
    }
}

// On the focused login button the Select key signs in when it is released, not pressed.
TEST_F(LoginPageView, TheSelectKeyReleaseOnTheButtonSignsIn)
{
    auto state = makeState();
    // Nothing is in the secure store in this test, so both fields are filled through the state
    // before the view is built.
    state->account()->setText(QStringLiteral("free_user"));
    state->editPassword(QStringLiteral("free-pass-1"));
    PageView view("LoginPage", state.get());
    QQuickItem* holder = view.item(QStringLiteral("login_button_focus"));
    ASSERT_TRUE(holder);
    holder->forceActiveFocus();
    processPendingEvents();
    // Press and release are sent as two separate events, with the queue drained after each, so
    // that the state can be checked between them.
    QTest::keyPress(view.window(), Qt::Key_Select);
    processPendingEvents();
    EXPECT_FALSE(state->busy()) << "the key-down does nothing";
    QTest::keyRelease(view.window(), Qt::Key_Select);
    processPendingEvents();
    EXPECT_TRUE(state->busy());
    EXPECT_EQ(m_service.requestsTo(kCheckPath).size(), 1u);
}

TEST_F(LoginPageView, DevicesRowButtonUnbinds)
{
    // The login callback below keeps a reference to this list, so it is declared before the state
    // that holds the callback and outlives it.
    std::vector<QString> asked;
    DevicesRouteArgs args;
    // The first token's device equals the id returned by deviceId below, which makes row 0 this
    // device. Row 1 belongs to another device and can be unbound.
    args.tokens = std::vector<Json>{Json{{"id", 7}, {"device", "this-one"}, {"device_name", "Desk"}},
                                    Json{{"id", 8}, {"device", "other"}, {"device_name", "Phone"}}};
    // This lambda is a plain function that returns a ready-made task, so the id is recorded at the
    // call itself, even if the task is not awaited. A missing id is recorded as an empty string
    // and would fail the final comparison.
    args.login = [&asked](std::optional<QString> id) -> QCoro::Task<void> {
        asked.push_back(id.value_or(QString()));
        return nothing();
    };
    DevicesPageState::Dependencies dependencies;
    dependencies.userModel = &h.model();
    dependencies.deviceId = [] { return QStringLiteral("this-one"); };
    DevicesPageState state(NavigationContext(), std::move(args), std::move(dependencies));
    PageView view("DevicesPage", &state);
    // The list lays out its rows once per frame; the test does not wait for one.
    QQuickItem* list = view.item(QStringLiteral("devicesList"));
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "forceLayout");
    processPendingEvents();
    // The number in the objectName is the row index, counted from 0 in token order, not the
    // token's id.
    QQuickItem* own = view.item(QStringLiteral("unbind_button_0"));
    QQuickItem* other = view.item(QStringLiteral("unbind_button_1"));
    ASSERT_TRUE(own && other);
    EXPECT_FALSE(own->isVisible()) << "this device's row has no button";
    ASSERT_TRUE(other->isVisible());
    // The click goes to the window at the button's centre, converted to scene coordinates, so it
    // also proves that the button can be reached there.
    QTest::mouseClick(view.window(), Qt::LeftButton, {},
                      other->mapToScene(QPointF(other->width() / 2, other->height() / 2)).toPoint());
    processPendingEvents();
    // The numeric id 8 arrives as the string "8". Comparing the whole list also rules out a second
    // call.
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("8")});
}

// The recovery view: the names as radio rows in reply order, the first chosen; a click
// chooses another, and the button hands it back to the login page.
TEST_F(LoginPageView, RecoveryRowsAndTheHandBack)
{
    std::vector<QString> handed;
    RecoverUsernameRouteArgs args;
    args.setRecoveredCred = [&handed](QString name) { handed.push_back(std::move(name)); };
    RecoverUsernamePageState::Dependencies dependencies;
    dependencies.isTablet = [] { return false; };
    // The success callback runs before the task is even returned, so the names are there without
    // any network. The failure callback is left unused.
    dependencies.lookup = [](std::function<void(const QStringList&)> onSuccess, std::function<void(std::exception_ptr)>) {
        onSuccess({QStringLiteral("ann_01"), QStringLiteral("bob.smith")});
        return nothing();
    };
    RecoverUsernamePageState state(NavigationContext(), std::move(args), std::move(dependencies));
    processPendingEvents();
    PageView view("RecoverUsernamePage", &state);
    QQuickItem* first = view.item(QStringLiteral("recovered_username_0"));
    QQuickItem* second = view.item(QStringLiteral("recovered_username_1"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("ann_01"));
    EXPECT_TRUE(first->property("checked").toBool());
    // With two names loaded, neither the empty notice nor the loading sign may show. Both items
    // exist and are hidden.
    EXPECT_FALSE(view.item(QStringLiteral("recovered_username_empty"))->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("recover_username_loading"))->isVisible());

    view.click(second);
    // The index counts from 0, so the second row is 1. The two checks after it show that the
    // choice moves and does not add up.
    EXPECT_EQ(state.chosenIndex(), 1);
    EXPECT_TRUE(second->property("checked").toBool());
    EXPECT_FALSE(first->property("checked").toBool());
    QQuickItem* button = view.item(QStringLiteral("go_to_login_button"));
    ASSERT_TRUE(button && button->isVisible());
    view.click(button);
    // One entry proves that the click on the row handed nothing back by itself; the name is passed
    // on when the button is clicked.
    EXPECT_EQ(handed, std::vector<QString>{QStringLiteral("bob.smith")});
}

} // namespace
} // namespace velmor::app::testing
