/*
 * Runs the check as a chain of coroutines. checkForUpdate sets the updating mark and awaits
 * runCheck, which finds a navigator context, reloads the configuration when asked and lets
 * decideUpdate, which works from its inputs alone, settle the outcome. A resulting dialog is
 * spawned, not awaited, so the mark passes to afterNoUpdateDialog or afterPrompt, which clears it
 * once the dialog closes. A forced prompt leads to runAgain, and that needs the mark cleared
 * beforehand, since a set mark makes checkForUpdate return at once.
 */
#include "app/content/model/update/update_check.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/foundation/text/version_text.h"
#include "app/foundation/time/clock.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"

#include <utility>

namespace velmor::app {

namespace {

// The block's value as text; none when absent (or null).
std::optional<QString> blockText(const Json& block, const char* key)
{
    const auto it = block.find(key);
    if (it == block.end() || it->is_null())
        return std::nullopt;
    return textForm(*it);
}

// l10n-keys: update_title has_update update_button no_update_title
QString translated(const char* key, const PlaceholderValues& args = {})
{
    if (LocaleModel* model = appLocaleModel()) {
        TranslateOptions options;
        options.args = args;
        return model->translate(QString::fromLatin1(key), options);
    }
    const ShellSeams& shell = shellSeams();
    return shell.fillPlaceholders(shell.translate(QString::fromLatin1(key), std::nullopt), args);
}

QString currentLanguage()
{
    LocaleModel* model = appLocaleModel();
    return model ? model->language() : AppContext::language();
}

void logEvent(const char* name)
{
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(logEventDetached(analytics, QString::fromLatin1(name), Json::object()));
}

// What one run keeps until its prompt and popup are done.
struct PromptRun {
    UpdateCheckFlags flags;
    bool forced = false;
    QString link;
    NavigationContext context;
};

void runAgain(const PromptRun& run)
{
    UpdateCheckFlags again = run.flags;
    // The reload is switched on even if the first run skipped it, so the repeated check can see a
    // changed update block; the other flags stay, so a manual run repeats as manual.
    again.reloadConfig = true;
    spawn(checkForUpdate(again));
}

} // namespace

MessageDialogOptions updatePromptOptions(const QString& text, bool forced)
{
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed("system_update"), 40, currentBrandStyle().accentColor());
    options.title = translated("update_title");
    options.message = text;
    options.buttonLabel = translated("update_button");
    options.textAlign = Qt::AlignLeft;
    // Covers the back action only; a tap beside the dialog is governed by barrierDismissible in
    // runCheck, and both must follow the same forced flag.
    options.refuseBack = forced;
    return options;
}

MessageDialogOptions noUpdateDialogOptions()
{
    MessageDialogOptions options;
    const QColor yellow = QColor::fromRgba(kNoUpdateYellow);
    options.topImage = DialogView::icon(iconNamed("info"), 60, yellow);
    options.title = translated("no_update_title");
    options.titleColor = yellow;
    return options;
}

namespace {

QCoro::Task<void> afterNoUpdateDialog(QCoro::Task<RouteValue> dialog)
{
    try {
        (void)co_await dialog;
    } catch (...) {
        // This coroutine is spawned, so checkForUpdate's catch does not see its errors; the mark
        // has to be cleared here before the error goes on.
        RemoteConfig::setUpdating(false);
        throw;
    }
    RemoteConfig::setUpdating(false);
}

QCoro::Task<void> afterPrompt(QCoro::Task<RouteValue> prompt, PromptRun run)
{
    RouteValue answer;
    try {
        answer = co_await prompt;
    } catch (...) {
        RemoteConfig::setUpdating(false);
        throw;
    }
    // 1.
    RemoteConfig::setUpdating(false);
    // 2.
    if (isConfirmed(answer)) {
        if (AppContext::isStoreBuild()) {
            OpenUrlOptions options;
            options.type = QStringLiteral("launch_url_update");
            auto opening = openUrl(run.link, options);
            (void)co_await std::move(opening);
            logEvent("in_app_update");
            // The check repeats as soon as the opening task is done; nothing here waits for the
            // store to install the update.
            if (run.forced)
                runAgain(run);
            co_return;
        }
        const UpdateSeams& seams = updateSeams();
        if (seams.showUpdatePopup) {
            // The popup's task is made first, the event logged next and the task awaited last, so
            // the event does not wait for the popup to close.
            auto popup = seams.showUpdatePopup(run.link, translated("update_title"), run.forced, run.context);
            logEvent("in_app_update");
            (void)co_await std::move(popup);
        } else {
            logEvent("in_app_update");
        }
        if (run.forced)
            runAgain(run);
        co_return;
    }
    // 3.
    if (run.forced)
        runAgain(run);
}

QCoro::Task<void> reloadForCheck()
{
    if (updateSeams().reloadConfig) {
        auto reloading = updateSeams().reloadConfig();
        co_await std::move(reloading);
        co_return;
    }
    RemoteConfig::LoadOptions options;
    options.maxAge = kUpdateConfigMaxAge;
    auto loading = RemoteConfig::load(options);
    // A failure returned as a value is only logged, so the check goes on with the configuration
    // already held instead of ending in checkForUpdate's catch.
    const std::optional<ConfigLoadFailure> failure = co_await std::move(loading);
    if (failure)
        logDebug("Update check: the configuration reload failed; the current one stays");
}

// Steps 2 to 11 of a run whose mark is set; ends with the mark cleared unless a dialog
// took it over.
QCoro::Task<void> runCheck(UpdateCheckFlags flags, ProgressDialog progress)
{
    // 2.
    std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    // The context is looked up before the first pause, so one that is already there costs no wait.
    // After 60 pauses of 500 ms, 30 seconds in all, the run continues without a context and ends
    // at step 7.
    for (int pause = 0; !context && pause < kNavigatorPauses; ++pause) {
        auto pausing = delay(kNavigatorPause);
        co_await std::move(pausing);
        context = rootNavigatorKey().currentContext();
    }
    // 3.
    if (flags.manual && context && context->mounted())
        spawn(progress.show(*context));
    // 4.
    if (flags.reloadConfig) {
        auto reloading = reloadForCheck();
        co_await std::move(reloading);
    }
    // 5-6.
    UpdateInputs inputs;
    inputs.block = RemoteConfig::updateInfo();
    inputs.manual = flags.manual;
    inputs.applyChannelRules = flags.applyChannelRules;
    inputs.channel = AppContext::channel();
    inputs.updateAllChannel = RemoteConfig::value(QStringLiteral("update_all_channel"));
    inputs.appVersion = AppContext::version();
    const UpdateDecision decision = decideUpdate(inputs);
    // 7.
    if (!context || !context->mounted()) {
        // Without a mounted context no dialog can take over the mark, so it is cleared here and
        // the decision is dropped.
        RemoteConfig::setUpdating(false);
        progress.dismiss();
        co_return;
    }
    // 8-10.
    if (!decision.offered) {
        // An automatic check ends silently and clears the mark itself. A manual one leaves it set,
        // since afterNoUpdateDialog clears it when the dialog closes.
        if (!flags.manual) {
            RemoteConfig::setUpdating(false);
            co_return;
        }
        progress.dismiss();
        spawn(afterNoUpdateDialog(showMessageDialog(*context, noUpdateDialogOptions())));
        co_return;
    }
    PlaceholderValues values;
    values.insert(QStringLiteral("new_version"), decision.target);
    values.insert(QStringLiteral("message"), blockText(inputs.block, "message").value_or(QString()));
    const QString text = translated("has_update", values);
    PromptRun run{flags, decision.forced,
                  updateLink(blockText(inputs.block, "url").value_or(QString()), currentLanguage(), decision.target),
                  *context};
    if (!flags.manual) {
        auto pausing = delay(kAutomaticPromptPause);
        co_await std::move(pausing);
    }
    progress.dismiss();
    // The context may have been unmounted during the pause, so it is tested again before the
    // prompt uses it.
    if (!context->mounted()) {
        RemoteConfig::setUpdating(false);
        co_return;
    }
    Router::DialogOptions dialog;
    dialog.barrierDismissible = !decision.forced;
    // From here afterPrompt owns the mark and the run's data, so runCheck can finish while the
    // prompt is still open.
    spawn(afterPrompt(showMessageDialog(*context, updatePromptOptions(text, decision.forced), dialog), std::move(run)));
}

} // namespace

