// The check-in card on virtual time over the account model and a scripted service: what it
// shows for the counters, its two styles, and a tap through each outcome (signed out, the
// switch off, a success, each kind of refusal) with the dialog, the progress and the events.
#include "app/account/model/account_error.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/iso8601.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/button_styles.h"
#include "app/store/model/check_in.h"
#include "app/store/screens/check_in_card_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/virtual_time_test.h"

#include <QMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

const QString kCheckIn = QString::fromLatin1(kCheckInPath);

// Takes the user's and the device's count separately, because the larger one reaches the card: (1,
// 3, 5) shows "3 of 5", and (2, 1, 5) gives a count of 2.
Json checkInCounts(qint64 user, qint64 device, qint64 limit)
{
    return Json{{"current_user_checkin_count", user}, {"current_device_checkin_count", device},
                {"total_checkin_limit", limit}};
}

// Runs the card state on the real account model, with the harness answering its requests, and
// records dialogs, progress, events and prompts in lists instead of showing them. The fakes look
// into m_texts and m_remote at the moment of the call, so a test may change either while a card is
// open.
class CheckInCardTest : public VirtualTimeTest {
protected:
    CheckInCardTest()
    {
        h.start();
        // The brand style is process-wide, so it is pinned here; otherwise colours and shapes
        // would depend on what ran before.
        setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        // checkin_count_status and the daily_ texts are left out on purpose. Without them the
        // fallbacks show, such as a plain "2/5", until a test adds them.
        m_texts = {
            {"check_in", "Check in"},
            {"checkin_success_title", "Done"},
            {"checkin_success_msg", "Reward received"},
            {"checkin_success_with_count_msg", "{{checkedInCount}} of {{checkInLimit}}"},
            {"checkin_failed_title", "Failed"},
            {"checkin_not_needed_title", "Not needed"},
            {"checkin_not_needed_msg", "Your plan has none"},
            {"checked_in_title", "Checked in"},
            {"checked_in_msg", "Used {{checkedInCount}}/{{checkInLimit}}, next [{{next_available_checkin_time}}]"},
            {"checkin_off_title", "Paused"},
            {"checkin_off_msg", "Check-in is off"},
        };
        // The switch starts as on, so a tap reaches the service unless a test turns it off.
        m_remote = {{"checkin_status", "on"}};
    }
    ~CheckInCardTest() override { refreshBrandStyle(); }

    void signIn(std::optional<qint64> count, std::optional<qint64> limit)
    {
        // A fresh session: an installed one would carry its counters over.
        h.model().setSession(std::nullopt);
        User session = AccountReply{}.session();
        session.checkedInCount = count;
        session.checkInLimit = limit;
        h.model().setSession(session);
        // Lets whatever the new session set off finish before a card is opened on it.
        h.drain();
    }

    std::unique_ptr<CheckInCardState> open()
    {
        CheckInCardState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.translate = [this](const QStringList& keys, const PlaceholderValues& args,
                                const std::optional<QString>& defaultText) {
            // The first key with a text wins and has its placeholders filled. If none is known the
            // default text is used, and failing that the last key in brackets, which makes a
            // missing text stand out in a failed check.
            for (const QString& key : keys) {
                if (m_texts.contains(key))
                    return LocaleModel::fillPlaceholders(m_texts.value(key), args);
            }
            return defaultText.value_or(QStringLiteral("[") + keys.back() + QStringLiteral("]"));
        };
        deps.loadRemoteConfig = [this] {
            ++m_configLoads;
            // While this delay runs, the tap is held at the configuration load, which gives a test
            // the time to tap again.
            return delay(m_configDelay);
        };
        deps.remoteValue = [this](const QString& key) -> std::optional<QString> {
            // Absent and empty are kept apart: a key that is not there gives nullopt, while a key
            // set to "" gives an empty text.
            if (!m_remote.contains(key))
                return std::nullopt;
            return m_remote.value(key);
        };
        deps.requireAccount = [this] { ++m_accountPrompts; };
        deps.showProgress = [this] { m_progress << QStringLiteral("show"); };
        deps.dismissProgress = [this] { m_progress << QStringLiteral("dismiss"); };
        deps.showDialog = [this](MessageDialogOptions options) {
            // The options are recorded and the dialog is answered at once with m_answer, as though
            // the user had already chosen, so a tap runs to its end within one drain.
            m_dialogs.push_back(std::move(options));
            return answer(m_answer);
        };
        deps.followResult = [this](const RouteValue& value) { m_followed.push_back(value); };
        deps.logEvent = [this](QString name, Json parameters) { m_events.push_back({name, std::move(parameters)}); };
        return std::make_unique<CheckInCardState>(std::move(deps));
    }

