// The coupon entry: the page's state decides what it shows, and the user's actions go back
// to the page's callbacks; offscreen.
#include "app/foundation/time/clock.h"
#include "app/store/screens/coupon_entry_state.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Drives the coupon entry's view offscreen and checks it in both directions. A test builds a state
// with make(), shows it in a PageView, clicks or types, then reads the call log, the code
// controller and which named items are shown. The fixture's callbacks only log a word, so the
// expanded, rejected and accepted flags stay as they are until the test plays the page's part
// through setCouponState. Applying awaits this one-second task, so the entry stays busy until the
// virtual clock has advanced by a second.
QCoro::Task<void> validation()
{
    co_await delay(1s);
}

class CouponEntry : public VirtualTimeTest {
protected:
    // The flags come in the same order as in setCouponState: expanded, rejected, accepted. The
    // callbacks capture the fixture and the state gets a pointer to m_code, so the returned entry
    // must be gone before the fixture is; the tests keep it in a local.
    std::unique_ptr<CouponEntryState> make(bool expanded, bool rejected, bool accepted)
    {
        CouponEntryActions actions;
        actions.onApply = [this](std::optional<QString> currency) {
            // A currency is logged behind a colon, so "usd" would give "apply:usd" while no
            // currency gives plain "apply"; one string thus shows both the call and its argument.
            m_calls.push_back(currency ? QStringLiteral("apply:") + *currency : QStringLiteral("apply"));
            return validation();
        };
        actions.onToggle = [this] { m_calls.push_back(QStringLiteral("toggle")); };
        actions.onRemove = [this] { m_calls.push_back(QStringLiteral("remove")); };
        actions.onReset = [this] { m_calls.push_back(QStringLiteral("reset")); };
        return std::make_unique<CouponEntryState>(expanded, rejected, accepted, &m_code, std::move(actions), false);
    }

    CouponCodeController m_code;
    std::vector<QString> m_calls;
};

TEST_F(CouponEntry, CollapsedShowsOnlyTheLinkThatToggles)
{
    auto entry = make(false, false, false);
    PageView view("CouponEntry", entry.get(), "entryState");
    EXPECT_TRUE(view.shown(QStringLiteral("couponEntryLink")));
    EXPECT_FALSE(view.shown(QStringLiteral("couponEntryBox")));
    view.click(view.item(QStringLiteral("couponEntryLink")));
    EXPECT_EQ(m_calls, std::vector<QString>{QStringLiteral("toggle")});

    // The click above was only logged, so the entry is still collapsed here. The events must be
    // processed before visibility is read, so that the view has followed the new state.
    entry->setCouponState(true, false, false);
    processPendingEvents();
    EXPECT_FALSE(view.shown(QStringLiteral("couponEntryLink")));
    EXPECT_TRUE(view.shown(QStringLiteral("couponEntryBox")));
}

TEST_F(CouponEntry, ApplyValidatesTheTypedCodeAndWaitsForTheCheck)
{
    auto entry = make(true, false, false);
    PageView view("CouponEntry", entry.get(), "entryState");
    view.layOut();
    view.click(view.item(QStringLiteral("couponEntryField")));
    view.type(QStringLiteral("SPRING"));
    EXPECT_EQ(m_code.text(), QStringLiteral("SPRING"));
    EXPECT_TRUE(m_calls.empty()) << "typing without a rejected code resets nothing";
    EXPECT_TRUE(view.shown(QStringLiteral("couponEntryApply")));
    EXPECT_FALSE(view.shown(QStringLiteral("couponEntryRemove")));

    view.click(view.item(QStringLiteral("couponEntryApply")));
    EXPECT_EQ(m_calls, std::vector<QString>{QStringLiteral("apply")}) << "no currency: the page reads rmb";
    EXPECT_TRUE(entry->applying());
    EXPECT_FALSE(view.item(QStringLiteral("couponEntryApply"))->isEnabled());
    view.click(view.item(QStringLiteral("couponEntryApply")));
    EXPECT_EQ(m_calls.size(), 1u) << "the button waits for the check";
    // This is the whole delay of validation(), so the awaited check ends exactly here.
    m_clock.advance(1s);
    EXPECT_FALSE(entry->applying());

    // Submitting the field applies too.
    view.click(view.item(QStringLiteral("couponEntryField")));
    view.press(Qt::Key_Return);
    EXPECT_EQ(m_calls.size(), 2u);
    // Lets the second check finish before the view and the entry are destroyed.
    m_clock.advance(1s);
}

TEST_F(CouponEntry, TypingIntoARejectedCodeClearsTheErrorAtTheFirstKey)
{
    m_code.setText(QStringLiteral("BAD"));
    auto entry = make(true, true, false);
    PageView view("CouponEntry", entry.get(), "entryState");
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("couponEntryApply")));
    EXPECT_TRUE(view.shown(QStringLiteral("couponEntryRemove")));
    view.click(view.item(QStringLiteral("couponEntryField")));
    view.type(QStringLiteral("X"));
    // The key does both things: it reports the reset and still lands in the text, so BAD becomes
    // BADX. The rejected flag is still set, because the callback only logs.
    EXPECT_EQ(m_calls, std::vector<QString>{QStringLiteral("reset")});
    EXPECT_EQ(m_code.text(), QStringLiteral("BADX"));

    // The page clears the result: further keys reset nothing.
    entry->setCouponState(true, false, false);
    processPendingEvents();
    view.type(QStringLiteral("Y"));
    EXPECT_EQ(m_calls, std::vector<QString>{QStringLiteral("reset")});
    EXPECT_TRUE(view.shown(QStringLiteral("couponEntryApply")));
}

TEST_F(CouponEntry, AnAcceptedCodeIsReadOnlyAndCanOnlyBeRemoved)
{
    m_code.setText(QStringLiteral("SPRING"));
    auto entry = make(true, false, true);
    PageView view("CouponEntry", entry.get(), "entryState");
    view.layOut();
    QQuickItem* field = view.item(QStringLiteral("couponEntryField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->property("readOnly").toBool());
    view.click(field);
    view.type(QStringLiteral("X"));
    // The controller and the field's own text are compared separately, so a key that changed just
    // one of them would be noticed.
    EXPECT_EQ(m_code.text(), QStringLiteral("SPRING"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("SPRING"));
    EXPECT_TRUE(m_calls.empty());
    EXPECT_FALSE(view.shown(QStringLiteral("couponEntryApply")));

    view.click(view.item(QStringLiteral("couponEntryRemove")));
    EXPECT_EQ(m_calls, std::vector<QString>{QStringLiteral("remove")});
}

} // namespace
} // namespace velmor::app::testing
