/*
 * Builds the option sets for the shared message dialog used by the host re-check, the channel and
 * source reset and the identity switch, and shows two of them. Titles, messages and button labels
 * are looked up through the shell seams while a set is built, so it holds finished texts, not
 * keys. The two show coroutines hand their options and the navigation context to
 * showMessageDialog, wait until its task ends and drop the answer. The reset question and the
 * identity switch success are only built here.
 */
#include "app/recovery/recovery_dialogs.h"

#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/dialog_view.h"

namespace velmor::app {

namespace {

// Alpha comes first: FF is opaque, then red 244, green 67, blue 54. It is read with
// QColor::fromRgba, which keeps the alpha byte.
constexpr QRgb kFailureTitleColor = 0xFFF44336u;

// Passes no fallback at all, which differs from the empty string in translatedOrEmpty: here the
// outcome for a key without a text is left to translate.
QString translated(const QString& key)
{
    return shellSeams().translate(key, std::nullopt);
}

// The text of a key, or the empty text when it has none.
QString translatedOrEmpty(const QString& key)
{
    return shellSeams().translate(key, QString());
}

// Reads the accent colour on each call, so an icon takes the brand style current when its options
// are built.
DialogView accentIcon(char32_t codePoint, double size)
{
    return DialogView::icon(codePoint, size, currentBrandStyle().accentColor());
}

} // namespace

// The texts of the re-check's result dialogs are looked up by key word and suffix.
// l10n-keys: host_get_success_title, host_get_success_msg, host_get_failed_title, host_get_failed_msg
// l10n-keys: brain_reset_success_title, brain_reset_success_msg, brain_reset_failed_title, brain_reset_failed_msg
// l10n-keys: host_get_failed_title, retry_hosts_check, popup_dismiss, reset_channel_source_title
// l10n-keys: reset_channel_source_msg, update_button, brain_change_success_title, brain_change_success_msg
MessageDialogOptions recoveryResultOptions(const QString& keyWord, bool success)
{
    MessageDialogOptions options;
    if (success) {
        options.title = translated(keyWord + QStringLiteral("_success_title"));
        options.message = translatedOrEmpty(keyWord + QStringLiteral("_success_msg"));
        options.topImage = accentIcon(iconNamed(kCheckCircleIcon), 60.0);
    } else {
        options.title = translated(keyWord + QStringLiteral("_failed_title"));
        options.message = translatedOrEmpty(keyWord + QStringLiteral("_failed_msg"));
        options.topImage = DialogView::errorImage();
        // Only a failure sets a title colour; the success branch leaves the option's default.
        options.titleColor = QColor::fromRgba(kFailureTitleColor);
    }
    return options;
}

// The key word is taken by value because the coroutine may still be suspended after the caller's
// own string is gone.
QCoro::Task<void> showRecoveryResultDialog(NavigationContext context, QString keyWord, bool success)
{
    auto pending = showMessageDialog(std::move(context), recoveryResultOptions(keyWord, success));
    (void)co_await std::move(pending);
}

MessageDialogOptions hostCheckFailureOptions(QStringList lines)
{
    MessageDialogOptions options;
    options.title = translated(QStringLiteral("host_get_failed_title"));
    // The error lines go into moreLines and message stays unset, so the title is followed by the
    // errors alone.
    options.moreLines = std::move(lines);
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(kFailureTitleColor);
    options.showCloseButton = false;
    options.buttonLabel =
        shellSeams().translateFirst({QStringLiteral("retry_hosts_check"), QStringLiteral("popup_dismiss")});
    return options;
}

QCoro::Task<void> showHostCheckFailureDialog(NavigationContext context, QStringList lines)
{
    auto pending = showMessageDialog(std::move(context), hostCheckFailureOptions(std::move(lines)));
    (void)co_await std::move(pending);
}

MessageDialogOptions channelResetQuestionOptions()
{
    MessageDialogOptions options;
    options.title = translated(QStringLiteral("reset_channel_source_title"));
    options.message = translated(QStringLiteral("reset_channel_source_msg"));
    options.textAlign = Qt::AlignLeft;
    options.buttonLabel = translated(QStringLiteral("update_button"));
    options.topImage = accentIcon(iconNamed(kUpdateIcon), 40.0);
    return options;
}

MessageDialogOptions identitySwitchSuccessOptions()
{
    MessageDialogOptions options;
    options.title = translated(QStringLiteral("brain_change_success_title"));
    options.message = translated(QStringLiteral("brain_change_success_msg"));
    options.topImage = accentIcon(iconNamed(kCheckCircleIcon), 60.0);
    return options;
}

} // namespace velmor::app