    // The value is taken by copy, so the coroutine owns it and holds no reference to m_answer,
    // which a test may replace.
    static QCoro::Task<RouteValue> answer(RouteValue value) { co_return value; }

    // Taps the card and lets the check-in finish.
    void tap(CheckInCardState& card)
    {
        card.onTap();
        h.drain();
    }

    // Wraps a refusal's keys in the reply envelope and marks it as failed, so a case lists just
    // what sets it apart.
    void replyRefusal(Json data)
    {
        data["status"] = "fail";
        h.m_service.reply(kCheckIn, Json{{"data", std::move(data)}});
    }

    AccountHarness h{m_clock};
    QMap<QString, QString> m_texts;
    QMap<QString, QString> m_remote;
    std::chrono::milliseconds m_configDelay{0};
    int m_configLoads = 0;
    int m_accountPrompts = 0;
    QStringList m_progress;
    std::vector<MessageDialogOptions> m_dialogs;
    RouteValue m_answer;
    std::vector<RouteValue> m_followed;
    std::vector<std::pair<QString, Json>> m_events;
};

TEST_F(CheckInCardTest, TheCardShowsTheCountersAndTurnsToTheCheckedInStyle)
{
    const struct {
        const char* name;
        bool signedIn;
        // Counters are 64 bits wide: 4294967297 is 2^32 + 1 and would come out as 1 if it were cut
        // to 32 bits anywhere on the way.
        std::optional<qint64> count;
        std::optional<qint64> limit;
        std::optional<const char*> statusText;
        const char* statusLine;
        bool checkedIn;
    } cases[] = {
        {"signed out", false, std::nullopt, std::nullopt, std::nullopt, "", false},
        {"unknown counters", true, std::nullopt, std::nullopt, std::nullopt, "", false},
        {"none yet", true, 0, 5, std::nullopt, "", false},
        {"no limit known", true, 2, std::nullopt, std::nullopt, "", true},
        {"two of five, untranslated", true, 2, 5, std::nullopt, "2/5", true},
        {"two of five, translated", true, 2, 5, "{{checkedin_count}} of {{checkin_limit}} used", "2 of 5 used", true},
        // Counters past 32 bits show as the service sent them.
        {"a limit past 32 bits", true, 1, 5000000000, std::nullopt, "1/5000000000", true},
        {"a count past 32 bits", true, 4294967297, 5000000000, std::nullopt, "4294967297/5000000000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // m_texts outlives a row, so a row without a translation has to remove the one an earlier
        // row may have added.
        if (c.statusText)
            m_texts.insert(QStringLiteral("checkin_count_status"), QString::fromLatin1(*c.statusText));
        else
            m_texts.remove(QStringLiteral("checkin_count_status"));
        if (c.signedIn)
            signIn(c.count, c.limit);
        else
            h.model().setSession(std::nullopt);
        auto card = open();
        // An unknown counter reads as -1, which keeps it apart from a real 0.
        EXPECT_EQ(card->checkedInCount(), c.count.value_or(-1));
        EXPECT_EQ(card->checkInLimit(), c.limit.value_or(-1));
        // The line needs a count above zero and a known limit: 0 of 5 and 2 without a limit both
        // leave it empty. Without a translation it is written as count/limit, 2/5.
        EXPECT_EQ(card->statusLine(), QString::fromLatin1(c.statusLine));
        // The style follows the count alone: 2 with an unknown limit is checked in, while 0 of 5
        // is not.
        EXPECT_EQ(card->checkedIn(), c.checkedIn);
        EXPECT_EQ(card->look(), cardLookMap(c.checkedIn, false));
        EXPECT_EQ(card->label(), QStringLiteral("Check in"));
    }
    // The look follows the account: a reply's counters redraw it once the model notifies.
    signIn(0, 5);
    auto card = open();
    // The user's count rises to 1 while the device's stays 0, so one of the two is enough to turn
    // the card.
    applyCheckInLimits(h.model(), checkInCounts(1, 0, 5));
    h.model().notifyListeners();
    EXPECT_TRUE(card->checkedIn());
    EXPECT_EQ(card->look(), cardLookMap(true, false));
}

// On the home page's card row (a third of the window), ten-digit counters are set smaller
// rather than cut: the limit shows.
TEST_F(CheckInCardTest, TenDigitCountersShowWholeOnAHomeCard)
{
    m_texts.insert(QStringLiteral("checkin_count_status"), QStringLiteral("{{checkedin_count}}/{{checkin_limit}} used"));
    // Each number has ten digits, so the line with its slash and " used" comes to 26 characters on
    // a card 113 units wide.
    signIn(4999999999, 5000000000);
    auto card = open();
    QQmlEngine engine;
    // The Velmor.App module is looked up in the program's resources, so this path has to be added
    // before setData compiles the import.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Velmor.App
        Window {
            property alias cardState: card.cardState
            width: 420; height: 200; visible: true
            CheckInCard { id: card; width: 113 }
        }
    )",
                      QUrl());
    // cardState is given as an initial property, so the card's bindings find it from the start
    // instead of running once without it. The window is declared after the card state and the
    // engine and is therefore destroyed before both.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{QStringLiteral("cardState"), QVariant::fromValue(static_cast<QObject*>(card.get()))}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    (void)window->grabWindow();
    QQuickItem* status = nullptr;
    // Walks the visual tree from the content item down. childItems() follows the visual parents,
    // whereas a search by object parent could miss items that a view or a loader places. The
    // lambda calls itself, so it needs a named std::function.
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("checkInStatus"))
            status = item;
        for (QQuickItem* child : item->childItems())
            find(child);
    };
    find(window->contentItem());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("4999999999/5000000000 used"));
    // Truncation is known only once the text has been laid out, which the window grab above brings
    // about by rendering a frame.
    EXPECT_FALSE(status->property("truncated").toBool()) << "the limit shows";
}

