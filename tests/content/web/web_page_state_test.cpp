// The in-app browser page's state over a web view that draws nothing: what it loads, what
// it refuses, what it hands to the system, and the bar's states.
#include "app/content/screens/web/web_page_state.h"
#include "app/shell/style/brand_style.h"
#include "tests/content/web/fake_web_view.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

namespace velmor::app {
namespace {

using engine::plugins::WebNavigationDecision;

// Where typed text that is no address is expected to go: the text is percent-encoded after "?q=",
// so "two words" loads this address plus "?q=two%20words".
const QString kPageSearch = QStringLiteral("http://127.0.0.1:47431/search");

// Plays the system's opener: it notes the address and reports success. The address comes by value
// so that the coroutine frame owns it, while the list comes by pointer and must outlive the task.
QCoro::Task<bool> recordOpening(QStringList* opened, QString address)
{
    opened->append(address);
    co_return true;
}

// The pages are locals of the tests, so they are gone before the provider, the host item and the
// list of openings they point into.
class WebPageStateTest : public ConfigTest {
protected:
    // Builds a page the way the tests need it: views come from the fake provider, openings land in
    // m_opened, and the view is already attached on return. The initial load has therefore
    // happened, or been refused, before the test's next line.
    std::unique_ptr<WebPageState> page(const QString& initUrl)
    {
        WebPageState::Dependencies dependencies;
        dependencies.provider = &m_views;
        dependencies.openExternal = [this](QString address) { return recordOpening(&m_opened, std::move(address)); };
        auto state = std::make_unique<WebPageState>(NavigationContext(), initUrl, std::move(dependencies));
        state->attachView(&m_host);
        return state;
    }

