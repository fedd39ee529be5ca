// The ad views' states on virtual time: the display countdown of inline and overlay ads,
// the auto-dismiss countdown and the close control, closing by hand, taps, the display
// event, a new ad in a living view, the language and audience checks, and the counters.
#include "tests/content/ads_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Adds what the view tests share: inline views whose end can be counted, and the expected
// countdown texts.
class AdViewTest : public AdsTest {
protected:
    // An inline view of the placement's ad, counting its done calls.
    std::unique_ptr<AdViewState> inlineView(const AdRecordPtr& ad, const QString& placement = QStringLiteral("home_footer"))
    {
        // The empty weak pointer means that no overlay entry belongs to this view, so its end is
        // reported through the callback alone. The callback holds the fixture's `this`, so a view
        // must not outlive the test.
        return std::make_unique<AdViewState>(PlacementAd{placement, ad}, std::weak_ptr<OverlayEntry>(), [this] { ++m_done; });
    }
    // Builds the expected text through the same language model the views use, so the checks follow
    // the countdown's value and do not depend on the wording.
    QString counted(const char* key, int value) const
    {
        TranslateOptions options;
        options.args = {{QStringLiteral("time"), QString::number(value)}};
        return m_locale->translate(QString::fromLatin1(key), options);
    }
    // Counts the callbacks of all inline views in a test, so a loop has to set it back itself.
    int m_done = 0;
};

TEST_F(AdViewTest, AnInlineAdRunsItsDisplayTimeInMultiplierSecondsThenEndsOnce)
{
    // The run is the multiplier times the display time, each raised to at least 1; a missing or
    // unreadable multiplier is 60. So "2" and "3" give 6 s, "-4" and "3" give 1 x 3 = 3 s, and a
    // time of "0" under the default gives 60 x 1 = 60 s.
    const struct {
        Json multiplier;
        const char* displayTime;
        std::chrono::seconds runs;
    } cases[] = {{Json(), "0", 60s}, {"abc", "0", 60s}, {"0", "0", 1s}, {"-4", "3", 3s}, {"2", "3", 6s}, {"1", "-2", 1s}};
    for (const auto& c : cases) {
        AdStore::instance().resetForTesting();
        setConfig(c.multiplier.is_null() ? Json::object() : Json{{"ads_banner_time_multiplier", c.multiplier}});
        const AdRecordPtr ad = addAd(QStringLiteral("home_footer"), Json{{"title", "t"}, {"field_display_time", c.displayTime}});
        m_done = 0;
        const auto view = inlineView(ad);
        EXPECT_TRUE(isAdShowing(QStringLiteral("home_footer")));
        // Stops one second short to show that the ad is still running; the next second must end
        // it. For the 1 s cases this advances by nothing.
        m_clock.advance(c.runs - 1s);
        EXPECT_EQ(m_done, 0) << c.multiplier.dump();
        EXPECT_FALSE(view->closed());
        m_clock.advance(1s);
        EXPECT_EQ(m_done, 1) << c.multiplier.dump();
        EXPECT_TRUE(view->closed());
        EXPECT_FALSE(isAdShowing(QStringLiteral("home_footer")));
        m_clock.advance(10min);
        EXPECT_EQ(m_done, 1) << "called back once";
        // The end gives back the open count but not the shown count, which the rotation goes on
        // from.
        EXPECT_EQ(AdStore::instance().shown(QStringLiteral("home_footer")), 1);
    }
}

TEST_F(AdViewTest, AnOverlayAdWithoutDisplayTimeShowsTheCloseIconAtOnce)
{
    // In an overlay a missing display time stays 0 and is not raised to 1 as it is inline, so the
    // ad can be closed from the start. Without a behaviour field it is presented as a dialog.
    const AdRecordPtr ad = addAd(QStringLiteral("connect"), Json{{"title", "t"}});
    insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
    AdViewState* view = topOverlayAd();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->closeIcon());
    EXPECT_EQ(view->closeText(), QString());
    EXPECT_EQ(view->presentationName(), QStringLiteral("dialog"));
}

