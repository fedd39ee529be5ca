// The channel and source reset: reading the configured rule, the installation's age, and
// the paths through the question dialog.
#include "app/foundation/config/remote_config.h"
#include "app/recovery/channel_reset.h"
#include "tests/recovery/recovery_test_support.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Each row gives the raw configured text and the rule expected from it. Absent text, broken JSON,
// JSON that is not an object and an empty object give no rule. Any other object here gives one,
// even when neither a channel nor a source can be read from it.
TEST(ChannelResetRule, ReadsTheConfiguredValue)
{
    // The days column is 7 wherever the text has no usable number, so 7 is the default, while an
    // explicit 0 is kept. Flags are read loosely: the string "1" counts as true and the string
    // "false" as false. A fraction is cut off, not rounded, so 2.9 gives 2.
    const struct {
        std::optional<QString> text;
        bool rule;
        qint64 days;
        bool force;
        bool silent;
        const char* channel;
        const char* source;
    } cases[] = {
        {std::nullopt, false, 7, false, false, "", ""},
        {QStringLiteral("{}"), false, 7, false, false, "", ""},
        {QStringLiteral("not json"), false, 7, false, false, "", ""},
        {QStringLiteral("[1, 2]"), false, 7, false, false, "", ""},
        {QStringLiteral("\"text\""), false, 7, false, false, "", ""},
        {QStringLiteral(R"({"channel": "web"})"), true, 7, false, false, "web", ""},
        {QStringLiteral(R"({"days": 3, "channel": "web", "source": "partner"})"), true, 3, false, false, "web",
         "partner"},
        {QStringLiteral(R"({"force": "1", "silent": true, "source": "partner"})"), true, 7, true, true, "", "partner"},
        {QStringLiteral(R"({"force": false, "silent": "false", "days": 0})"), true, 0, false, false, "", ""},
        // Values of the wrong type count as absent.
        {QStringLiteral(R"({"days": "3", "channel": 5, "source": null})"), true, 7, false, false, "", ""},
        {QStringLiteral(R"({"days": 2.9})"), true, 2, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        const std::optional<ChannelResetRule> rule = parseChannelResetRule(c.text);
        // An ASSERT, because the lines below dereference the rule; a mismatch ends the whole test,
        // not just this row.
        ASSERT_EQ(rule.has_value(), c.rule);
        // Rows without a rule stop here, so their remaining columns are never compared.
        if (!rule)
            continue;
        EXPECT_EQ(rule->days, c.days);
        EXPECT_EQ(rule->force, c.force);
        EXPECT_EQ(rule->silent, c.silent);
        EXPECT_EQ(rule->channel, QString::fromLatin1(c.channel));
        EXPECT_EQ(rule->source, QString::fromLatin1(c.source));
    }
}

TEST(ChannelResetRule, CountsWholeDaysSinceTheInstallation)
{
    // The fixed present makes the boundary exact: an installation at 12:00:00.000 two days earlier
    // counts 2, and one a millisecond later counts 1. Nine and a half days count 9, and text that
    // is no date gives no age at all.
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    const struct {
        const char* installed;
        std::optional<qint64> days;
    } cases[] = {
        {"2024-03-08T12:00:00.000Z", 2},
        {"2024-03-08T12:00:00.001Z", 1},
        {"2024-03-10T11:59:59Z", 0},
        {"2024-03-01T00:00:00Z", 9},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        EXPECT_EQ(installAgeDays(QString::fromLatin1(c.installed), now), c.days);
    }
}

class ChannelReset : public RecoveryTest {
protected:
    // With the clock at its start this makes the installation 31 days old, well past the default
    // of 7, so tests whose rule names no days get through the age check.
    ChannelReset()
    {
        RemoteConfig::resetForTesting();
        // The virtual clock starts on 2024-01-01 at midnight UTC: a month old.
        (void)runTask(preferences().setString(QStringLiteral("appInstallTime"),
                                              QStringLiteral("2023-12-01T00:00:00.000Z")));
    }
    // The configuration is reached through static functions and outlives the fixture, so it is
    // cleared here too, or a rule could leak into a later test.
    ~ChannelReset() override { RemoteConfig::resetForTesting(); }

    // The rule goes in as a string inside the config object, not as nested JSON, so malformed text
    // such as "{broken" can be configured as well.
    static void configure(const QString& value)
    {
        Json config = Json::object();
        config[kChannelResetConfigKey] = value.toStdString();
        Json reply = Json::object();
        reply["config"] = std::move(config);
        RemoteConfig::setConfigMap(reply, QStringLiteral("en"));
    }

    // An empty optional means the key was never written, which is what the EXPECT_FALSE checks on
    // it test; a stored empty string would fail them.
    [[nodiscard]] std::optional<QString> stored(const char* key) const
    {
        return m_preferences->getString(QString::fromLatin1(key));
    }

    // Gives the newest result dialog, or null when none is open. Tests call it afresh after each
    // step instead of keeping the pointer, since an answer may close the dialog.
    MessageDialogState* question() const
    {
        const auto dialogs = resultDialogs();
        return dialogs.empty() ? nullptr : dialogs.back();
    }
};

TEST_F(ChannelReset, NothingHappensWithoutARule)
{
    // The empty string stands for no configuration at all and must come first, because configure()
    // is skipped for it and later rows leave their value behind.
    for (const char* value : {"", "{}", "[]", "{broken"}) {
        SCOPED_TRACE(value);
        if (*value)
            configure(QString::fromLatin1(value));
        EXPECT_EQ(runTask(m_clock, resetChannelAndSource()), ChannelResetOutcome::NoRule);
    }
    EXPECT_FALSE(stored("resetChannel"));
    EXPECT_FALSE(stored("resetSource"));
}

TEST_F(ChannelReset, AChannelAloneIsAppliedWithoutADialogOnceTheInstallationIsOldEnough)
{
    configure(QStringLiteral(R"({"days": 3, "channel": "web"})"));
    // Three days old at the start; two days old when the installation is a day younger.
    (void)runTask(preferences().setString(QStringLiteral("appInstallTime"), QStringLiteral("2023-12-30T00:00:00Z")));
    EXPECT_EQ(runTask(m_clock, resetChannelAndSource()), ChannelResetOutcome::TooYoung);
    EXPECT_FALSE(stored("resetChannel"));

    // One more day brings the age from 2 to 3, which equals the configured days and is enough: the
    // limit is inclusive.
    m_clock.advance(24h);
    EXPECT_EQ(runTask(m_clock, resetChannelAndSource()), ChannelResetOutcome::Applied);
    EXPECT_EQ(stored("resetChannel"), std::optional<QString>(QStringLiteral("web")));
    // The new channel is visible in the running application at once, not only in the stored
    // preferences.
    EXPECT_EQ(AppContext::channel(), QStringLiteral("web"));
    EXPECT_FALSE(stored("resetSource")) << "the check runs again at the next start";
    EXPECT_TRUE(resultDialogs().empty());
}

TEST_F(ChannelReset, ASourceEqualToTheCurrentOneAppliesOnlyTheChannel)
{
    configure(QStringLiteral(R"({"channel": "web", "source": "velmor"})"));
    EXPECT_EQ(runTask(m_clock, resetChannelAndSource()), ChannelResetOutcome::Applied);
    EXPECT_EQ(stored("resetChannel"), std::optional<QString>(QStringLiteral("web")));
    EXPECT_FALSE(stored("resetSource"));
}

TEST_F(ChannelReset, ASilentSourceChangeIsAppliedWithoutAsking)
{
    // The number 1 serves as a true flag here. The outcome is Applied, not Confirmed, since nobody
    // was asked.
    configure(QStringLiteral(R"({"silent": 1, "channel": "web", "source": "partner"})"));
    EXPECT_EQ(runTask(m_clock, resetChannelAndSource()), ChannelResetOutcome::Applied);
    EXPECT_EQ(stored("resetChannel"), std::optional<QString>(QStringLiteral("web")));
    EXPECT_EQ(stored("resetSource"), std::optional<QString>(QStringLiteral("partner")));
    EXPECT_EQ(AppContext::source(), QStringLiteral("partner"));
    EXPECT_TRUE(resultDialogs().empty());
}

TEST_F(ChannelReset, ASourceChangeAsksFirst)
{
    enum class Answer { Confirm, Barrier, Back };
    // The closes column tells whether the first answer ends the check. The forced rows expect
    // Confirmed although their first answer is a dismissal, because the loop then presses the main
    // button.
    const struct {
        const char* name;
        bool force;
        Answer answer;
        ChannelResetOutcome outcome;
        bool closes;
    } cases[] = {
        {"confirmed", false, Answer::Confirm, ChannelResetOutcome::Confirmed, true},
        {"tapped outside", false, Answer::Barrier, ChannelResetOutcome::Declined, true},
        {"backed out", false, Answer::Back, ChannelResetOutcome::Declined, true},
        {"forced, tapped outside", true, Answer::Barrier, ChannelResetOutcome::Confirmed, false},
        {"forced, backed out", true, Answer::Back, ChannelResetOutcome::Confirmed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)runTask(preferences().remove(QStringLiteral("resetChannel")));
        (void)runTask(preferences().remove(QStringLiteral("resetSource")));
        // Without this reset a source taken over in an earlier row could equal the configured
        // "partner", and a source equal to the current one raises no question.
        AppContext::resetForTesting();
        configure(c.force ? QStringLiteral(R"({"force": true, "channel": "web", "source": "partner"})")
                          : QStringLiteral(R"({"channel": "web", "source": "partner"})"));
        // The check is started but not run to its end, because it waits for an answer that the
        // test has yet to give; settle() lets it get as far as the dialog.
        auto check = resetChannelAndSource();
        settle();
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(question()->title(), QStringLiteral("T:reset_channel_source_title"));
        EXPECT_EQ(question()->messageLines(), QStringList{QStringLiteral("T:reset_channel_source_msg")});
        EXPECT_EQ(question()->buttonLabel(), QStringLiteral("T:update_button"));
        EXPECT_EQ(question()->textAlign(), static_cast<int>(Qt::AlignLeft));
        EXPECT_EQ(topDialog()->barrierDismissible(), !c.force);

        switch (c.answer) {
        case Answer::Confirm:
            question()->pressMain();
            break;
        case Answer::Barrier:
            root().dismissDialog(topDialog()->id());
            break;
        case Answer::Back:
            question()->pressBack();
            break;
        }
        settle();
        EXPECT_EQ(check.isReady(), c.closes);
        if (!c.closes) {
            ASSERT_NE(question(), nullptr) << "a forced question stays until it is confirmed";
            question()->pressMain();
            settle();
        }
        // Guards the next line, which takes the result out of the task and expects it to have
        // finished.
        ASSERT_TRUE(check.isReady());
        EXPECT_EQ(runTask(std::move(check)), c.outcome);
        // Declining leaves both keys unwritten: the channel is not applied on its own when the
        // source change is refused.
        const bool applied = c.outcome == ChannelResetOutcome::Confirmed;
        EXPECT_EQ(stored("resetChannel").has_value(), applied);
        EXPECT_EQ(stored("resetSource"), applied ? std::optional<QString>(QStringLiteral("partner")) : std::nullopt);
        EXPECT_TRUE(resultDialogs().empty());
    }
}

TEST_F(ChannelReset, GivesUpSilentlyWhenNoScreenComesWithinThirtySeconds)
{
    configure(QStringLiteral(R"({"channel": "web"})"));
    // With the navigator key detached there is no screen to find. The rule has only a channel and
    // would ask nothing, yet the check still waits for one.
    rootNavigatorKey().detach(&root());
    const auto started = m_clock.elapsed();
    EXPECT_EQ(runTask(m_clock, resetChannelAndSource()), ChannelResetOutcome::NoScreen);
    // The time is virtual and moved by runTask, so the wait can be compared exactly and costs no
    // real half minute.
    EXPECT_EQ(m_clock.elapsed() - started, 30000ms);
    EXPECT_FALSE(stored("resetChannel"));
    // Puts the key back as the fixture had it before teardown; the checks above are EXPECTs, so a
    // failed one does not skip this line.
    rootNavigatorKey().attach(&root());
}

} // namespace
} // namespace velmor::app::testing
