/*
 * Picks a download link from the configuration when the page state is built and serves it with
 * translated texts. The link is kept in m_link, so a later configuration change does not reach an
 * open page, while the texts are translated at each call.
 */
#include "app/store/screens/refer_page_state.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/clipboard.h"
#include "app/shell/router/app_routes.h"

namespace velmor::app {

QString referLink(const std::function<std::optional<QString>(const QString& key)>& value)
{
    // The order is the priority, and an empty text counts as missing: "" for the first key and "x"
    // for the second give "x".
    for (const char* key : {"refer_app_link", "computer_refer_mobile", "official_web_domain"}) {
        const std::optional<QString> found = value(QString::fromLatin1(key));
        if (found && !found->isEmpty())
            return *found;
    }
    return QString();
}

ReferPageState::ReferPageState(std::optional<NavigationContext> context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_context(std::move(context))
{
    // Made here because it needs m_context. The root navigator is asked at the time of copying.
    if (!m_deps.copy) {
        m_deps.copy = [this](QString link) {
            const std::optional<NavigationContext> where = m_context ? m_context : rootNavigatorKey().currentContext();
            if (where)
                spawn(copyToClipboard(*where, std::move(link)));
        };
    }
    m_link = referLink(m_deps.configValue);
}

QString ReferPageState::title() const
{
    return m_deps.translate({QStringLiteral("refer_app_title"), QStringLiteral("computer_refer_mobile")}, {});
}

QString ReferPageState::message() const
{
    return m_deps.translate({QStringLiteral("refer_app_msg"), QStringLiteral("refer_computer_body")}, {});
}

QString ReferPageState::pageText(const QString& key) const
{
    return m_deps.translate({key}, {});
}

void ReferPageState::copyLink()
{
    if (!m_link.isEmpty())
        m_deps.copy(m_link);
}

} // namespace velmor::app