TEST_F(AdViewTest, TheCloseControlCountsTheDismissTimeAndTheAdClosesItselfAtZero)
{
    // Both countdowns start together: the display time ends after 5 s, when the dismiss count
    // stands at 5, and the ad closes itself after 10 s.
    const AdRecordPtr ad =
        addAd(QStringLiteral("launch"), Json{{"title", "t"}, {"field_display_time", "5"}, {"field_auto_dismiss_time", "10"}});
    insertOverlayAd(PlacementAd{QStringLiteral("launch"), ad});
    AdViewState* view = topOverlayAd();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(AdViewState::openOverlayAdCount(), 1);
    for (int left = 10; left >= 1; --left) {
        // Checked before `view` is used, because the pointer is good only while the ad is on the
        // overlay.
        ASSERT_EQ(topOverlayAd(), view);
        EXPECT_EQ(view->closeText(), counted("ads_dismiss_time", left)) << left;
        // The icon appears when the five display seconds have passed, that is from 10 - 5 = 5
        // downwards.
        EXPECT_EQ(view->closeIcon(), left <= 5) << left;
        // The user cannot close it while display seconds are left.
        if (left > 5) {
            view->dismiss();
            EXPECT_EQ(topOverlayAd(), view);
        }
        // The advance at 1 takes the count to zero and closes the ad, so `view` must not be
        // touched after the loop.
        m_clock.advance(1s);
    }
    EXPECT_TRUE(rootOverlay().entries().empty());
    EXPECT_FALSE(isAdShowing(QStringLiteral("launch")));
    EXPECT_EQ(AdViewState::openOverlayAdCount(), 0);
    settle();
    const auto dismissed = eventsNamed("ad_dismiss");
    ASSERT_EQ(dismissed.size(), 1u);
    // The logged duration is the dismiss time still left, not the time shown, so an ad that closes
    // itself logs 0.
    EXPECT_EQ(number(dismissed[0], "duration"), 0);
    EXPECT_EQ(dismissed[0].text("region"), "launch");
}

TEST_F(AdViewTest, TheDisplayCountShowsWhileNoDismissCountRuns)
{
    // With a dismiss time as well, as in the test before, the control shows that count instead.
    // Here the display count is the only one to show, and the text is empty once it ends.
    const AdRecordPtr ad = addAd(QStringLiteral("connect"), Json{{"title", "t"}, {"field_display_time", "2"}});
    insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
    AdViewState* view = topOverlayAd();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->closeText(), counted("ads_display_time", 2));
    EXPECT_FALSE(view->closeIcon());
    m_clock.advance(1s);
    EXPECT_EQ(view->closeText(), counted("ads_display_time", 1));
    m_clock.advance(1s);
    EXPECT_EQ(view->closeText(), QString());
    EXPECT_TRUE(view->closeIcon());
    m_clock.advance(1h);
    EXPECT_EQ(topOverlayAd(), view) << "an overlay without auto-dismiss stays";
}

TEST_F(AdViewTest, ClosingByHandLogsTheDismissSecondsLeft)
{
    const AdRecordPtr ad =
        addAd(QStringLiteral("signup"), Json{{"title", "t"}, {"field_display_time", "2"}, {"field_auto_dismiss_time", "10"}});
    insertOverlayAd(PlacementAd{QStringLiteral("signup"), ad});
    AdViewState* view = topOverlayAd();
    ASSERT_NE(view, nullptr);
    // Seven seconds are past the display time of 2, so closing is allowed, and 10 - 7 leaves 3 on
    // the dismiss count.
    m_clock.advance(7s);
    ASSERT_EQ(view->autoDismissSecondsLeft(), 3);
    view->dismiss();
    EXPECT_TRUE(rootOverlay().entries().empty());
    EXPECT_FALSE(isAdShowing(QStringLiteral("signup")));
    settle();
    const auto dismissed = eventsNamed("ad_dismiss");
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(number(dismissed[0], "duration"), 3);
    // Goes well past the three seconds that were left, so a countdown still running would log a
    // second dismissal.
    m_clock.advance(10s);
    settle();
    EXPECT_EQ(eventsNamed("ad_dismiss").size(), 1u) << "the stopped countdown does nothing more";
}

