/*
 * Moves an installation to another channel and source when the configured rule allows it.
 * resetChannelAndSource parses the rule, measures the installation's age, waits for a root context
 * and then either applies the change or asks through a message dialog; a gate that fails ends the
 * check with its own outcome and writes nothing. Both routes end in applyChannelAndSource, which
 * updates AppContext and, where registered, the preferences. An empty channel or source means no
 * change.
 */
#include "app/recovery/channel_reset.h"

#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/iso8601.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_dialogs.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"

#include <utility>

namespace velmor::app {

namespace {

constexpr qint64 kMicrosecondsPerDay = 86'400'000'000LL;

// The question of a forced reset: only its main button closes it.
class ForcedQuestionState final : public MessageDialogState {
public:
    using MessageDialogState::MessageDialogState;
    // askQuestion pairs this with a barrier that cannot be dismissed; either one alone would leave
    // a way to close a forced question without an answer.
    [[nodiscard]] bool backBlocked() const override { return true; }
};

QString textOf(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool truthOf(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && isTruthy(*it);
}

QCoro::Task<RouteValue> askQuestion(NavigationContext context, bool force)
{
    Router* router = dialogRouterFor(context);
    if (!router)
        co_return RouteValue();
    Router::DialogBuilder builder = [force](const NavigationContext& dialog) {
        if (!force)
            return messageDialogPage(dialog, channelResetQuestionOptions());
        RoutePage page;
        page.view = shellViewUrl(QStringLiteral("MessageDialog.qml"));
        page.state = std::make_unique<ForcedQuestionState>(dialog, channelResetQuestionOptions());
        return page;
    };
    Router::DialogOptions dialogOptions;
    dialogOptions.barrierDismissible = !force;
    auto shown = router->showDialog(std::move(builder), dialogOptions);
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

} // namespace

std::optional<ChannelResetRule> parseChannelResetRule(const std::optional<QString>& text)
{
    const std::string raw = text.value_or(QStringLiteral("{}")).toStdString();
    // Text that does not parse becomes a null Json and fails the object test below, as arrays and
    // numbers do; an absent value became "{}" and fails the empty test.
    const Json value = parseJsonOrNone(raw).value_or(Json());
    if (!value.is_object() || value.empty())
        return std::nullopt;
    ChannelResetRule rule;
    // A `days` that is not a number keeps the default: the value's intent is unclear, and
    // waiting the usual week is the cautious reading.
    if (const auto days = value.find("days"); days != value.end() && days->is_number()) {
        // A fraction is cut towards zero, so 2.9 becomes 2 days.
        if (days->is_number_integer())
            rule.days = days->get<qint64>();
        else
            rule.days = static_cast<qint64>(days->get<double>());
    }
    rule.force = truthOf(value, "force");
    rule.silent = truthOf(value, "silent");
    rule.channel = textOf(value, "channel");
    rule.source = textOf(value, "source");
    return rule;
}

std::optional<qint64> installAgeDays(const QString& installTime, const QDateTime& now)
{
    const std::optional<DateTime> installed = tryParseDateTime(installTime);
    if (!installed)
        return std::nullopt;
    // Both times are brought to microseconds first. The division drops the started day: 6 days and
    // 23 hours give 6, still below the default of 7. An install time in the future gives zero or a
    // negative age.
    const qint64 elapsed = now.toMSecsSinceEpoch() * 1000 - installed->microsecondsSinceEpoch();
    return elapsed / kMicrosecondsPerDay;
}

QCoro::Task<ChannelResetOutcome> resetChannelAndSource()
{
    const std::optional<ChannelResetRule> rule = parseChannelResetRule(RemoteConfig::value(kChannelResetConfigKey));
    if (!rule)
        co_return ChannelResetOutcome::NoRule;

    const auto preferences = serviceLocator().getIfReady<Preferences>();
    const std::optional<QString> installTime =
        preferences ? preferences->getString(QStringLiteral("appInstallTime")) : std::nullopt;
    // Without a readable install time the age is unknown; the reset waits until it is.
    const std::optional<qint64> age = installTime ? installAgeDays(*installTime, clock().now()) : std::nullopt;
    // An empty source, or one equal to the current source, is no change, so a rule that alters the
    // channel alone does not raise the question.
    const bool sourceChanges = !rule->source.isEmpty() && rule->source != AppContext::source();
    if (!age || *age < rule->days)
        co_return ChannelResetOutcome::TooYoung;

    // Awaited even for a silent rule, so nothing is applied until a root context exists.
    auto pending = waitForRootContext();
    const std::optional<NavigationContext> context = co_await std::move(pending);
    if (!context)
        co_return ChannelResetOutcome::NoScreen;

    if (!sourceChanges || rule->silent) {
        // An unchanged source is passed as empty text so that "resetSource" is not written for it.
        auto pending2 = applyChannelAndSource(rule->channel, sourceChanges ? rule->source : QString());
        co_await std::move(pending2);
        co_return ChannelResetOutcome::Applied;
    }
    auto pending3 = askQuestion(*context, rule->force);
    const RouteValue answer = co_await std::move(pending3);
    // Nothing has been applied before the answer, so declining keeps the old channel as well as
    // the old source.
    if (!isConfirmed(answer))
        co_return ChannelResetOutcome::Declined;
    auto pending4 = applyChannelAndSource(rule->channel, rule->source);
    co_await std::move(pending4);
    co_return ChannelResetOutcome::Confirmed;
}

QCoro::Task<void> applyChannelAndSource(QString channel, QString source)
{
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    if (!channel.isEmpty()) {
        // AppContext changes before the store is awaited, so code running meanwhile already sees
        // the new channel. Without ready preferences no override is stored.
        AppContext::setChannel(channel);
        if (preferences) {
            auto pending = preferences->setString(QStringLiteral("resetChannel"), channel);
            (void)co_await std::move(pending);
        }
    }
    if (!source.isEmpty()) {
        AppContext::setSource(source);
        if (preferences) {
            auto pending2 = preferences->setString(QStringLiteral("resetSource"), source);
            (void)co_await std::move(pending2);
        }
    }
}

} // namespace velmor::app
