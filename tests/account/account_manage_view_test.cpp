// The account management page's view offscreen: the header button opens a section and
// puts the focus on its first field; Enter in the password field sends the code and the
// code step appears with its countdown; Enter on a focused confirm button confirms, once
// while busy.
#include "app/account/screens/account_manage_page_state.h"
#include "app/account/screens/email_edit_section.h"
#include "app/account/screens/password_reset_section.h"
#include "app/account/screens/phone_edit_section.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

const QString kSendPath = QStringLiteral("/api/v3/users/contact/verify/send");
const QString kResetPath = QStringLiteral("/api/v3/users/password/reset");

// Completes without suspending, so a page that asks for an account gets its answer at once and no
// login page is involved.
QCoro::Task<void> noManagePrompt()
{
    co_return;
}

// Puts the page's state together over a signed-in model and a scripted service. The constructor
// makes no view: each test builds m_view itself, so it can script replies first.
class AccountManageView : public AccountTest {
protected:
    AccountManageView()
    {
        h.start();
        h.useRoutine(m_service.routine());
        h.signIn();
        AccountManagePageState::Dependencies dependencies;
        dependencies.sections.userModel = &h.model();
        dependencies.sections.secureStore = h.m_secure;
        dependencies.requireAccount = [](NavigationContext, bool) { return noManagePrompt(); };
        m_state = std::make_unique<AccountManagePageState>(NavigationContext(), std::move(dependencies));
    }

    // Aims at the middle of the item in scene coordinates, since the mouse event goes to the
    // window and not to the item. Pending events are handled before returning, so a caller can
    // check visibility and focus right away.
    void click(QQuickItem* item)
    {
        QTest::mouseClick(m_view->window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        processPendingEvents();
    }
    // Searches inside one card only. The email and phone sections both have a
    // section_header_button, an inputFieldText and a password_field, so a search of the whole page
    // would be ambiguous.
    [[nodiscard]] QQuickItem* in(const char* card, const char* name) const
    {
        return PageView::find(m_view->item(QString::fromLatin1(card)), QString::fromLatin1(name));
    }
    // Moves the test clock and then handles events, so that a reply which has become due reaches
    // its section before the next check.
    void elapse(std::chrono::milliseconds span)
    {
        m_clock.advance(span);
        processPendingEvents();
    }

    ScriptedService m_service;
    std::unique_ptr<AccountManagePageState> m_state;
    // Declared after m_state so that it is destroyed first: the view works on a raw pointer to
    // that state.
    std::unique_ptr<PageView> m_view;
};

TEST_F(AccountManageView, HeaderOpensTheSectionWithTheFocusOnItsFirstField)
{
    m_view = std::make_unique<PageView>("AccountManagePage", m_state.get());
    QQuickItem* header = in("email_section", "section_header_button");
    QQuickItem* fields = in("email_section", "section_fields");
    ASSERT_TRUE(header && fields);
    EXPECT_FALSE(fields->isVisible());
    click(header);
    EXPECT_TRUE(m_state->email()->editing());
    EXPECT_TRUE(fields->isVisible());
    // Looked up only after the click, once the section is open and its fields are visible.
    QQuickItem* first = in("email_section", "inputFieldText");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hasActiveFocus()) << "the new address takes the focus after the frame";
    // The same button, now "cancel", from the keyboard.
    header->forceActiveFocus();
    m_view->press(Qt::Key_Space);
    EXPECT_FALSE(m_state->email()->editing()) << "cancel closes it";
}

TEST_F(AccountManageView, EnterInThePasswordSendsTheCodeAndTheCodeStepFollows)
{
    // The reply is due after 1 ms of test clock. Time stands still until elapse(1ms), so the
    // request is still pending during both Enter presses below.
    m_service.reply(kSendPath, Json{{"data", {{"status", "ok"}}}}, 1ms);
    m_view = std::make_unique<PageView>("AccountManagePage", m_state.get());
    EmailEditSection& email = *m_state->email();
    email.toggleEditing();
    email.newEmail()->edit(QStringLiteral("new@mail.example"));
    email.repeatEmail()->edit(QStringLiteral("new@mail.example"));
    // Lets the view take in the opened section and the two addresses before its password field is
    // looked up and focused.
    processPendingEvents();
    QQuickItem* password = in("email_section", "password_field");
    ASSERT_TRUE(password);
    password->forceActiveFocus();
    m_view->type(QStringLiteral("free-pass-1"));
    EXPECT_EQ(email.password(), QStringLiteral("free-pass-1"));
    m_view->press(Qt::Key_Return);
    m_view->press(Qt::Key_Return);
    EXPECT_EQ(m_service.requestsTo(kSendPath).size(), 1u) << "the second Enter comes while busy";
    elapse(1ms);
    ASSERT_TRUE(email.codeSent());
    QQuickItem* code = in("email_section", "verification_code_field");
    QQuickItem* resend = in("email_section", "code_resend_button");
    ASSERT_TRUE(code && resend);
    EXPECT_TRUE(code->isVisible());
    // The countdown has only just begun, so another code cannot be requested yet.
    EXPECT_FALSE(resend->isEnabled());
    EXPECT_TRUE(PageView::find(code, QStringLiteral("inputFieldText"))->hasActiveFocus());
    // Goes to whichever item has the focus, which the line above has shown to be the code field.
    m_view->type(QStringLiteral("12a34"));
    EXPECT_EQ(email.code(), QStringLiteral("1234")) << "digits only";
}

TEST_F(AccountManageView, ThePhoneFieldTakesFifteenCharactersAndEnterMovesToThePassword)
{
    m_view = std::make_unique<PageView>("AccountManagePage", m_state.get());
    click(in("phone_section", "section_header_button"));
    QQuickItem* field = in("phone_section", "inputFieldText");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasActiveFocus()) << "opening puts the focus on the number";
    EXPECT_EQ(field->property("maximumLength").toInt(), 15);
    m_view->type(QStringLiteral("13800138000"));
    // Only the eleven digits 13800138000 were typed. The 86 in front comes from the calling code
    // that the phone field already holds.
    EXPECT_EQ(m_state->phone()->phone()->number().fullNumberWithoutPlus(), std::optional<QString>("8613800138000"));
    m_view->press(Qt::Key_Return);
    EXPECT_TRUE(in("phone_section", "password_field")->hasActiveFocus());
}

TEST_F(AccountManageView, EnterOnTheFocusedConfirmButtonConfirmsOnce)
{
    // The reply is an hour away and this test never advances the clock, so the section stays busy
    // from the first key press to the end.
    m_service.reply(kResetPath, Json{{"data", {{"status", "ok"}}}}, 1h);
    m_view = std::make_unique<PageView>("AccountManagePage", m_state.get());
    PasswordResetSection& section = *m_state->passwordReset();
    section.toggleEditing();
    section.setPassword(QStringLiteral("new-pass-2"));
    processPendingEvents();
    QQuickItem* holder = in("password_section", "confirm_focus");
    ASSERT_TRUE(holder);
    holder->forceActiveFocus();
    m_view->press(Qt::Key_Return);
    EXPECT_TRUE(section.confirmBusy());
    // Key_Return is the main Enter key and Key_Enter the one on the keypad. Using one after the
    // other covers both, and the second must not send another request.
    m_view->press(Qt::Key_Enter);
    EXPECT_EQ(m_service.requestsTo(kResetPath).size(), 1u);
    EXPECT_EQ(m_service.requestsTo(kResetPath).front().body.value("new_password", ""), "new-pass-2");
}

} // namespace
} // namespace velmor::app::testing