TEST_F(AdViewTest, ATapInTheFirst300MsDoesNothingALaterOneIsLogged)
{
    const AdRecordPtr ad = addAd(QStringLiteral("connect"), Json{{"title", "no link"}});
    insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
    AdViewState* view = topOverlayAd();
    ASSERT_NE(view, nullptr);
    // Together with the 1 ms step below this pins the limit: 299 ms is too early, exactly 300 ms
    // counts.
    m_clock.advance(299ms);
    view->onAdTap();
    settle();
    EXPECT_TRUE(eventsNamed("ad_click_custom").empty());
    m_clock.advance(1ms);
    view->onAdTap();
    settle();
    const auto clicks = eventsNamed("ad_click_custom");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].text("title"), "no link");
    EXPECT_EQ(clicks[0].text("region"), "connect");
    // The click is logged even without a link, but no launch is.
    EXPECT_TRUE(eventsNamed("launch_url_ad").empty());
    EXPECT_EQ(topOverlayAd(), view) << "a tap does not close the ad";
}

TEST_F(AdViewTest, TheDisplayIsLoggedOncePerTitleAndASameAdIsKeptWhileItCountsDown)
{
    const AdRecordPtr first = addAd(QStringLiteral("home_footer"), Json{{"title", "one"}, {"field_display_time", "1"}});
    const AdRecordPtr second = addAd(QStringLiteral("home_footer"), Json{{"title", "two"}, {"field_display_time", "1"}});
    const auto view = inlineView(first);
    // A separate object with equal contents: the view has to compare the fields, not the pointers.
    // The clock has not moved, so the first ad is still counting down.
    const Json copy = *first;
    view->setAd(PlacementAd{QStringLiteral("home_footer"), std::make_shared<Json>(copy)});
    EXPECT_EQ(AdStore::instance().shown(QStringLiteral("home_footer")), 1) << "the same ad goes on";
    // Another title makes another ad: the old one's open count goes back before the new one is
    // recorded, so shown rises to 2 while open stays at 1.
    view->setAd(PlacementAd{QStringLiteral("home_footer"), second});
    EXPECT_EQ(AdStore::instance().shown(QStringLiteral("home_footer")), 2);
    EXPECT_EQ(AdStore::instance().open(QStringLiteral("home_footer")), 1) << "the old ad's count was given back";
    EXPECT_EQ(view->title(), QStringLiteral("two"));
    // The first title comes back in the same view. Its display was logged already, so two events
    // remain and not three.
    view->setAd(PlacementAd{QStringLiteral("home_footer"), first});
    settle();
    const auto displays = eventsNamed("ad_display");
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].text("title"), "one");
    EXPECT_EQ(displays[1].text("title"), "two");
}

TEST_F(AdViewTest, AnImageAdWithoutItsImageBecomesATextAdInTheSharedRecord)
{
    const AdRecordPtr ad = addAd(QStringLiteral("home_footer"), Json{{"title", "t"}, {"field_type", "image"}, {"body", "<p>b</p>"}});
    // Creating the view already changes the type, and it does so in the record that the store
    // shares, which is why a later pick sees a text ad.
    const auto view = inlineView(ad);
    EXPECT_EQ(view->mediaKind(), QStringLiteral("text"));
    EXPECT_TRUE(view->showText());
    // The view above still holds the placement open, so an unforced pick would return nothing.
    const auto picked = pickPlacementAd(QStringLiteral("home_footer"), true);
    ASSERT_TRUE(picked);
    EXPECT_EQ(adType(*picked->record), QStringLiteral("text"));
}

TEST_F(AdViewTest, AFailedImageShowsTheBodyAndWithoutABodyNothing)
{
    // The body decides what replaces the failed picture: the first case shows its text, while the
    // empty body leaves nothing to show.
    for (const char* body : {"<p>instead</p>", ""}) {
        const AdRecordPtr ad = addAd(QStringLiteral("home_footer"),
                                     Json{{"title", body}, {"field_type", "image"}, {"field_remote_media", "https://cdn.example/x.png"},
                                          {"body", body}});
        const auto view = inlineView(ad);
        EXPECT_FALSE(view->showText());
        // The failure is reported by hand; until then the picture takes precedence and the text
        // stays hidden.
        view->imageFailed();
        EXPECT_EQ(view->showText(), std::string(body).size() > 0) << body;
    }
}