TEST_F(CheckInCardTest, TheTwoCardStylesInBothBrands)
{
    const struct {
        bool brello;
        bool checkedIn;
        QRgb fill;
        QMarginsF padding;
        ButtonShape::Kind shape;
    } cases[] = {
        {true, false, 0xFFFFFFFFu, QMarginsF(5, 5, 5, 5), ButtonShape::Kind::RoundedRectangle},
        {true, true, 0xFFF8B500u, QMarginsF(10, 5, 10, 5), ButtonShape::Kind::RoundedRectangle},
        {false, false, 0xFF1F3044u, QMarginsF(10, 5, 10, 5), ButtonShape::Kind::Stadium},
        {false, true, 0xFF0EBA6Cu, QMarginsF(10, 5, 10, 5), ButtonShape::Kind::Stadium},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.brello ? "brello" : "zorvane") + (c.checkedIn ? " checked in" : ""));
        std::unique_ptr<BrandStyle> style;
        // An if is needed here: pointers to two different style classes have no common type for a
        // conditional expression.
        if (c.brello)
            style = std::make_unique<BrelloStyle>();
        else
            style = std::make_unique<ZorvaneStyle>();
        const ButtonStyle button = c.checkedIn ? checkedInCardDecoration(*style) : brandCardDecoration(*style);
        // Empty states stand for the resting button, so no hover, press or focus colour can slip
        // into the comparison.
        const ButtonLook look = button.resolve(ButtonStates{});
        EXPECT_EQ(look.fill, QColor::fromRgba(c.fill));
        EXPECT_EQ(look.padding, c.padding);
        EXPECT_EQ(look.shape.kind, c.shape);
        EXPECT_GE(look.minimumSize.height(), 42.0);
        if (c.brello) {
            EXPECT_EQ(look.shape.radius, 8.0);
            // An outline with zero alpha paints nothing, so the test looks at the alpha and leaves
            // its colour and width open.
            EXPECT_EQ(look.outline.color.alpha(), 0) << "no outline";
        } else {
            // The side is optional, so it is asserted before it is read.
            ASSERT_TRUE(look.shape.side.has_value());
            // The checked-in fill of this brand is the same colour, so there the outline merges
            // with the card; it stands out only before the check-in.
            EXPECT_EQ(look.shape.side->color, QColor::fromRgba(0xFF0EBA6Cu));
            EXPECT_EQ(look.shape.side->width, 1.0);
        }
    }
    // Zorvane's texts are white, black while the card has the keyboard focus; Brello's black.
    signIn(0, 5);
    auto card = open();
    EXPECT_EQ(card->textColor(), QColor(Qt::white));
    card->setFocused(true);
    EXPECT_EQ(card->textColor(), QColor(Qt::black));
    // Focus reaches the fill as well as the text: the second argument of cardLookMap is the focus,
    // and the card has to hand it on.
    EXPECT_EQ(card->look(), cardLookMap(false, true));
    EXPECT_FALSE(card->iconAbove());
    // Checked in, the card is filled with the accent: its texts take the colour that reads on it
    // (white read at 2.5:1 there).
    signIn(2, 5);
    auto checkedIn = open();
    ASSERT_TRUE(checkedIn->checkedIn());
    EXPECT_EQ(checkedIn->textColor(), currentBrandStyle().onAccentTextColor());
    // The ratio is measured against the card's own fill, so changing either colour so that the
    // text becomes hard to read fails here, even if the line above still holds.
    EXPECT_GE(contrastRatio(checkedIn->textColor(), checkedIn->look().value(QStringLiteral("fill")).value<QColor>()), 4.5);
    // The brand changes under an open card, which has to read the current style at each call and
    // not keep the one it was opened with: the icon moves above the text without a new card.
    setCurrentBrandStyle(std::make_unique<BrelloStyle>());
    card->setFocused(false);
    EXPECT_EQ(card->textColor(), QColor(Qt::black));
    EXPECT_TRUE(card->iconAbove());
}

