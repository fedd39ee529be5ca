/*
 * Supplies the steps a popup flow strings together: reading the configured text and link, asking
 * whether the link opens, filling the dialog's options and following the link after the answer.
 * The flag from noticeLinkOpens must go unchanged into both noticeDialogOptions and
 * openNoticeLink, so that the button's label agrees with what a press does.
 */
#include "app/content/screens/notices/notice_popup.h"

#include "app/foundation/config/remote_config.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

QString configuredText(const QString& key)
{
    return RemoteConfig::value(key).value_or(QString());
}

NavigationContext noticeDialogContext(const std::function<NavigationContext()>& hostContext)
{
    // A host's function wins even when it returns an empty context; the root navigator is asked
    // only when no function is set.
    if (hostContext)
        return hostContext();
    return rootNavigatorKey().currentContext().value_or(NavigationContext());
}

QCoro::Task<bool> noticeLinkOpens(QString link)
{
    if (link.isEmpty())
        co_return false;
    auto asking = canOpenUrl(std::move(link));
    const bool opens = co_await std::move(asking);
    co_return opens;
}

MessageDialogOptions noticeDialogOptions(const QString& titleKey, const QString& text, bool linkOpens)
{
    const auto& translate = shellSeams().translate;
    MessageDialogOptions options;
    options.title = translate(titleKey, std::nullopt);
    options.message = text;
    options.buttonLabel = linkOpens ? translate(QStringLiteral("popup_redirect"), std::nullopt)
                                    : translate(QStringLiteral("popup_dismiss"), std::nullopt);
    options.showCloseButton = linkOpens;
    return options;
}

QCoro::Task<void> openNoticeLink(QString link, bool linkOpens, RouteValue answer, QString eventName)
{
    // Both conditions are needed: a confirming answer alone must not open a link whose dialog only
    // offered "popup_dismiss".
    if (!linkOpens || !isConfirmed(answer))
        co_return;
    OpenUrlOptions options;
    options.type = std::move(eventName);
    auto opening = openUrlLogged(std::move(link), std::move(options));
    const bool opened = co_await std::move(opening);
    (void)opened;
}

} // namespace velmor::app
