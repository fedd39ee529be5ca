// The home screen's view offscreen, bound to a real home page state: the connect button,
// found by its objectName, runs the connect flow; the ring, the label and the
// remaining-time card show the state's values.
#include "app/account/screens/remaining_time_view_state.h"
#include "app/store/screens/store_screens_install.h"
#include "app/content/screens/ads/ad_overlay.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_seams.h"
#include "app/connection/screens/location_card_state.h"
#include "app/shell/style/brand_style.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

QCoro::Task<std::optional<QString>> noAsset(QString)
{
    co_return std::nullopt;
}

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

class HomeView : public AccountTest {
protected:
    HomeView()
    {
        h.start();
        AccountReply reply;
        User user = reply.session();
        user.oid.reset();
        user.endTime = DateTime::fromMillisecondsSinceEpoch(clock().nowMs() + 5 * 3600 * 1000, true);
        h.model().setSession(user);
        h.drain();

        HomePageState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.connection = h.m_connection;
        dependencies.preferences = h.m_preferences;
        dependencies.analytics = [this] { return m_service; };
        dependencies.hostAnswered = [] { return true; };
        dependencies.resolveAsset = noAsset;
        GuestModeFlow::Dependencies guest;
        guest.userModel = &h.model();
        dependencies.guest = guest;
        dependencies.makeRemainingTime = [this](NavigationContext) {
            RemainingTimeViewState::Dependencies card;
            card.userModel = &h.model();
            card.connection = h.m_connection;
            card.hostAnswered = [] { return true; };
            return std::make_unique<RemainingTimeViewState>(std::move(card));
        };
        dependencies.makeLocationCard = [this](NavigationContext context) {
            LocationCardState::Dependencies card;
            card.userModel = &h.model();
            return std::make_unique<LocationCardState>(std::move(context), std::move(card));
        };
        m_state = std::make_unique<HomePageState>(NavigationContext(), std::move(dependencies));
        // The views of the rooms above, handed in as the app's start-up hands them in.
        installHomeAdView();
        installHomeCards();

        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                width: 420; height: 720; visible: true
                HomePage { objectName: "page"; anchors.fill: parent }
            }
        )",
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        item(QStringLiteral("page"))->setProperty("pageState", QVariant::fromValue(static_cast<QObject*>(m_state.get())));
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            ADD_FAILURE() << "the window was not exposed";
        processPendingEvents();
    }

    ~HomeView() override
    {
        m_window.reset();
        m_state.reset();
        h.drain();
    }

    [[nodiscard]] QQuickItem* item(const QString& name) const
    {
        return m_window ? findItem(m_window->contentItem(), name) : nullptr;
    }

    void clickOn(const QString& name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        processPendingEvents();
    }

    std::shared_ptr<RecordingAnalytics> m_recorded = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<AnalyticsService> m_service = std::make_shared<AnalyticsService>(m_recorded);
    std::unique_ptr<HomePageState> m_state;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