TEST_F(CheckInCardTest, ATapWithoutAnAccountAsksForOneAndTheSwitchOffSendsNothing)
{
    auto card = open();
    tap(*card);
    EXPECT_EQ(m_accountPrompts, 1);
    // Without a session the tap ends at the prompt: the configuration is not loaded and no
    // progress appears, so there is nothing to clear up afterwards.
    EXPECT_EQ(m_configLoads, 0);
    EXPECT_TRUE(m_progress.isEmpty());

    // The same card goes on after the sign-in, so it has to look the account up at each tap.
    signIn(0, 5);
    const struct {
        const char* remoteText;
        const char* shown;
    } cases[] = {{"Back tomorrow", "Back tomorrow"}, {"", "Check-in is off"}, {nullptr, "Check-in is off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        m_dialogs.clear();
        m_progress.clear();
        m_remote = {{"checkin_status", "off"}};
        // A message from the configuration wins over the translated text, but not when it is
        // empty: "" and a missing key both show "Check-in is off".
        if (c.remoteText)
            m_remote.insert(QStringLiteral("checkin_off_msg"), QString::fromLatin1(c.remoteText));
        tap(*card);
        // The switch is read before the service is asked, so not even a request that would be
        // refused goes out.
        EXPECT_TRUE(h.m_service.requestsTo(kCheckIn).empty());
        ASSERT_EQ(m_dialogs.size(), 1u);
        EXPECT_EQ(m_dialogs[0].title, QStringLiteral("Paused"));
        EXPECT_EQ(m_dialogs[0].message, QString::fromLatin1(c.shown));
        EXPECT_EQ(m_dialogs[0].titleColor, QColor::fromRgba(0xFFF44336u));
        EXPECT_FALSE(card->busy());
        EXPECT_EQ(m_progress.first(), QStringLiteral("show"));
        // The dismissal is checked by presence, not by count or place, so the card may dismiss
        // more than once.
        EXPECT_TRUE(m_progress.contains(QStringLiteral("dismiss")));
    }
    // An event belongs to an attempt the service has answered, so a paused check-in leaves none.
    EXPECT_TRUE(m_events.empty());
}

TEST_F(CheckInCardTest, ASuccessClearsTheNewUserFlagAppliesTheCountersAndLogsIt)
{
    const struct {
        const char* name;
        Json reply;
        const char* message;
        std::optional<int> count;
    } cases[] = {
        {"with counters", checkInCounts(1, 3, 5), "3 of 5", 3},
        {"without counters", Json::object(), "Reward received", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from unknown counters makes the second row meaningful: a reply without counters
        // must leave -1 and not turn it into a 0 or a 1.
        signIn(std::nullopt, std::nullopt);
        h.model().setNewUser(true);
        m_dialogs.clear();
        m_events.clear();
        m_progress.clear();
        // The load count is reset for each row because the fixture adds up over the whole test.
        m_configLoads = 0;
        Json reply = c.reply;
        reply["status"] = "ok";
        h.m_service.reply(kCheckIn, Json{{"data", reply}});
        // The status path gets an answer too, and the counters taken from the check-in reply must
        // still stand after everything has drained.
        h.m_service.reply(kStatusPath, AccountReply{}.envelope());
        // Half a second at the configuration load keeps the first tap unfinished while the second
        // one comes.
        m_configDelay = 500ms;
        auto card = open();
        card->onTap();
        card->onTap();
        // No event has been processed since the taps, so the card must mark itself busy within
        // onTap() and not at some later step.
        EXPECT_TRUE(card->busy());
        h.drain();
        EXPECT_EQ(m_configLoads, 1) << "the second tap found the card busy";
        EXPECT_FALSE(card->busy());
        EXPECT_FALSE(h.model().isNewUser());
        EXPECT_EQ(card->checkedInCount(), c.count.value_or(-1));
        ASSERT_EQ(m_dialogs.size(), 1u);
        EXPECT_EQ(m_dialogs[0].title, QStringLiteral("Done"));
        // With a known count and limit the message is the one with placeholders, "3 of 5"; without
        // them the plain text is used, so no empty numbers appear.
        EXPECT_EQ(m_dialogs[0].message, QString::fromLatin1(c.message));
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0].first, QStringLiteral("check_in"));
        // A success logs the value 1 and no type; a refusal logs 0 together with its type.
        EXPECT_EQ(m_events[0].second, (Json{{"value", 1}}));
        EXPECT_EQ(m_progress.first(), QStringLiteral("show"));
        EXPECT_EQ(m_progress.count(QStringLiteral("show")), 1);
    }
}

