/*
 * Builds the dialogs that refuse a location, waits for the user's reply and maps that reply to a
 * page. The two public dialogs differ only in the key prefix they give showRefusal(), which
 * gathers the texts and shows what shareAndEarnDialog() assembled. The dialogs open no page
 * themselves: the caller passes their answer on to showLocationUpgradeResult().
 */
#include "app/connection/model/location_dialogs.h"

#include "app/account/model/user_model.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

namespace {

QString translated(const QString& key)
{
    return shellSeams().translate(key, std::nullopt);
}

// The user's access type as the refusal names it: the translation of "<type>_user".
// l10n-keys: free_user, regular_user, vip_user
QString userTypeText()
{
    const std::optional<User>& session = currentSession();
    // No session and a session with an empty type both count as "free", giving the key
    // "free_user"; a type "vip" gives "vip_user".
    QString type = session ? session->type : QString();
    if (type.isEmpty())
        type = QStringLiteral("free");
    return translated(type + QStringLiteral("_user"));
}

// l10n-keys: vip_location_not_allowed_title, vip_location_not_allowed_msg, vip_location_not_allowed_button
// l10n-keys: svip_location_not_allowed_title, svip_location_not_allowed_msg, svip_location_not_allowed_button
QCoro::Task<RouteValue> showRefusal(NavigationContext context, QString prefix)
{
    // The prefix yields three keys, such as "vip_location_not_allowed_title", "_msg" and
    // "_button". Title and message are translated here, but the button's key is passed on as a key
    // because shareAndEarnDialog() translates it.
    const PlaceholderValues args{{QStringLiteral("user_type"), userTypeText()}};
    QString message = translated(prefix + QStringLiteral("_msg"));
    // This seam may be unset; the message is then shown with its placeholders unfilled.
    if (shellSeams().fillPlaceholders)
        message = shellSeams().fillPlaceholders(message, args);
    MessageDialogOptions options =
        shareAndEarnDialog(context, DialogView::noticeIcon(), QColor::fromRgba(kLocationRefusalAccent),
                           translated(prefix + QStringLiteral("_title")), message, prefix + QStringLiteral("_button"));
    auto shown = showMessageDialog(std::move(context), std::move(options));
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

} // namespace

MessageDialogOptions shareAndEarnDialog(const NavigationContext& /*context*/, DialogView image, QColor accentColour,
                                        QString title, QString message, const QString& buttonKey)
{
    const ShellSeams& seams = shellSeams();
    MessageDialogOptions options;
    options.topImage = std::move(image);
    options.title = std::move(title);
    options.message = std::move(message);
    options.titleColor = accentColour;
    options.buttonLabel = seams.translateFirst({buttonKey});
    options.fullWidthButton = true;
    // The "answer" value must stay equal to the string showLocationUpgradeResult() compares with,
    // or the button would close the dialog and lead nowhere.
    options.extraButton = DialogView::file(QStringLiteral("DialogAnswerButton.qml"),
                                           {{QStringLiteral("text"), seams.translateFirst({QStringLiteral("share_and_earn")})},
                                            {QStringLiteral("look"), QStringLiteral("brand")},
                                            {QStringLiteral("bold"), true},
                                            {QStringLiteral("answer"), QStringLiteral("share")}});
    return options;
}

QCoro::Task<RouteValue> vipLocationNotAllowedDialog(NavigationContext context)
{
    return showRefusal(std::move(context), QStringLiteral("vip_location_not_allowed"));
}

QCoro::Task<RouteValue> svipLocationNotAllowedDialog(NavigationContext context)
{
    return showRefusal(std::move(context), QStringLiteral("svip_location_not_allowed"));
}

void showLocationUpgradeResult(const NavigationContext& context, const RouteValue& result, RouteValue extra)
{
    // The answer must equal true exactly; any value other than true or "share" opens nothing.
    // `extra` goes to the store alone.
    if (result == RouteValue(true)) {
        OpenRouteOptions options;
        options.extra = std::move(extra);
        openRoute(QStringLiteral("store"), context, std::move(options));
    } else if (result == RouteValue(QStringLiteral("share"))) {
        openRoute(QStringLiteral("share"), context);
    }
}

} // namespace velmor::app