    VirtualClock m_clock;
    // Takes the clock by reference, so it has to stay below m_clock: it is destroyed first and
    // uninstalls a clock that still exists.
    ScopedClockOverride m_installed{m_clock};
    test::FakeWebViewProvider m_views;
    QQuickItem m_host;
    QStringList m_opened;
};

TEST_F(WebPageStateTest, TheInitialAddressIsLoadedExactlyOnlyForWebSchemes)
{
    struct Case {
        QString initUrl;
        bool loaded;
    } cases[] = {
        {QStringLiteral("https://example.com/a b"), true}, // exactly, the typing rules do not apply
        {QStringLiteral("http://127.0.0.1:47431/"), true},
        {QStringLiteral("about:blank"), true},
        {QStringLiteral("example.com"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("data:text/html,<script>x</script>"), false},
        {QStringLiteral("mailto:someone@example.com"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        const auto state = page(c.initUrl);
        // The view exists even for a refused address, so an empty load list below means that the
        // address was dropped and not that there was nothing to load into.
        ASSERT_TRUE(state->hasView()) << qPrintable(c.initUrl);
        EXPECT_EQ(m_views.log->loads, c.loaded ? QStringList{c.initUrl} : QStringList{}) << qPrintable(c.initUrl);
    }
    EXPECT_TRUE(m_opened.isEmpty()) << "an initial address is never handed to the system";
    EXPECT_EQ(m_views.lastHost, &m_host);
}

// The decision depends on the scheme, on who asks and on the frame. "javascript:" is refused when
// content asks and allowed otherwise, since the address bar loads such addresses itself. "mailto:"
// from the main frame is refused to the view but handed to the system; "tel:" from a subframe is
// refused and goes nowhere. The "FILE:" row shows that the case of the scheme does not matter.
TEST_F(WebPageStateTest, NavigationsFromContentToFilesAndScriptsAreRefused)
{
    const auto state = page(QStringLiteral("http://127.0.0.1:47431/"));
    struct Case {
        const char* url;
        bool fromContent;
        bool mainFrame;
        WebNavigationDecision decision;
        bool handedOver;
    } cases[] = {
        {"http://127.0.0.1:47431/second", true, true, WebNavigationDecision::Allow, false},
        {"https://example.com/", true, false, WebNavigationDecision::Allow, false},
        {"file:///etc/hostname", true, true, WebNavigationDecision::Refuse, false},
        {"FILE:///etc/hostname", true, false, WebNavigationDecision::Refuse, false},
        {"javascript:document.title='x'", true, true, WebNavigationDecision::Refuse, false},
        {"javascript:document.title='x'", false, true, WebNavigationDecision::Allow, false},
        {"data:text/html,hi", false, true, WebNavigationDecision::Allow, false},
        {"mailto:someone@example.com", true, true, WebNavigationDecision::Refuse, true},
        {"tel:+100", true, false, WebNavigationDecision::Refuse, false},
    };
    for (const auto& c : cases) {
        m_opened.clear();
        EXPECT_EQ(m_views.ask(QString::fromUtf8(c.url), c.fromContent, c.mainFrame), c.decision) << c.url;
        // The view gets its decision at once, while the handing over may still wait in the event
        // loop. Letting events run first also gives a wrong opening the chance to show in the rows
        // that expect none.
        processPendingEvents();
        EXPECT_EQ(m_opened, c.handedOver ? QStringList{QString::fromUtf8(c.url)} : QStringList{}) << c.url;
    }
}

// A typed text ends up in one of two places: loaded in the view or handed to the system.
// "name:8080" reads like a host and a port, yet the part before the colon counts as a scheme, so
// it is handed over.
TEST_F(WebPageStateTest, TheAddressBarLoadsHandsOverAndDropsTheFocus)
{
    const auto state = page(QString());
    struct Case {
        QString text;
        QString loaded;
        QString handedOver;
    } cases[] = {
        {QStringLiteral("example.com"), QStringLiteral("https://example.com"), QString()},
        {QStringLiteral("two words"), kPageSearch + QStringLiteral("?q=two%20words"), QString()},
        {QStringLiteral("javascript:void(0)"), QStringLiteral("javascript:void(0)"), QString()},
        {QStringLiteral("data:text/html,hi"), QStringLiteral("data:text/html,hi"), QString()},
        {QStringLiteral("mailto:someone@example.com"), QString(), QStringLiteral("mailto:someone@example.com")},
        {QStringLiteral("name:8080"), QString(), QStringLiteral("name:8080")},
    };
    for (const auto& c : cases) {
        m_views.log->loads.clear();
        m_opened.clear();
        // Set again in each pass, otherwise the check that loading drops the focus would hold from
        // the second row on without loadAddress doing anything.
        state->setAddressFocused(true);
        state->loadAddress(c.text);
        processPendingEvents();
        EXPECT_EQ(m_views.log->loads, c.loaded.isEmpty() ? QStringList{} : QStringList{c.loaded}) << qPrintable(c.text);
        EXPECT_EQ(m_opened, c.handedOver.isEmpty() ? QStringList{} : QStringList{c.handedOver}) << qPrintable(c.text);
        EXPECT_FALSE(state->addressFocused()) << qPrintable(c.text);
    }
}

// The page doesn't work out its history itself: the two flags change when the view reports, and
// goBack and goForward reach the view only while their flag is set.
TEST_F(WebPageStateTest, BackAndForwardFollowTheViewsReports)
{
    const auto state = page(QStringLiteral("http://127.0.0.1:47431/"));
    QSignalSpy changes(state.get(), &WebPageState::navigationChanged);
    state->goBack();
    state->goForward();
    EXPECT_EQ(m_views.log->backs + m_views.log->forwards, 0) << "nothing to go to yet";

    m_views.report(true, false);
    EXPECT_TRUE(state->canGoBack());
    EXPECT_FALSE(state->canGoForward());
    state->goBack();
    EXPECT_EQ(m_views.log->backs, 1);
    m_views.report(false, true);
    EXPECT_FALSE(state->canGoBack());
    EXPECT_TRUE(state->canGoForward());
    state->goForward();
    EXPECT_EQ(m_views.log->forwards, 1);
    m_views.report(false, true);
    // Three reports came in: (true, false), (false, true) and (false, true) again. The last one
    // equals the state already held, so two signals remain, and goBack and goForward add none of
    // their own.
    EXPECT_EQ(changes.count(), 2) << "a report that changes nothing is not announced";
    state->reload();
    EXPECT_EQ(m_views.log->reloads, 1);
}

TEST_F(WebPageStateTest, TheFieldAndTheDividerFollowTheFocus)
{
    const auto state = page(QString());
    EXPECT_EQ(state->dividerColor(), currentBrandStyle().dividerColor());
    state->setAddressFocused(true);
    EXPECT_EQ(state->dividerColor(), currentBrandStyle().accentColor());
    // Typed text is put in first so that clearing has something to remove; the page was opened
    // without an address.
    state->setAddress(QStringLiteral("typed"));
    state->clearAddress();
    EXPECT_EQ(state->address(), QString());
}

TEST_F(WebPageStateTest, TheViewIsMadeOnceAndGoesWithThePage)
{
    auto state = page(QStringLiteral("https://example.com/"));
    // The page helper has attached the view already, so this is the second call and must not make
    // another view.
    state->attachView(&m_host);
    EXPECT_EQ(m_views.created, 1);
    // Keeps hold of the log past the page, so that the end of the view can still be read after the
    // reset.
    const auto log = m_views.log;
    state.reset();
    EXPECT_TRUE(log->destroyed);
    // The view's late questions after the page went are refused.
    EXPECT_EQ(m_views.ask(QStringLiteral("https://example.com/next"), true), WebNavigationDecision::Refuse);

    // Without a web-view plugin the page has no view and loads nothing.
    WebPageState bare(NavigationContext(), QStringLiteral("https://example.com/"), WebPageState::Dependencies{});
    // Empty dependencies carry no provider, so attaching has to do nothing instead of calling
    // through a null pointer.
    bare.attachView(&m_host);
    EXPECT_FALSE(bare.hasView());
}

} // namespace
} // namespace velmor::app