// Offers when the target is newer than the running version, and forces when "force_version" is
// newer as well. In "force" mode with version 2.5.0 and force_version 2.4.0, an app at 2.3.0 is
// forced, while one at 2.4.0 is only offered the update.
UpdateDecision decideUpdate(const UpdateInputs& inputs)
{
    UpdateDecision decision;
    if (!inputs.applyChannelRules || inputs.channel == QLatin1String("seo"))
        decision.mode = QStringLiteral("force");
    else
        decision.mode = inputs.updateAllChannel.value_or(QString());
    std::optional<QString> target = blockText(inputs.block, inputs.manual ? "manual_check_version" : "version");
    if (!target || target->isEmpty())
        target = blockText(inputs.block, "version");
    // Only an absent version becomes "0"; an empty "version" stays empty, as value_or replaces
    // just a missing value.
    decision.target = target.value_or(QStringLiteral("0"));
    // Any other mode, an absent "update_all_channel" included, offers nothing whatever the
    // versions say.
    const bool known = decision.mode == QLatin1String("check") || decision.mode == QLatin1String("force");
    decision.offered = known && isNewerVersion(decision.target, inputs.appVersion);
    decision.forced = decision.offered && decision.mode == QLatin1String("force")
        && isNewerVersion(blockText(inputs.block, "force_version").value_or(QStringLiteral("0")), inputs.appVersion);
    return decision;
}

QString updateLink(const QString& url, const QString& language, const QString& target)
{
    QString link = url;
    // With language "de" and target 2.5.0, "manifest.json" becomes "manifest_de.json", followed by
    // the separator and "v=2.5.0". Every "manifest" in the url is replaced, not just the first.
    if (language != QLatin1String("en") && link.contains(QLatin1String("manifest")))
        link.replace(QStringLiteral("manifest"), QStringLiteral("manifest_") + language);
    return link + querySeparator(link) + QStringLiteral("v=") + target;
}

UpdateSeams& updateSeams()
{
    static UpdateSeams seams;
    return seams;
}

void resetUpdateSeams()
{
    updateSeams() = UpdateSeams{};
}

bool updateCheckRunning()
{
    const Json& block = RemoteConfig::updateInfo();
    const auto it = block.find("isUpdating");
    // A missing mark, or one that is not a boolean, counts as not running; the type is tested
    // before the value is read.
    return it != block.end() && it->is_boolean() && it->get<bool>();
}

QCoro::Task<void> checkForUpdate(UpdateCheckFlags flags)
{
    // 1.
    if (updateCheckRunning())
        co_return;
    // No co_await stands between the test and this line, so a second call on the same thread
    // cannot slip in and start its own run.
    RemoteConfig::setUpdating(true);
    ProgressDialog progress;
    try {
        auto running = runCheck(flags, progress);
        co_await std::move(running);
    } catch (...) {
        RemoteConfig::setUpdating(false);
        progress.dismiss();
        throw;
    }
    // 11.
    progress.dismiss();
}

} // namespace velmor::app