TEST_F(HomeView, TheConnectButtonRunsTheFlowAndTheViewShowsTheState)
{
    ASSERT_NE(m_window, nullptr);
    QQuickItem* ring = item(QStringLiteral("connect_ring"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->property("dashCount").toInt(), 12);
    EXPECT_FALSE(ring->property("turning").toBool());
    QQuickItem* label = item(QStringLiteral("status_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), m_state->statusLabel());
    EXPECT_FALSE(item(QStringLiteral("login_entry"))->isVisible()) << "signed in: no login entry";

    // The card shows the last day's countdown.
    QQuickItem* value = item(QStringLiteral("remainingTimeValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->property("text").toString(), QStringLiteral("5:00:00"));

    // No location selected: the click runs the flow, which ends refused.
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    m_clock.advance(101ms);
    clickOn(QStringLiteral("connect_button"));
    h.drain();
    EXPECT_EQ(m_recorded->count("connection_click"), 1u);
    EXPECT_EQ(m_recorded->count("connection_cancel"), 1u);
    EXPECT_FALSE(m_state->busy());
    EXPECT_EQ(m_state->statusWord(), QStringLiteral("disconnected"));

    // The tunnel coming up shows in the ring.
    h.bringTunnelUp();
    emit h.connection().changed();
    processPendingEvents();
    EXPECT_EQ(m_state->statusWord(), QStringLiteral("connected"));
    EXPECT_EQ(ring->property("dashCount").toInt(), 30);
}

// In both looks the app bar leads with the menu button, drawn with the menu icon inside the
// window and beside the login entry, and a tap reaches it (it opens the app menu): the second
// look's bar lists no other way there.
TEST_F(HomeView, BothLooksMenuButtonShowsTheMenuIconAndOpensTheAppMenu)
{
    h.model().setSession(std::nullopt);
    h.drain();
    emit m_state->accountChanged();
    processPendingEvents();
    for (const char* appId : {"zorvane", "brello"}) {
        SCOPED_TRACE(appId);
        setBrandAppIdReader([id = QString::fromLatin1(appId)] { return id; });
        refreshBrandStyle();
        processPendingEvents();
        ASSERT_EQ(m_state->zorvaneLook(), std::string(appId) == "zorvane");
        QQuickItem* button = item(QStringLiteral("menu"));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        const QRectF place = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_TRUE(QRectF(0, 0, 420, 720).contains(place)) << place.x() << "," << place.y();
        EXPECT_GT(place.width(), 20);
        QQuickItem* icon = findItem(button, QStringLiteral("materialIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->property("text").toString(), QStringLiteral("menu"));
        QQuickItem* login = item(QStringLiteral("login_entry"));
        ASSERT_NE(login, nullptr);
        ASSERT_TRUE(login->isVisible()) << "signed out: the login entry shows";
        EXPECT_GE(login->mapRectToScene(QRectF(0, 0, login->width(), login->height())).left(), place.right());

        QSignalSpy clicked(button, SIGNAL(clicked()));
        clickOn(QStringLiteral("menu"));
        EXPECT_EQ(clicked.count(), 1);
    }
    resetBrandStyleForTesting();
}

// In the default look's narrow card a long remaining time ("26311+ days") stays inside its
// box, beside the timer icon, not over it.
TEST_F(HomeView, ALongRemainingTimeFitsBesideTheTimerIcon)
{
    setBrandAppIdReader([] { return QStringLiteral("zorvane"); });
    refreshBrandStyle();
    User user = AccountReply{}.session();
    user.oid.reset();
    user.endTime = DateTime::fromMillisecondsSinceEpoch(clock().nowMs() + 26311LL * 24 * 3600 * 1000 + 60'000, true);
    h.model().setSession(user);
    h.drain();
    emit h.model().changed();
    processPendingEvents();
    QQuickItem* value = item(QStringLiteral("remainingTimeValue"));
    QQuickItem* icon = item(QStringLiteral("remainingTimeIcon"));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(value->isVisible());
    // Without tables the text is its key ("days_display"), longer still than the days.
    EXPECT_FALSE(value->property("text").toString().isEmpty());
    const double textLeft = value->mapToScene(QPointF((value->width() - value->property("contentWidth").toDouble()) / 2, 0)).x();
    const double iconRight = icon->mapToScene(QPointF(icon->width(), 0)).x();
    EXPECT_LE(value->property("contentWidth").toDouble(), value->width() + 0.5);
    EXPECT_GE(textLeft, iconRight) << "the text starts over the icon";
    resetBrandStyleForTesting();
}

// The Brello look's search box leads with the web mark: the magnifier is its search
// button's alone.
TEST_F(HomeView, TheSearchBoxDrawsOneMagnifier)
{
    ASSERT_NE(m_window, nullptr);
    ASSERT_FALSE(m_state->zorvaneLook());
    QQuickItem* box = item(QStringLiteral("home_search_box"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    QStringList icons;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        if (!at->isVisible())
            return;
        // A Material icon: the icon text that carries its code point and its mirroring.
        if (at->property("codePoint").isValid() && at->property("mirrorInRtl").isValid())
            icons << at->property("name").toString();
        for (QQuickItem* child : at->childItems())
            collect(child);
    };
    collect(box);
    icons.sort();
    EXPECT_EQ(icons, (QStringList{QStringLiteral("public"), QStringLiteral("search")}));
}

// A footer ad pinned to the bottom stands on a black band as high as the ad, cut at the
// limit: a short text ad leaves no black above the bar, one with nothing to show no band at
// all; the content's spacer follows the band.
TEST_F(HomeView, APinnedFooterAdsBandIsAsHighAsTheAd)
{
    ASSERT_NE(m_window, nullptr);
    struct Case {
        const char* body;
        bool shows;
    };
    for (const Case& c : {Case{"<p>Faster nodes this week.</p>", true}, Case{"", false}}) {
        SCOPED_TRACE(c.body);
        homeSeams().pickPlacementAd = [&c](const QString&) {
            return std::optional<Json>(
                Json{{"field_type", "text"}, {"field_behavior", Json::array({"anchor"})}, {"body", c.body}});
        };
        m_state->rebuildFooter();
        processPendingEvents();
        ASSERT_TRUE(m_state->footerAnchored());
        QQuickItem* band = item(QStringLiteral("footer_anchored"));
        ASSERT_NE(band, nullptr);
        QQuickItem* ad = findItem(band, QStringLiteral("footer_ad"));
        ASSERT_NE(ad, nullptr);
        QQuickItem* spacer = item(QStringLiteral("footer_spacer"));
        ASSERT_NE(spacer, nullptr);
        // The band's height is measured after its frame, and the content lays out again.
        ASSERT_TRUE(processEventsUntil(
            [&] { return m_state->footerHeight() == band->height() && spacer->height() == band->height(); }));
        if (c.shows) {
            EXPECT_GT(ad->implicitHeight(), 0.0);
            EXPECT_LT(ad->implicitHeight(), m_state->footerLimit()) << "the ad is shorter than the limit";
            EXPECT_DOUBLE_EQ(band->height(), ad->implicitHeight());
        } else {
            EXPECT_DOUBLE_EQ(band->height(), 0.0);
        }
    }
    resetHomeSeams();
}

} // namespace
// A footer ad that moves between the pinned band and the inline place is let go by the place
// it leaves: the new pick reaches only the ad a place still holds, and no view warns.
TEST_F(HomeView, AFooterAdMovingBetweenItsPlacesLeavesNoWarning)
{
    ASSERT_NE(m_window, nullptr);
    QList<QQmlError> warnings;
    QObject::connect(&m_engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& some) { warnings += some; });
    for (const char* behavior : {"anchor", "dialog_float", "anchor"}) {
        SCOPED_TRACE(behavior);
        homeSeams().pickPlacementAd = [behavior](const QString&) {
            return std::optional<Json>(
                Json{{"field_type", "text"}, {"field_behavior", Json::array({behavior})}, {"body", "<p>Faster nodes.</p>"}});
        };
        m_state->rebuildFooter();
        processPendingEvents();
        const bool pinned = std::string(behavior) == "anchor";
        ASSERT_EQ(m_state->footerAnchored(), pinned);
        QQuickItem* place = item(pinned ? QStringLiteral("footer_anchored") : QStringLiteral("footer_spacer"));
        ASSERT_NE(place, nullptr);
        EXPECT_NE(findItem(place, QStringLiteral("footer_ad")), nullptr);
    }
    EXPECT_TRUE(warnings.isEmpty()) << (warnings.isEmpty() ? std::string() : warnings.first().toString().toStdString());
    resetHomeSeams();
}

} // namespace velmor::app::testing