TEST_F(CheckInCardTest, EachRefusalShowsItsDialogAppliesItsCountersAndLogsItsType)
{
    const QString next = QStringLiteral("2024-01-02T08:30:00Z");
    // The expected text takes the same way through local time as the card's, so the test holds in
    // any time zone: at UTC+2, 08:30Z shows as 10:30.
    const QString nextShown =
        parseServerTime(QStringView(next))->toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const struct {
        const char* name;
        Json data;
        // An error key of "daily" asks for daily_checked_in_title and daily_checked_in_msg. Where
        // those are not translated, the general texts take over. Without a usable next time,
        // whether missing or the date 0001-01-01, the key is dropped even though its texts exist,
        // and the general message shows an empty time.
        bool dailyTexts;
        const char* title;
        QString message;
        bool warning;
        // A reason of no known kind logs a null type, so the key is still present in the event.
        Json type;
    } cases[] = {
        {"plan without check-in", {{"reason", "not access"}}, false, "Not needed", QStringLiteral("Your plan has none"),
         true, "not needed"},
        {"already, with a translated error key",
         {{"reason", "already checkin"}, {"error_key", "daily"}, {"next_available_checkin_time", toUtf8String(next)}},
         true, "See you", QStringLiteral("Next at ") + nextShown, true, "checked in"},
        {"already, the error key untranslated",
         {{"reason", "already checkin"}, {"error_key", "daily"}, {"next_available_checkin_time", toUtf8String(next)}},
         false, "Checked in", QStringLiteral("Used 2/5, next [") + nextShown + QStringLiteral("]"), true, "checked in"},
        {"already, the zero date drops the error key",
         {{"reason", "already checkin"}, {"error_key", "daily"}, {"next_available_checkin_time", "0001-01-01T00:00:00Z"}},
         true, "Checked in", QStringLiteral("Used 2/5, next []"), true, "checked in"},
        {"already, no next time", {{"reason", "already checkin"}, {"error_key", "daily"}}, true, "Checked in",
         QStringLiteral("Used 2/5, next []"), true, "checked in"},
        {"another reason", {{"reason", "server busy"}}, false, "Failed", QStringLiteral("server busy"), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(0, 5);
        if (c.dailyTexts) {
            m_texts.insert(QStringLiteral("daily_checked_in_title"), QStringLiteral("See you"));
            m_texts.insert(QStringLiteral("daily_checked_in_msg"), QStringLiteral("Next at {{next_available_checkin_time}}"));
        } else {
            m_texts.remove(QStringLiteral("daily_checked_in_title"));
            m_texts.remove(QStringLiteral("daily_checked_in_msg"));
        }
        m_dialogs.clear();
        m_events.clear();
        m_followed.clear();
        m_answer = RouteValue(QStringLiteral("share"));
        Json data = c.data;
        // Merges the counters into a copy of the case's data. The session starts at 0 of 5, so the
        // 2 in "Used 2/5" can come only from this reply.
        data.update(checkInCounts(2, 1, 5));
        replyRefusal(data);
        auto card = open();
        tap(*card);
        EXPECT_FALSE(card->busy());
        EXPECT_EQ(card->checkedInCount(), 2) << "a refusal's counters count too";
        ASSERT_EQ(m_dialogs.size(), 1u);
        const MessageDialogOptions& dialog = m_dialogs[0];
        EXPECT_EQ(dialog.title, QString::fromLatin1(c.title));
        EXPECT_EQ(dialog.message, c.message);
        // A refusal with a known reason gets the warning colour and the notice icon. Any other
        // uses the error image and the same colour as the dialog for a paused check-in.
        EXPECT_EQ(dialog.titleColor, QColor::fromRgba(c.warning ? 0xFFFBC02Du : 0xFFF44336u));
        ASSERT_TRUE(dialog.topImage.has_value());
        EXPECT_EQ(dialog.topImage->source, (c.warning ? DialogView::noticeIcon() : DialogView::errorImage()).source);
        // The label is fetched through the seam instead of being written out, so the check does
        // not depend on which translations are loaded.
        EXPECT_EQ(dialog.buttonLabel, shellSeams().translateFirst({QStringLiteral("menu_plan")}));
        EXPECT_TRUE(dialog.extraButton.has_value()) << "share and earn";
        // What the dialog answered is handed on once and unchanged; deciding where "share" leads
        // is left to followResult.
        ASSERT_EQ(m_followed.size(), 1u);
        EXPECT_EQ(m_followed[0], RouteValue(QStringLiteral("share")));
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0].first, QStringLiteral("check_in"));
        EXPECT_EQ(m_events[0].second, (Json{{"value", 0}, {"type", c.type}}));
    }

    // A failure without a reply (the service unreachable) is one of the other reasons.
    m_dialogs.clear();
    // This reply has "error" in place of "data", so there is no reason or counter for the card to
    // read, and it must still end in a dialog.
    h.m_service.reply(kCheckIn, Json{{"error", {{"message", "offline"}, {"reason", "test"}}}});
    signIn(0, 5);
    auto card = open();
    tap(*card);
    ASSERT_EQ(m_dialogs.size(), 1u);
    EXPECT_EQ(m_dialogs[0].title, QStringLiteral("Failed"));
}

} // namespace
} // namespace velmor::app::testing