TEST_F(AdViewTest, ALanguageSwitchFreesThePlacementWithoutEndingTheView)
{
    const AdRecordPtr ad = addAd(QStringLiteral("home_footer"), Json{{"title", "t"}});
    const auto view = inlineView(ad);
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    // Setting the language alone is not enough here; the view reacts when the model tells its
    // listeners.
    m_locale->notifyListeners();
    EXPECT_FALSE(isAdShowing(QStringLiteral("home_footer")));
    EXPECT_TRUE(view->closed());
    // The countdown runs on although the view is closed, and it is the callback at its end that is
    // dropped.
    EXPECT_TRUE(view->displayCountdownRunning());
    settle();
    EXPECT_EQ(m_done, 0);
    // Two minutes outlast the 60 s that an inline ad without a display time runs by default.
    m_clock.advance(2min);
    EXPECT_EQ(m_done, 0) << "its display end no longer calls back";
    EXPECT_EQ(AdStore::instance().open(QStringLiteral("home_footer")), 0);
}

TEST_F(AdViewTest, AUserWhoBecomesAnAdminEndsAnAdThatExcludesAdmins)
{
    // The user turns into an admin with vip access. As vip is in the list, it is the exclusion of
    // admins that takes the ad away.
    const AdRecordPtr ad = addAd(QStringLiteral("home_footer"),
                                 Json{{"title", "t"}, {"field_target", "anonymous|guest|new|free|free_purchased|vip|admin_exclude"}});
    const auto view = inlineView(ad);
    ASSERT_FALSE(view->closed());
    const Json reply{{"status", "ok"},
                     {"token", {{"token", "tok"}, {"id", 1}}},
                     {"user", {{"uid", "1001"}, {"name", "amy"}, {"roles", "admin"}, {"access", {{"type", "vip"}}}}}};
    m_user->setSession(User::fromResponse(reply));
    m_user->notifyListeners();
    ASSERT_TRUE(m_user->hasRole(QStringLiteral("admin")));
    // The placement is freed and the countdown stopped at once, but the callback waits for
    // `settle`, so the owner is not called back in the middle of the notification.
    EXPECT_TRUE(view->closed());
    EXPECT_FALSE(isAdShowing(QStringLiteral("home_footer")));
    EXPECT_FALSE(view->displayCountdownRunning());
    EXPECT_EQ(m_done, 0) << "after the current frame";
    settle();
    EXPECT_EQ(m_done, 1);
}

TEST_F(AdViewTest, TheEndOfAViewGivesItsCountBackOnceAndTellsTheScreens)
{
    const AdRecordPtr ad = addAd(QStringLiteral("connect"), Json{{"title", "t"}});
    {
        // The view is destroyed at the end of this block without being dismissed, so its
        // destruction has to give the open count back.
        const auto view = inlineView(ad, QStringLiteral("connect"));
        EXPECT_EQ(AdStore::instance().open(QStringLiteral("connect")), 1);
    }
    EXPECT_EQ(AdStore::instance().open(QStringLiteral("connect")), 0);
    // An overlay's end asks the screens to redraw (the language model's listeners).
    insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
    // A second showing raises the open count to 2. Clearing the overlay must leave 1; a count
    // simply set to 0 would be caught here.
    AdStore::instance().recordShown(QStringLiteral("connect"));
    int redraws = 0;
    // Connected after the ad is inserted, so opening it does not add to the number.
    QObject::connect(m_locale.get(), &LocaleModel::changed, [&redraws] { ++redraws; });
    rootOverlay().clear();
    EXPECT_EQ(AdStore::instance().open(QStringLiteral("connect")), 1) << "only its own count went back";
    EXPECT_EQ(AdViewState::openOverlayAdCount(), 0);
    // The redraw request is put off while the overlay is being cleared and arrives once, after
    // `settle`.
    EXPECT_EQ(redraws, 0);
    settle();
    EXPECT_EQ(redraws, 1);
}

} // namespace
} // namespace velmor::app::testing
